/*
 * Keeps an extents vector in step with its input field, while the pose lives only in the transform
 * field. Calls from code write to the fields with their signals blocked and then emit this
 * widget's own signals. Extents entered by the user arrive in on_extents_vectorChanged, which also
 * shifts the centre according to the chosen anchor. setupUi connects that slot by its name, so
 * renaming it or the field breaks the link.
 */
#include "widgets/oriented_box_widget.h"

#include "ui_oriented_box_widget.h"

#include "icons/icons.h"

#include <QSignalBlocker>

namespace tamsor {

namespace {

constexpr double boxPrecision = 1e-12;

} // namespace

OrientedBoxWidget::OrientedBoxWidget(QWidget* parent) : QWidget(parent), form(std::make_unique<Ui::OrientedBoxWidget>())
{
    form->setupUi(this);
    setContentsMargins(0, 0, 0, 0);
    form->extents->setVector(extents_);
    form->transform->setTransform(Eigen::Isometry3d::Identity());
    form->anchorCentre->setIcon(icon(Icon::AnchorBoxCentre));
    form->anchorMin->setIcon(icon(Icon::AnchorBoxBottomLeft));
    form->anchorMax->setIcon(icon(Icon::AnchorBoxTopRight));
    connect(form->transform, &TransformWidget::transformChanged, this, &OrientedBoxWidget::transformChanged);
}

OrientedBoxWidget::~OrientedBoxWidget() = default;

void OrientedBoxWidget::setExtents(const Eigen::Vector3d& extents)
{
    if (extents.isApprox(extents_, boxPrecision))
        return;
    {
        // Unblocked, a change signal from the field would run on_extents_vectorChanged, which can
        // move the centre; extents set from code grow about the centre whatever the anchor.
        const QSignalBlocker blocker(form->extents);
        extents_ = extents;
        form->extents->setVector(extents);
    }
    emit extentsChanged();
}

Eigen::Isometry3d OrientedBoxWidget::transform() const
{
    return form->transform->transform();
}

void OrientedBoxWidget::setTransform(const Eigen::Isometry3d& transform)
{
    if (transform.matrix().isApprox(form->transform->transform().matrix(), boxPrecision))
        return;
    {
        const QSignalBlocker blocker(form->transform);
        form->transform->setTransform(transform);
    }
    emit transformChanged();
}

Eigen::AlignedBox3d OrientedBoxWidget::box() const
{
    const Eigen::Vector3d centre = transform().translation();
    return {centre - extents_ / 2, centre + extents_ / 2};
}

void OrientedBoxWidget::setBox(const Eigen::AlignedBox3d& box)
{
    // Corners as given, not as an aligned box would sort them: extents stay
    // positive even when they come swapped.
    const Eigen::Vector3d min = box.min();
    const Eigen::Vector3d max = box.max();
    {
        const QSignalBlocker transformBlocker(form->transform);
        const QSignalBlocker extentsBlocker(form->extents);
        Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
        pose.translation() = (min + max) / 2;
        form->transform->setTransform(pose);
        extents_ = (max - min).cwiseAbs();
        form->extents->setVector(extents_);
    }
    // Both parts are set by now, so a slot on either signal reads the complete new box.
    emit extentsChanged();
    emit transformChanged();
}

bool OrientedBoxWidget::isEmpty() const
{
    // A box with one longer edge, such as 0 x 0 x 1, is not empty.
    return (extents_.array().abs() <= 0.0001).all();
}

TransformWidget* OrientedBoxWidget::transformWidget() const
{
    return form->transform;
}

void OrientedBoxWidget::on_extents_vectorChanged()
{
    const Eigen::Vector3d changed = form->extents->vector();
    Eigen::Isometry3d pose = form->transform->transform();
    // Needs the old extents, so it comes before extents_ is assigned. Going from 2 to 4 along x
    // gives a growth of 1: with the minimum corner anchored the centre moves by 1 along the box's
    // own x axis, and the corner stays 1 below the old centre, since 1 - 4 / 2 = -1.
    const Eigen::Vector3d growth = (changed - extents_) / 2;
    if (form->anchorMin->isChecked())
        pose.translation() += pose.linear() * growth;
    else if (form->anchorMax->isChecked())
        pose.translation() -= pose.linear() * growth;

    if (!changed.isApprox(extents_, boxPrecision)) {
        extents_ = changed;
        emit extentsChanged();
    }
    if (!pose.matrix().isApprox(form->transform->transform().matrix(), boxPrecision)) {
        form->transform->setTransform(pose);
        emit transformChanged();
    }
}

} // namespace tamsor

#include "moc_oriented_box_widget.cpp"
