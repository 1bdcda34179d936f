#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QDoubleSpinBox;

namespace editor {

// Keeps the exact value loaded into a spin box until the user changes the box,
// so that the box's decimals, range or display unit never alter a value that
// was only looked at. Values are in stored units; the conversions map them to
// the box's display units and back.
class HeldSpinValue : public QObject
{
    Q_OBJECT

public:
    using Conversion = std::function<double(double)>;

    // Without conversions the box shows stored units.
    explicit HeldSpinValue(QDoubleSpinBox* box, Conversion toDisplay = {}, Conversion fromDisplay = {});

    // Shows value and holds it until the box is edited.
    void load(double value);
    // Shows value as an edit would: nothing is held.
    void show(double value);
    // The held value, or the box's value in stored units once edited.
    double value() const;
    bool held() const { return held_.has_value(); }
    QDoubleSpinBox* box() const { return box_; }

private:
    void display(double value);

    QDoubleSpinBox* box_;
    Conversion toDisplay_;
    Conversion fromDisplay_;
    std::optional<double> held_;
    bool loading_ = false;
};

} // namespace editor
