#pragma once

#include "cell/joint.h"

#include <Eigen/Core>

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QSlider;

namespace tamsor {
class SliderSpinSync;
class VectorWidget;
} // namespace tamsor

namespace editor {

// Picks a joint axis: one of the coordinate axes or a custom direction.
class JointAxisWidget : public QWidget
{
    Q_OBJECT

public:
    explicit JointAxisWidget(QWidget* parent = nullptr);

    // A unit coordinate axis checks its button; anything else (negative axes
    // too) shows as "Custom" with the vector editor.
    void setAxis(const Eigen::Vector3d& axis);
    Eigen::Vector3d axis() const;

    QButtonGroup* buttons() const { return buttons_; }
    tamsor::VectorWidget* vectorEditor() const { return vector_; }

signals:
    void axisChanged();

public slots:
    void onAxisChanged(int idx);

private:
    QButtonGroup* buttons_;
    tamsor::VectorWidget* vector_;
};

// Position limits and the maximum velocity of a joint in display units, with
// a switch for an unlimited velocity, and the effort its URDF <limit> carries.
// A minimum above the maximum (which no position can meet: stored cells may
// hold such joints) is marked on both boxes, with a tool tip that says so, as
// given and while the user types; the form keeps its rows meanwhile.
class JointLimitsWidget : public QWidget
{
    Q_OBJECT

public:
    // Velocities from here on count as unlimited: two pi times one million.
    static constexpr double unlimitedVelocity = 6283185.307179586;

    explicit JointLimitsWidget(QWidget* parent = nullptr);

    void setLimits(const urdf::JointLimits& limits);
    // The quantity is the one given last. A value left alone comes back as it
    // was given, without a trip through the display unit.
    urdf::JointLimits limits() const;
    // Whether the joint's URDF has a <limit> only while it has a velocity
    // limit (urdf::limitWrittenOnlyWithVelocity): the effort shows where a
    // <limit> is written, the one place it goes to.
    void setLimitOnlyWithVelocity(bool onlyWithVelocity);

    QDoubleSpinBox* minimumBox() const { return minimum_; }
    QDoubleSpinBox* maximumBox() const { return maximum_; }
    QDoubleSpinBox* velocityBox() const { return velocity_; }
    QCheckBox* unlimitedBox() const { return unlimited_; }
    QDoubleSpinBox* effortBox() const { return effort_; }
    // The shown minimum is above the shown maximum (values being typed count).
    bool limitsInverted() const;

signals:
    void limitsChanged();

private:
    void markInverted();
    void showEffort();

    QDoubleSpinBox* minimum_;
    QDoubleSpinBox* maximum_;
    QDoubleSpinBox* velocity_;
    QCheckBox* unlimited_;
    QDoubleSpinBox* effort_;
    QFormLayout* form_;
    urdf::JointLimits limits_;
    bool limitOnlyWithVelocity_ = false;
    // The values as shown by setLimits, to tell what the user changed.
    double shownLower_ = 0.0;
    double shownUpper_ = 0.0;
    double shownVelocity_ = 0.0;
    bool shownUnlimited_ = true;
    double shownEffort_ = 0.0;
    // What markInverted last showed, as built: setting style sheets repolishes the boxes, so an
    // unchanged mark is not set again.
    bool markedInverted_ = false;
};

// One joint position: slider, spin box and a "Zero" button, within the
// joint's limits.
class JointValueWidget : public QWidget
{
    Q_OBJECT

public:
    explicit JointValueWidget(QWidget* parent = nullptr);

    void setLimits(const urdf::JointLimits& limits);
    // Internal units (radians, millimetres).
    void setValue(double value);
    double value() const;

    QDoubleSpinBox* spinBox() const { return spinBox_; }
    QSlider* slider() const { return slider_; }

signals:
    void changed();

private:
    urdf::JointLimits limits_;
    QDoubleSpinBox* spinBox_;
    QSlider* slider_;
    tamsor::SliderSpinSync* sync_;
};

} // namespace editor
