#pragma once

#include "domain/manipulation.h"
#include "domain/snap_settings.h"
#include "viewer/manipulator/snapping_manipulator.h"

#include <AIS_Trihedron.hxx>

#include <Eigen/Geometry>

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace tamsor {

class OpenCascadeView;

// Ties one snapping manipulator in a view to one manipulation: the manipulator is attached to a
// trihedron of its own on the manipulation's frame; drags preview, the drag's end commits, and a
// typed pose is applied. It never moves the editor's objects itself. Its parent is the view.
class ManipulatorHelper : public QObject
{
    Q_OBJECT

public:
    explicit ManipulatorHelper(OpenCascadeView* view);
    ~ManipulatorHelper() override;

    // Takes ownership; the previous manipulation is deleted.
    void setManipulation(Manipulation* manipulation);
    Manipulation* manipulation() const { return m_manipulation.get(); }
    void detach();
    void updateManipulator();
    // The manipulated things moved without a drag or a typed pose (the robot state changed): places
    // the manipulator again and reports it, so that the panel shows where they are now.
    void refresh();

    // Bit 0 rotation, bit 1 translation, bit 2 plane translation, bit 3 scaling.
    void setHandles(int mask);
    int handles() const { return m_handles; }
    void setSnapSettings(const SnapSettings& settings);
    SnapSettings snapSettings() const;
    void setGlobal(bool global);
    bool isGlobal() const { return m_global; }
    // Kept as asked for later manipulations, clamped to the frames of the current one.
    void setFrame(int index);
    int frame() const;
    int requestedFrame() const { return frameIndex; }
    void setVisible(bool visible);
    // A typed pose: a world pose with the global choice, else one in the reference frame. Commits of
    // one nonzero edit run may merge into one undo step (see Manipulation::editRun). False when the
    // manipulation could not take the pose (no inverse-kinematics solution); it then stays as it was.
    bool setTransform(const Eigen::Isometry3d& pose, std::uint64_t editRun = 0);
    // A pose that is still being typed, in the terms of setTransform: shown, not committed, and not
    // given to a manipulation that takes only complete values.
    void previewTransform(const Eigen::Isometry3d& pose);
    Eigen::Isometry3d transform() const;
    // A word on the selection for the panel to show: why it cannot be moved as the user may expect
    // and what would change that. Empty: none. A new manipulation, or none, clears it.
    void setNotice(const QString& notice);
    QString notice() const { return m_notice; }

    const opencascade::handle<SnappingManipulator>& manipulator() const { return m_manipulator; }
    const opencascade::handle<AIS_Trihedron>& proxy() const { return trihedron; }

signals:
    void transformChanged();
    void noticeChanged(const QString& notice);

private slots:
    void viewInitialized();
    void onTransformMoved(const AIS_InteractiveObject* object);
    void onTransformFinished(const AIS_InteractiveObject* object);

private:
    OpenCascadeView* view() const;
    bool isOwnChild(const AIS_InteractiveObject* object) const;
    Eigen::Isometry3d draggedPose() const;
    void placeManipulator(const Eigen::Isometry3d& world);

    opencascade::handle<AIS_Trihedron> trihedron;
    opencascade::handle<SnappingManipulator> m_manipulator;
    std::unique_ptr<Manipulation> m_manipulation;
    QString m_notice;
    int m_handles = 7;
    bool m_visible = true;
    bool m_global = false;
    bool busy = false;
    int frameIndex = 0;
    // Counts manipulations set and dropped: a commit that changes the cell makes the editor replace
    // the manipulation that is committing.
    std::uint64_t generation = 0;
};

} // namespace tamsor
