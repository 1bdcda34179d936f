#pragma once

#include "units/units.h"

#include <QComboBox>
#include <QList>

class QDoubleValidator;

namespace tamsor {

// An editable combo box for one length or angle: the drop-down offers preset
// values, and any number may be typed. Values go in and out in internal units
// (millimetres, radians) and are shown in the display unit with its suffix.
// The items are the only store of the presets; typed values never become items.
class PresetNumericInput : public QComboBox
{
    Q_OBJECT

public:
    explicit PresetNumericInput(QWidget* parent = nullptr);
    ~PresetNumericInput() override;

    // So that the owner can narrow the range that typing accepts.
    QDoubleValidator* doubleValidator() const { return validator; }

    Quantity quantity() const { return quantity_; }
    // The presets keep their internal values; their texts follow the new unit.
    void setQuantity(Quantity quantity);
    // Replaces the items; the first becomes the current one.
    void setPresets(const QList<double>& values);
    QList<double> presets() const;

    // Makes the preset with the same text current, else shows the value as typed text.
    void setValue(double value);
    // The current text without its suffix, read in the display unit; 0 when it
    // is no number.
    double value() const;

signals:
    // On every change of the current text, also keystroke by keystroke.
    void valueChanged(double value);

private:
    void normalise();
    QString format(double value) const;

    QDoubleValidator* validator;
    Quantity quantity_ = Quantity::None;
};

} // namespace tamsor
