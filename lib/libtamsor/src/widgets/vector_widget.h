#pragma once

#include <Eigen/Core>

#include <QWidget>

#include <array>

class QDoubleSpinBox;

namespace tamsor {

// Edits a three-component vector in three spin boxes tinted with the axis
// colours. In length mode the components are lengths (held in millimetres,
// shown in the display length unit); in direction mode the vector is kept at
// unit length and the components run from -1 to 1. A typed component counts once it is
// finished (Return or leaving the box), not at each keystroke.
class VectorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VectorWidget(QWidget* parent = nullptr);
    ~VectorWidget() override;

    const Eigen::Vector3d& vector() const { return vector_; }
    // Nothing happens for a vector equal to the held one within 1e-12
    // (relative); in direction mode a non-zero vector is normalised.
    void setVector(const Eigen::Vector3d& vector);
    void setNormalised(bool normalised);
    bool isNormalised() const { return normalised; }
    void setRange(double minimum, double maximum);
    // The held vector at unit length, or zero when it is shorter than 1e-6.
    Eigen::Vector3d direction() const;
    void setAxisPrefixes();
    void updateUnits();

signals:
    void vectorChanged();

public slots:
    void updateTheme();
    void updateUi();
    void changeVector(int axis, double val);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Eigen::Vector3d vector_ = Eigen::Vector3d::Zero();
    std::array<QDoubleSpinBox*, 3> boxes;
    // The value each box last reported or was given. A spin box reports its
    // value again on Return; in direction mode taking that as a new edit would
    // renormalise the vector a second time.
    std::array<double, 3> boxValues{};
    bool normalised = false;
};

} // namespace tamsor
