#pragma once

#include <QObject>

#include <utility>

class QAbstractSlider;
class QDoubleSpinBox;

namespace tamsor {

// Couples an integer slider with a floating-point spin box so that moving
// either moves the other. The slider may span a narrower value range than the
// spin box; a value outside it pins the slider at an end and marks its handle.
// Neither widget is owned.
class SliderSpinSync : public QObject
{
    Q_OBJECT

public:
    SliderSpinSync(QAbstractSlider* slider, QDoubleSpinBox* spinBox, QObject* parent = nullptr);
    ~SliderSpinSync() override;

    // The value range the slider spans; equal bounds mean the spin box's own range.
    void setRange(double minimum, double maximum);
    std::pair<double, double> range() const;
    // Moves the slider to the spin box's current value.
    void sync();

public slots:
    void onSliderChanged(int step);
    void onSpinnerChanged(double value);
    void updateHandle(double position);

private:
    bool updating = false;
    double rangeMinimum = 0.0;
    double rangeMaximum = 0.0;
    QAbstractSlider* slider;
    QDoubleSpinBox* spinBox;
};

} // namespace tamsor
