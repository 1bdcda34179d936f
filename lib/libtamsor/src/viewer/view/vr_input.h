#pragma once

#include <Eigen/Geometry>

#include <array>
#include <optional>

namespace tamsor {

enum class VrHandRole : int
{
    Left = 0,
    Right = 1,
};

// What one hand controller reports in a frame.
struct VrHandState
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity(); // world pose of the hand
    bool triggerPullActive = false;
    double triggerPull = 0.0;
    bool triggerClickActive = false;
    bool triggerClickChanged = false;
    bool triggerClickPressed = false;
    Eigen::Vector2d thumbstick = Eigen::Vector2d::Zero();
};

// The parts of a VR session the input rules need; the view adapts the real runtime's session to
// it, tests a scripted one.
class VrSession
{
public:
    virtual ~VrSession();

    virtual bool isActive() const = 0;
    // Nothing for a hand without a tracked device.
    virtual std::optional<VrHandState> hand(VrHandRole role) const = 0;
    // The head's height in tracking space.
    virtual double headHeight() const = 0;
    // Horizontal part not normalised; the view direction of the posed camera.
    virtual Eigen::Vector3d viewDirection() const = 0;

    virtual void hideTeleportMarker() = 0;
    virtual void showTeleportMarker(const Eigen::Vector3d& target, const Eigen::Vector3d& arcStart,
                                    const Eigen::Vector3d& arcMiddle) = 0;
    virtual void moveEyeTo(const Eigen::Vector3d& eye) = 0;
    // About the base camera's up direction through the origin.
    virtual void turn(double angle) = 0;
    virtual void translate(const Eigen::Vector3d& offset) = 0;
};

// The controller input of VR viewing, once per processed frame: a trigger aims a teleport marker
// at the floor and teleports there when its click is let go; the sticks turn by 45 degrees, step
// 1000 units forward or back, and raise or lower viewer and floor together. A stick held in a
// zone acts once; its latch clears only when the stick leaves that zone.
class VrInputRules
{
public:
    static constexpr double kTriggerThreshold = 0.1;
    static constexpr double kAimRange = 10000.0;
    static constexpr double kArcLift = 500.0;
    static constexpr double kStickGesture = 0.75;
    static constexpr double kStickDeadBand = 0.5;
    static constexpr double kTurnStep = 0.7853981633974483;
    static constexpr double kMoveStep = 1000.0;

    double floorHeight() const { return m_floorHeight; }
    void setFloorHeight(double height) { m_floorHeight = height; }

    void processFrame(VrSession& session);
    void processTurnPad(VrSession& session);

    // Where a hand's aim ray meets the floor within range, if it does.
    std::optional<Eigen::Vector3d> aimTarget(const Eigen::Isometry3d& handPose) const;

private:
    double m_floorHeight = 0.0;
    std::array<bool, 2> stepLatch{false, false};
    std::array<bool, 2> turnLatch{false, false};
};

} // namespace tamsor
