/*
 * Checks the rules that turn hand controller state into teleporting, turning and stepping in a VR
 * view. Each test fills the hands of a fake session, calls processFrame once per simulated frame
 * and reads back what the rules asked the session to do. The rules object keeps the floor height
 * and the stick state between frames, so tests of held sticks reuse one object, while independent
 * cases take a new one.
 */
#include "viewer/view/vr_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tamsor {
namespace {

// A scripted session: the test sets the hands, the session records what the rules asked of it.
class FakeSession : public VrSession
{
public:
    bool isActive() const override { return active; }
    // A role without an entry in the map gives an empty optional, which is how a test expresses a
    // missing controller.
    std::optional<VrHandState> hand(VrHandRole role) const override
    {
        const auto it = hands.find(role);
        return it == hands.end() ? std::nullopt : std::optional<VrHandState>(it->second);
    }
    double headHeight() const override { return head; }
    Eigen::Vector3d viewDirection() const override { return view; }
    void hideTeleportMarker() override { markerShown = false; }
    void showTeleportMarker(const Eigen::Vector3d& target, const Eigen::Vector3d& arcStart,
                            const Eigen::Vector3d& arcMiddle) override
    {
        markerShown = true;
        marker = target;
        // Kept in path order: start, middle, target. Tests read the middle at index 1 and the
        // target at the back.
        arc = {arcStart, arcMiddle, target};
    }
    // Eye moves, turns and offsets are appended rather than overwritten, so a test can count how
    // often the rules acted.
    void moveEyeTo(const Eigen::Vector3d& eye) override { eyes.push_back(eye); }
    void turn(double angle) override { turns.push_back(angle); }
    void translate(const Eigen::Vector3d& offset) override { moves.push_back(offset); }

    bool active = true;
    std::map<VrHandRole, VrHandState> hands;
    double head = 1700.0;
    // Tilted downwards on purpose: a step has to follow only the horizontal part of the view.
    Eigen::Vector3d view = Eigen::Vector3d(0, 1, -0.3);
    bool markerShown = false;
    Eigen::Vector3d marker = Eigen::Vector3d::Zero();
    std::vector<Eigen::Vector3d> arc;
    std::vector<Eigen::Vector3d> eyes;
    std::vector<double> turns;
    std::vector<Eigen::Vector3d> moves;
};

// A hand at the height above the origin, turned half round, whose aim ray (along -Y of its frame
// tilted 45 degrees about X) goes down at 45 degrees towards +Y: it meets the floor `height` ahead.
VrHandState handAimingDown(double height)
{
    VrHandState hand;
    // In the hand's own frame the ray is (0, -1, -1) / sqrt(2). The half turn about Z makes it (0,
    // 1, -1) / sqrt(2), so from (0, 0, 3000) it reaches the floor at (0, 3000, 0).
    hand.pose = Eigen::Translation3d(0, 0, height) * Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitZ());
    return hand;
}

TEST(VrInputRules, theTriggerAimsAboveItsThresholdAtFloorPointsWithinRange)
{
    struct Case
    {
        const char* name;
        double pull;
        double height;
        bool shown;
    };
    // Height equals the distance ahead for this pose, so a height of 12000 also puts the floor
    // point 12000 ahead, out of range. From -500 the ray descends from below the floor and never
    // meets it.
    const Case cases[] = {
        {"a pull of 0.05 shows nothing", 0.05, 3000, false},
        {"a pull of 0.2 shows the marker", 0.2, 3000, true},
        {"a ray meeting the floor beyond 10000 units shows nothing", 0.9, 12000, false},
        {"a hand below the floor points away from it", 0.9, -500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession session;
        VrHandState hand = handAimingDown(c.height);
        hand.triggerPullActive = true;
        hand.triggerPull = c.pull;
        session.hands[VrHandRole::Right] = hand;
        VrInputRules rules;
        rules.processFrame(session);
        EXPECT_EQ(session.markerShown, c.shown);
        if (c.shown) {
            EXPECT_TRUE(session.marker.isApprox(Eigen::Vector3d(0, c.height, 0), 1e-9)) << session.marker.transpose();
            // The middle of the arc lies 500 above halfway between hand and floor: 1500 + 500 =
            // 2000 for a hand at 3000.
            EXPECT_NEAR(session.arc[1].z(), c.height / 2 + 500, 1e-9);
        }
    }
}

TEST(VrInputRules, aLevelOrRaisedHandShowsNothing)
{
    // Turning (0, -1, -1) / sqrt(2) by -45 degrees about X gives (0, -1, 0), a level ray; -90
    // degrees gives (0, -1, 1) / sqrt(2), which rises. Neither can reach the floor ahead.
    for (double tilt : {-M_PI / 4, -M_PI / 2}) {
        FakeSession session;
        VrHandState hand;
        // Tilted so that the 45 degree aim ray is level or rises.
        hand.pose = Eigen::Translation3d(0, 0, 1000) * Eigen::AngleAxisd(tilt, Eigen::Vector3d::UnitX());
        hand.triggerPullActive = true;
        hand.triggerPull = 1.0;
        session.hands[VrHandRole::Left] = hand;
        VrInputRules rules;
        rules.processFrame(session);
        EXPECT_FALSE(session.markerShown);
    }
}

TEST(VrInputRules, releasingTheTriggerTeleportsToTheTargetAtHeadHeight)
{
    FakeSession session;
    VrHandState hand = handAimingDown(3000);
    hand.triggerClickActive = true;
    // Changed together with not pressed marks the frame of the release, and that is the frame that
    // teleports.
    hand.triggerClickChanged = true;
    hand.triggerClickPressed = false;
    session.hands[VrHandRole::Left] = hand;
    VrInputRules rules;
    rules.processFrame(session);
    ASSERT_EQ(session.eyes.size(), 1u);
    // The eye goes to the floor point (0, 3000, 0) raised by the session's head height of 1700.
    EXPECT_TRUE(session.eyes[0].isApprox(Eigen::Vector3d(0, 3000, 1700), 1e-9));
    EXPECT_FALSE(session.markerShown);
}

TEST(VrInputRules, theLeftStickRaisesViewerAndFloorSoTheMarkerLiesOnTheNewFloor)
{
    FakeSession session;
    VrInputRules rules;
    VrHandState left;
    left.thumbstick = Eigen::Vector2d(0.1, 0.9);
    session.hands[VrHandRole::Left] = left;
    rules.processFrame(session);
    EXPECT_DOUBLE_EQ(rules.floorHeight(), 1000);
    ASSERT_EQ(session.moves.size(), 1u);
    EXPECT_TRUE(session.moves[0].isApprox(Eigen::Vector3d(0, 0, 1000)));

    VrHandState right = handAimingDown(4000);
    right.triggerPullActive = true;
    right.triggerPull = 0.5;
    session.hands[VrHandRole::Right] = right;
    // The left stick is still held at 0.9 in this frame. The marker height of 1000 below also
    // shows that holding it does not raise the floor a second time.
    rules.processFrame(session);
    ASSERT_TRUE(session.markerShown);
    EXPECT_DOUBLE_EQ(session.marker.z(), 1000);
    EXPECT_DOUBLE_EQ(session.arc.back().z(), 1000);
    EXPECT_TRUE(rules.aimTarget(right.pose).has_value());
    EXPECT_DOUBLE_EQ(rules.aimTarget(right.pose)->z(), 1000);
}

TEST(VrInputRules, sticksActOncePerFlick)
{
    struct Step
    {
        Eigen::Vector2d stick;
        std::size_t turns;
        std::size_t moves;
    };
    // Turn zone: |x| > 0.75 and |y| < 0.5; step zone the other way round.
    const Step steps[] = {
        {{-0.9, 0.1}, 1, 0}, {{-0.95, 0.0}, 1, 0}, {{0, 0}, 1, 0},      {{-0.9, 0.1}, 2, 0},
        {{0.6, 0.9}, 2, 0},  {{0.0, -0.8}, 2, 1},  {{0.1, -0.9}, 2, 1},
    };
    FakeSession session;
    VrInputRules rules;
    for (const Step& step : steps) {
        VrHandState right;
        right.thumbstick = step.stick;
        session.hands[VrHandRole::Right] = right;
        rules.processFrame(session);
        EXPECT_EQ(session.turns.size(), step.turns) << step.stick.transpose();
        EXPECT_EQ(session.moves.size(), step.moves) << step.stick.transpose();
    }
    // A flick to the left gives a positive angle of 45 degrees.
    EXPECT_DOUBLE_EQ(session.turns[0], M_PI / 4);
    // Backwards along the horizontal view direction.
    EXPECT_TRUE(session.moves[0].isApprox(Eigen::Vector3d(0, -1000, 0)));
    // The right stick moves the viewer horizontally; unlike the left one it leaves the floor
    // height alone.
    EXPECT_DOUBLE_EQ(rules.floorHeight(), 0);
}

TEST(VrInputRules, anInactiveSessionOrAMissingHandIsLeftAlone)
{
    FakeSession session;
    session.active = false;
    VrHandState hand = handAimingDown(3000);
    hand.triggerPullActive = true;
    hand.triggerPull = 1;
    hand.thumbstick = Eigen::Vector2d(-0.9, 0);
    session.hands[VrHandRole::Left] = hand;
    VrInputRules rules;
    rules.processFrame(session);
    EXPECT_FALSE(session.markerShown);
    EXPECT_TRUE(session.turns.empty());

    // The same rules object now sees an active session without hands, which must be as harmless as
    // an inactive one.
    FakeSession noHands;
    rules.processFrame(noHands);
    EXPECT_TRUE(noHands.turns.empty());
    EXPECT_FALSE(noHands.markerShown);
}

} // namespace
} // namespace tamsor
