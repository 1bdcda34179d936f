#pragma once

#include <Eigen/Geometry>

#include <QWidget>

#include <memory>

namespace tamsor {

class TransformWidget;

namespace Ui {
class OrientedBoxWidget;
}

// Edits a box given by the pose of its centre and its edge lengths along its
// own axes. An anchor choice says what stays in place when the user changes
// the extents: the centre, the minimum corner or the maximum corner.
class OrientedBoxWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OrientedBoxWidget(QWidget* parent = nullptr);
    ~OrientedBoxWidget() override;

    const Eigen::Vector3d& extents() const { return extents_; }
    // Nothing happens for extents equal within 1e-12 (relative).
    void setExtents(const Eigen::Vector3d& extents);
    Eigen::Isometry3d transform() const;
    // Nothing happens for a pose equal within 1e-12 (relative).
    void setTransform(const Eigen::Isometry3d& transform);
    // About the centre's position, ignoring the rotation.
    Eigen::AlignedBox3d box() const;
    // Unrotated, centred between the corners; the extents are positive
    // whichever way round the corners come.
    void setBox(const Eigen::AlignedBox3d& box);
    // Every extent at most 1e-4 in magnitude.
    bool isEmpty() const;
    TransformWidget* transformWidget() const;

signals:
    void transformChanged();
    void extentsChanged();

private slots:
    void on_extents_vectorChanged();

private:
    std::unique_ptr<Ui::OrientedBoxWidget> form;
    Eigen::Vector3d extents_ = Eigen::Vector3d::Zero();
};

} // namespace tamsor
