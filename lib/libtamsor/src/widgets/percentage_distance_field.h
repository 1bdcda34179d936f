#pragma once

#include <QWidget>

class QButtonGroup;
class QDoubleSpinBox;

namespace tamsor {

// A length entered either as a distance in the display length unit or as a
// percentage of a reference distance, switched with two buttons beside the
// number.
class PercentageDistanceField : public QWidget
{
    Q_OBJECT

public:
    struct Value
    {
        int unit = 0;       // 0 distance, 1 percentage
        double value = 0.0; // millimetres for a distance, percent for a percentage
    };

    explicit PercentageDistanceField(QWidget* parent = nullptr);
    ~PercentageDistanceField() override;

    Value value() const;
    // Shows the value without reporting it.
    void setValue(const Value& value);
    // The checked unit button: 0, 1, or -1 when none is.
    int fieldUnit() const;
    // Shows an internal length in the current unit.
    void setFieldValue(double length);
    // The length (millimetres) that is 100 %; what is shown is not recomputed.
    void setReferenceDistance(double length);
    double referenceDistance() const { return reference; }

signals:
    void valueChanged();

private slots:
    void changeFieldUnit(bool percentage);
    void updateField();
    void boxValueChanged();

private:
    QDoubleSpinBox* spinBox;
    QButtonGroup* unitButtons;
    double reference = 1.0;
};

} // namespace tamsor
