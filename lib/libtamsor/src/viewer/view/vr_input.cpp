/*
 * Turns the state of two hand controllers into teleports, turns and steps of a VrSession. Each
 * frame clears the marker, then casts a ray per hand to the floor plane, and lastly evaluates the
 * sticks. The floor height is shared: a stick step can change it, and aiming and the teleport
 * height use the new value from the next frame on. The latches also outlive the frame, so
 * processFrame must run on the same object throughout.
 */
#include "viewer/view/vr_input.h"

#include <cmath>

namespace tamsor {

VrSession::~VrSession() = default;

std::optional<Eigen::Vector3d> VrInputRules::aimTarget(const Eigen::Isometry3d& handPose) const
{
    // The ray is tilted 45 degrees about the hand's own X axis and leaves the hand along -Y.
    const Eigen::Isometry3d aim = handPose * Eigen::AngleAxisd(M_PI / 4, Eigen::Vector3d::UnitX());
    const Eigen::Vector3d origin = aim.translation();
    const Eigen::Vector3d direction = aim.linear().col(1);
    if (direction.z() == 0.0)
        return std::nullopt;
    const double t = (m_floorHeight - origin.z()) / direction.z();
    // The direction is +Y while the ray runs along -Y, so hits ahead have a negative t. An
    // unrotated hand at height 1000 over floor 0 gives t = -1414 and the target (0, -1000, 0)
    // relative to it.
    if (t > 0.0 || std::abs(t) > kAimRange)
        return std::nullopt;
    return Eigen::Vector3d(origin.x() + t * direction.x(), origin.y() + t * direction.y(), m_floorHeight);
}

void VrInputRules::processFrame(VrSession& session)
{
    if (!session.isActive())
        return;
    session.hideTeleportMarker();
    for (VrHandRole role : {VrHandRole::Left, VrHandRole::Right}) {
        const std::optional<VrHandState> hand = session.hand(role);
        if (!hand)
            continue;
        const bool aiming = hand->triggerPullActive && hand->triggerPull > kTriggerThreshold;
        const bool released = hand->triggerClickActive && hand->triggerClickChanged && !hand->triggerClickPressed;
        // The click may end with the trigger already below the threshold, so a release alone must
        // still compute the target.
        if (!aiming && !released)
            continue;
        const std::optional<Eigen::Vector3d> target = aimTarget(hand->pose);
        if (!target)
            continue;
        const Eigen::Vector3d origin = hand->pose.translation();
        if (aiming) {
            const Eigen::Vector3d middle((origin.x() + target->x()) / 2, (origin.y() + target->y()) / 2,
                                         (origin.z() + m_floorHeight) / 2 + kArcLift);
            session.showTeleportMarker(*target, origin, middle);
        }
        // The head height is added to the floor: 1700 over a floor at 1000 puts the eye at 2700.
        if (released)
            session.moveEyeTo(Eigen::Vector3d(target->x(), target->y(), session.headHeight() + m_floorHeight));
    }
    processTurnPad(session);
}

void VrInputRules::processTurnPad(VrSession& session)
{
    for (VrHandRole role : {VrHandRole::Left, VrHandRole::Right}) {
        const std::optional<VrHandState> hand = session.hand(role);
        if (!hand)
            continue;
        const std::size_t index = std::size_t(role);
        const double x = hand->thumbstick.x();
        const double y = hand->thumbstick.y();
        // The zones exclude each other. A diagonal such as (0.8, 0.6) lies in neither and clears
        // both latches.
        const bool turnZone = std::abs(x) > kStickGesture && std::abs(y) < kStickDeadBand;
        const bool stepZone = std::abs(y) > kStickGesture && std::abs(x) < kStickDeadBand;

        if (turnZone) {
            if (!turnLatch[index]) {
                session.turn(x < 0.0 ? kTurnStep : -kTurnStep);
                turnLatch[index] = true;
            }
        } else {
            turnLatch[index] = false;
        }

        if (stepZone) {
            if (!stepLatch[index]) {
                Eigen::Vector3d direction;
                if (role == VrHandRole::Left) {
                    direction = Eigen::Vector3d::UnitZ();
                    m_floorHeight += y > 0.0 ? kMoveStep : -kMoveStep;
                } else {
                    const Eigen::Vector3d view = session.viewDirection();
                    direction = Eigen::Vector3d(view.x(), view.y(), 0.0);
                }
                // Looking straight up or down leaves no horizontal direction to normalise. The
                // latch then stays open, so a held stick steps once the view tilts.
                if (direction.norm() > 0.0) {
                    if (y < 0.0)
                        direction = -direction;
                    session.translate(direction.normalized() * kMoveStep);
                    stepLatch[index] = true;
                }
            }
        } else {
            stepLatch[index] = false;
        }
    }
}

} // namespace tamsor
