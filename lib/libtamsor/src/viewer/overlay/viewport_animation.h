#pragma once

#include <AIS_AnimationObject.hxx>
#include <AIS_InteractiveObject.hxx>

#include <Eigen/Geometry>

#include <QObject>

class QTimer;

namespace tamsor {

class OpenCascadeView;

// Moves one object of the view smoothly from a start pose to an end pose.
class ViewportAnimation : public QObject
{
    Q_OBJECT

public:
    ViewportAnimation(OpenCascadeView* view, opencascade::handle<AIS_InteractiveObject> object,
                      const Eigen::Isometry3d& start, const Eigen::Isometry3d& end, QObject* parent = nullptr);
    ~ViewportAnimation() override;

    // Plays once and deletes itself when done.
    static ViewportAnimation* animate(double duration, OpenCascadeView* view,
                                      opencascade::handle<AIS_InteractiveObject> object, const Eigen::Isometry3d& start,
                                      const Eigen::Isometry3d& end);

    bool isRunning() const;

signals:
    void finished();

public slots:
    // Seconds; always from the start pose.
    void play(double duration);
    void pause();

private:
    void tick();

    OpenCascadeView* view;
    opencascade::handle<AIS_InteractiveObject> object;
    opencascade::handle<AIS_AnimationObject> animation;
    QTimer* timer;
};

} // namespace tamsor
