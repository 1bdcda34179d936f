#pragma once

#include <QDoubleSpinBox>

namespace tamsor {

// A double spin box that keeps the exact value it was given, even when it
// shows fewer digits, and puts a "~" in front of a whole number that hides a
// fraction (3.001 with two decimals reads "~3.00"). Selections never take in
// the prefix or the suffix.
class HintedDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit HintedDoubleSpinBox(QWidget* parent = nullptr);
    ~HintedDoubleSpinBox() override;

    // The exact value, not the rounded one on show.
    double value() const { return exact; }

    bool event(QEvent* event) override;
    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

public slots:
    void setValue(double value);

private slots:
    // Named apart from the spin box's valueChanged signal, which it would hide from owners.
    void takeValue(double value);
    void restrictSelection();

private:
    void connectOnce();

    // Parsing a text the user wrote without "~" rounds it, hence mutable.
    mutable double exact = 0.0;
    // True while setValue hands the value to the spin box, whose rounded echo must not replace it.
    bool settingValue = false;
};

} // namespace tamsor
