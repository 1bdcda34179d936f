/*
 * Moves an object in the view from one placement to another over a given time. A Qt timer drives
 * an Open CASCADE animation: each tick advances it by its own clock and requests a redraw, and the
 * tick that reaches the end reports finished().
 */
#include "viewer/overlay/viewport_animation.h"

#include "occ/geometry_conversion.h"
#include "viewer/view/open_cascade_view.h"

#include <QTimer>

namespace tamsor {

ViewportAnimation::ViewportAnimation(OpenCascadeView* view, opencascade::handle<AIS_InteractiveObject> object,
                                     const Eigen::Isometry3d& start, const Eigen::Isometry3d& end, QObject* parent)
    : QObject(parent), view(view), object(std::move(object)), timer(new QTimer(this))
{
    // The parameter of the same name was moved from in the initializer list, so the member must be
    // named explicitly.
    animation = new AIS_AnimationObject("ViewportAnimation", view->context(), this->object, toTrsf(start), toTrsf(end));
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, &ViewportAnimation::tick);
}

ViewportAnimation::~ViewportAnimation()
{
    animation.Nullify();
    object.Nullify();
}

ViewportAnimation* ViewportAnimation::animate(double duration, OpenCascadeView* view,
                                              opencascade::handle<AIS_InteractiveObject> object,
                                              const Eigen::Isometry3d& start, const Eigen::Isometry3d& end)
{
    auto* animation = new ViewportAnimation(view, std::move(object), start, end);
    // No parent is given, so finished() is what frees the animation, and callers must not use the
    // returned pointer after it. Deferred deletion lets tick() return first.
    connect(animation, &ViewportAnimation::finished, animation, &QObject::deleteLater);
    animation->play(duration);
    return animation;
}

bool ViewportAnimation::isRunning() const
{
    return timer->isActive();
}

void ViewportAnimation::play(double duration)
{
    animation->SetOwnDuration(duration);
    // The last argument applies the start placement at once, before the first tick.
    animation->StartTimer(0.0, 1.0, true);
    view->invalidate();
    timer->start();
}

void ViewportAnimation::pause()
{
    timer->stop();
}

void ViewportAnimation::tick()
{
    const double elapsed = animation->UpdateTimer();
    const bool done = elapsed >= animation->StartPts() + animation->Duration();
    if (done) {
        // The last tick may fall short of the end; land on it exactly.
        animation->Update(animation->StartPts() + animation->Duration());
        animation->Stop();
    }
    view->invalidate();
    if (done) {
        // Stopping before the signal lets a receiver call play() again without its timer being
        // stopped afterwards.
        timer->stop();
        emit finished();
    }
}

} // namespace tamsor

#include "moc_viewport_animation.cpp"
