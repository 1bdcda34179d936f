/*
 * Builds each robot as a pair of XML strings, a URDF for links and joints and an SRDF for groups,
 * states and virtual joints. Small helpers in fixture_detail write one element each, and the
 * fixture functions append their results in the order the elements should stand, since that order
 * is part of what some fixtures exercise. The SRDF then refers back to the URDF by plain name, so
 * a renamed link or joint has to be changed in both texts. No state is shared: each call builds
 * its strings anew, and descriptionFixtures gathers the results.
 */
#pragma once

// Small ROS descriptions of the shapes public robots use and the shared test
// data lacks: a humanoid with a floating base, a state of all its 61 joints
// in an empty group, legs given as chains up and across the tree, arm groups
// listing their joints and a chain, a hand state naming an arm joint; an arm
// carrying two hands, whose groups name a virtual joint; a mobile
// manipulator whose URDF lists its links out of tree order; an arm on a URDF
// link named "world" that groups, a chain and a state name; a seven-axis arm
// and two arms on a torso whose frames are turned about several axes at once
// (whose angles a cell keeps beside its own). Their URDFs hold
// continuous joints without limits or axis, limits without lower and upper,
// explicit zero limits, inline materials without a name or reused by name,
// mimics restating their defaults, turns about several axes. Metres and the
// ROS conventions throughout.

#include <string>
#include <utility>
#include <vector>

namespace editor::testing {

// An aggregate filled by position in the return statements. The two XML texts have the same type,
// so swapping them would still compile.
struct DescriptionFixture
{
    // Each fixture also writes this word as the name of the robot element in both of its XML
    // texts, so the three places change together.
    std::string name; // the package and test name
    // One complete robot element, with no XML declaration in front.
    std::string urdf;
    // Its groups and states may name joints that the URDF lacks, as long as a virtual_joint in the
    // same text declares them.
    std::string srdf;
};

namespace fixture_detail {

// Gives a collision element alone; a caller that wants a visual appends it to the result. The size
// is three lengths in metres, pasted in unescaped.
inline std::string box(const char* size)
{
    // The first operand has to be a std::string, because two character pointers can't be joined
    // with +.
    return std::string(R"(<collision><geometry><box size=")") + size + R"("/></geometry></collision>)";
}

// The body is pasted between the tags as it is, so it may hold several elements, such as a
// collision followed by a visual. Callers that don't care about the shape get a 5 cm cube.
inline std::string link(const std::string& name, const std::string& body = box("0.05 0.05 0.05"))
{
    return "  <link name=\"" + name + "\">" + body + "</link>\n";
}

// Writes the parts that each joint needs and leaves origin, axis, limit, mimic and dynamics to the
// rest argument. Whatever the rest omits is absent from the XML, which is how the fixtures get
// joints that rely on a reader's defaults.
inline std::string joint(const std::string& name, const std::string& type, const std::string& parent,
                         const std::string& child, const std::string& rest = {})
{
    return "  <joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\""
           + child + "\"/>" + rest + "</joint>\n";
}

// Shorthand for a joint with full limits of -1.5 to 1.5 rad and an unturned origin. A joint that
// needs other limits, a turned frame or a mimic is written through joint() instead.
inline std::string revolute(const std::string& name, const std::string& parent, const std::string& child,
                            const char* axis = "0 0 1", const char* origin = "0 0 0.1")
{
    return joint(name, "revolute", parent, child,
                 std::string("<origin xyz=\"") + origin + "\" rpy=\"0 0 0\"/><axis xyz=\"" + axis
                     + "\"/><limit lower=\"-1.5\" upper=\"1.5\" effort=\"50\" velocity=\"2\"/>");
}

} // namespace fixture_detail

// pelvis: torso (neck, head, two arms of seven joints with a hand of five
// fingers of three joints), two legs of seven joints.
inline DescriptionFixture humanoidFixture()
{
    using namespace fixture_detail;
    // The colour is declared at robot level, so the pelvis can use "blue" by name alone.
    std::string urdf = "<robot name=\"fixture_humanoid\">\n"
                       "  <material name=\"blue\"><color rgba=\"0 0 0.8 1\"/></material>\n";
    urdf += link("pelvis",
                 box("0.3 0.2 0.1")
                     + R"(<visual><geometry><box size="0.3 0.2 0.1"/></geometry><material name="blue"/></visual>)");
    // Here the material is defined inside a visual, and the head further down uses it by name
    // without a colour. The torso has to stay before the head for that name to be known in reading
    // order.
    urdf += link("torso", box("0.3 0.2 0.4")
                              + R"(<visual><geometry><box size="0.3 0.2 0.4"/></geometry>)"
                                R"(<material name="grey_inline"><color rgba="0.4 0.4 0.4 1"/></material></visual>)");
    urdf += joint("torso_joint", "revolute", "pelvis", "torso",
                  R"(<origin xyz="0 0 0.1" rpy="0 0 0"/><axis xyz="0 0 1"/>)"
                  R"(<limit lower="-0.8" upper="0.8" effort="100" velocity="1.5"/>)");
    urdf += link("neck");
    // A continuous joint has no end stops, so the limit element is left out altogether.
    urdf +=
        joint("neck_yaw", "continuous", "torso", "neck", R"(<origin xyz="0 0 0.4" rpy="0 0 0"/><axis xyz="0 0 1"/>)");
    urdf += link("head",
                 box("0.15 0.15 0.2")
                     + R"(<visual><geometry><sphere radius="0.1"/></geometry><material name="grey_inline"/></visual>)");
    // The limit gives effort and velocity but neither bound. URDF takes both as 0 then, the same
    // range that the toe joints below write out.
    urdf += joint("head_pitch", "revolute", "neck", "head",
                  R"(<origin xyz="0 0 0.05" rpy="0 0 0"/><axis xyz="0 1 0"/><limit effort="5" velocity="2"/>)");
    const char* armJoints[] = {"shoulder_pitch", "shoulder_roll", "shoulder_yaw", "elbow",
                               "wrist_yaw",      "wrist_pitch",   "wrist_roll"};
    // These six come from the loop; the seventh joint of a leg, the toe, is added after it because
    // its limits differ.
    const char* legJoints[] = {"hip_yaw", "hip_roll", "hip_pitch", "knee", "ankle_pitch", "ankle_roll"};
    // The copy to std::string is needed: the list holds character pointers, and the names below
    // are built with +.
    for (const std::string side : {"l", "r"}) {
        std::string parent = "torso";
        for (int i = 0; i < 7; ++i) {
            // The last link gets a name of its own, since the tool, the fingers and the SRDF
            // attach to it: for "l" the chain runs torso, l_arm_1 to l_arm_6, l_hand.
            const std::string child = i == 6 ? side + "_hand" : side + "_arm_" + std::to_string(i + 1);
            urdf += link(child);
            // The axis alternates between y and x from joint to joint. The first origin sets the
            // shoulder to its side of the torso, at z 0.35; six further steps of -0.1 put the hand
            // at 0.35 - 0.6 = -0.25 in the torso's frame at zero angles.
            urdf += revolute(side + "_" + armJoints[i], parent, child, i % 2 ? "1 0 0" : "0 1 0",
                             i == 0 ? (side == "l" ? "0 0.2 0.35" : "0 -0.2 0.35") : "0 0 -0.1");
            // Each link becomes the parent of the next joint, which is what strings the loop's
            // joints into one chain.
            parent = child;
        }
        urdf += link(side + "_tool");
        // A half turn about x, so the tool's z axis points opposite to the hand's.
        urdf += joint(side + "_tool_joint", "fixed", side + "_hand", side + "_tool",
                      R"(<origin xyz="0 0 -0.05" rpy="3.141592653589793 0 0"/>)");
        // Each finger is a chain of links a, b and c on the hand, where joint 1 moves freely and
        // joints 2 and 3 follow it.
        for (int f = 1; f <= 5; ++f) {
            const std::string finger = side + "_finger" + std::to_string(f);
            // Inline materials without a name, as xacro macros often write them.
            const std::string pad = box("0.01 0.01 0.03")
                                    + R"(<visual><geometry><box size="0.01 0.01 0.03"/></geometry>)"
                                      R"(<material name=""><color rgba="0.9 0.8 0.7 1"/></material></visual>)";
            urdf += link(finger + "_a", pad) + link(finger + "_b", pad) + link(finger + "_c", pad);
            // The finger number becomes the second decimal of x, so the fingers sit at 0.01 to
            // 0.05 m. This works for single digits; a tenth finger would give 0.010, the place of
            // the first.
            urdf += revolute(finger + "_1", side + "_hand", finger + "_a", "1 0 0",
                             ("0.0" + std::to_string(f) + " 0 -0.05").c_str());
            // Multiplier 1 and offset 0 are what a mimic without them means, so a reader may drop
            // them on writing without changing the motion.
            urdf += joint(finger + "_2", "revolute", finger + "_a", finger + "_b",
                          "<origin xyz=\"0 0 -0.03\" rpy=\"0 0 0\"/><axis xyz=\"1 0 0\"/>"
                          "<limit lower=\"0\" upper=\"1.5\" effort=\"1\" velocity=\"2\"/><mimic joint=\""
                              + finger + "_1\" multiplier=\"1\" offset=\"0\"/>");
            // Follows joint 1 directly rather than joint 2, with factors that do matter: at 0.4
            // rad on joint 1, joint 2 stands at 0.4 and this one at 0.5 * 0.4 + 0.1 = 0.3.
            urdf += joint(finger + "_3", "revolute", finger + "_b", finger + "_c",
                          "<origin xyz=\"0 0 -0.03\" rpy=\"0 0 0\"/><axis xyz=\"1 0 0\"/>"
                          "<limit lower=\"0\" upper=\"1.5\" effort=\"1\" velocity=\"2\"/><mimic joint=\""
                              + finger + "_1\" multiplier=\"0.5\" offset=\"0.1\"/>");
        }
        // The arm loop left the parent at the hand, so it has to be reset or the leg would grow
        // from there.
        parent = "pelvis";
        for (int i = 0; i < 6; ++i) {
            const std::string child = i == 5 ? side + "_foot" : side + "_leg_" + std::to_string(i + 1);
            urdf += link(child);
            // The same scheme as the arm. The foot ends at -0.05 - 5 * 0.15 = -0.8 below the
            // pelvis at zero angles, and the sole 0.05 below that.
            urdf += revolute(side + "_" + legJoints[i], parent, child, i % 2 ? "1 0 0" : "0 1 0",
                             i == 0 ? (side == "l" ? "0 0.1 -0.05" : "0 -0.1 -0.05") : "0 0 -0.15");
            parent = child;
        }
        urdf += link(side + "_toe");
        // A joint held still by limits written out as zero.
        urdf += joint(side + "_toe_joint", "revolute", side + "_foot", side + "_toe",
                      R"(<origin xyz="0.1 0 0" rpy="0 0 0"/><axis xyz="0 1 0"/>)"
                      R"(<limit lower="0" upper="0" effort="1" velocity="1"/>)");
        urdf += link(side + "_sole");
        // The sole is the tip that the leg chains in the SRDF name, so those chains pass the ankle
        // and end with this fixed joint, while the toe stays on a side branch.
        urdf += joint(side + "_sole_joint", "fixed", side + "_foot", side + "_sole",
                      R"(<origin xyz="0 0 -0.05" rpy="0 0 0"/>)");
    }
    urdf += "</robot>\n";

    // Collects one value for each of the URDF's movable joints, mimics included: 3 on the trunk
    // and 2 * (7 + 15 + 6 + 1) on the sides make 61. A joint added above needs an entry here too,
    // or the full state is no longer full.
    std::string allValues;
    std::string movable[] = {"torso_joint", "neck_yaw", "head_pitch"};
    for (const std::string& name : movable)
        allValues += "    <joint name=\"" + name + "\" value=\"0\"/>\n";
    for (const std::string side : {"l", "r"}) {
        for (const char* name : armJoints)
            allValues += "    <joint name=\"" + side + "_" + name + "\" value=\"0.1\"/>\n";
        for (int f = 1; f <= 5; ++f)
            for (int j = 1; j <= 3; ++j)
                allValues += "    <joint name=\"" + side + "_finger" + std::to_string(f) + "_" + std::to_string(j)
                             + "\" value=\"0.25\"/>\n";
        for (const char* name : legJoints)
            allValues += "    <joint name=\"" + side + "_" + name + "\" value=\"-0.35\"/>\n";
        allValues += "    <joint name=\"" + side + "_toe_joint\" value=\"0\"/>\n";
    }
    // Names the same seven joints that the left arm's chain already covers, so the group says
    // everything twice and a reader has to merge the duplicates.
    std::string leftArm;
    for (const char* name : armJoints)
        leftArm += std::string("<joint name=\"l_") + name + "\"/>";
    // The right arm's list goes before its chain, the left arm's after it, so both orders of the
    // two forms occur.
    std::string rightArm;
    for (const char* name : armJoints)
        rightArm += std::string("<joint name=\"r_") + name + "\"/>";

    // The XML declaration must be the very first characters, so the raw string starts with no line
    // break. The right leg's chain runs from the sole up to the pelvis, and "legs" climbs one leg
    // and goes down the other. The root_joint values are a position followed by a quaternion with
    // w last: in "standing", 0 0 0.7071 0.7071 is a quarter turn about z. "half_sitting" belongs
    // to a group without members, and "open" sets l_wrist_roll, which left_hand doesn't hold.
    const std::string srdf = R"(<?xml version="1.0"?>
<robot name="fixture_humanoid">
  <virtual_joint name="root_joint" type="floating" parent_frame="world" child_link="pelvis"/>
  <group name="all"></group>
  <group name="left_leg"><chain base_link="pelvis" tip_link="l_sole"/></group>
  <group name="right_leg"><chain base_link="r_sole" tip_link="pelvis"/></group>
  <group name="legs"><chain base_link="l_sole" tip_link="r_sole"/></group>
  <group name="left_arm"><chain base_link="torso" tip_link="l_hand"/>)"
                             + leftArm + R"(</group>
  <group name="right_arm">)" + rightArm
                             + R"(<chain base_link="torso" tip_link="r_hand"/><link name="r_tool"/></group>
  <group name="left_hand"><joint name="l_finger1_1"/><joint name="l_finger2_1"/><joint name="l_finger3_1"/><joint name="l_finger4_1"/><joint name="l_finger5_1"/></group>
  <group name="whole_body"><joint name="root_joint"/><group name="left_leg"/><group name="right_leg"/><group name="left_arm"/></group>
  <group_state name="half_sitting" group="all">
    <joint name="root_joint" value="0. 0. 0.26 0. 0. 0. 1."/>
)" + allValues + R"(  </group_state>
  <group_state name="open" group="left_hand">
    <joint name="l_finger1_1" value="0.1"/><joint name="l_finger2_1" value="0.1"/><joint name="l_finger3_1" value="0.1"/>
    <joint name="l_finger4_1" value="0.1"/><joint name="l_finger5_1" value="0.1"/><joint name="l_wrist_roll" value="0.3"/>
  </group_state>
  <group_state name="standing" group="whole_body">
    <joint name="l_knee" value="0.2"/><joint name="root_joint" value="0.1 -0.2 0.95 0 0 0.7071067811865476 0.7071067811865476"/>
  </group_state>
  <end_effector name="left_hand_ee" parent_link="l_hand" group="left_hand" parent_group="left_arm"/>
  <disable_collisions link1="pelvis" link2="torso" reason="Adjacent"/>
  <disable_collisions link1="l_foot" link2="l_toe" reason="Adjacent"/>
</robot>
)";
    return {"fixture_humanoid", urdf, srdf};
}

// An arm whose wrist carries two hands, each with a camera; the groups of the
// second hand come first and the arm's names the SRDF's virtual joint.
inline DescriptionFixture twoHandsFixture()
{
    using namespace fixture_detail;
    std::string urdf = "<robot name=\"fixture_two_hands\">\n";
    urdf += link("base", box("0.2 0.2 0.1"));
    urdf += link("upper") + link("fore") + link("wrist");
    urdf += revolute("shoulder", "base", "upper", "0 0 1", "0 0 0.1");
    urdf += revolute("elbow", "upper", "fore", "0 1 0", "0 0 0.3");
    urdf += revolute("wrist_joint", "fore", "wrist", "0 1 0", "0 0 0.3");
    for (const std::string hand : {"a", "b"}) {
        urdf += link("hand_" + hand);
        // The second hand sits on the other side of the wrist and is turned half round about z, so
        // equal joint values move the two hands' fingers in opposite directions.
        urdf += joint("hand_" + hand + "_mount", "fixed", "wrist", "hand_" + hand,
                      hand == "a" ? R"(<origin xyz="0 0.05 0.05" rpy="0 0 0"/>)"
                                  : R"(<origin xyz="0 -0.05 0.05" rpy="0 0 3.141592653589793"/>)");
        // The mesh is named by package URI, so whoever reads the fixture has to resolve it. The
        // visual omits the scale and the collision writes the neutral one, two spellings of the
        // same size.
        const std::string finger =
            R"(<visual><geometry><mesh filename="package://example-robot-data/robots/panda_description/meshes/collision/finger.stl"/></geometry></visual>)"
            R"(<collision><geometry><mesh filename="package://example-robot-data/robots/panda_description/meshes/collision/finger.stl" scale="1 1 1"/></geometry></collision>)";
        urdf += link(hand + "_left", finger) + link(hand + "_right", finger) + link(hand + "_camera");
        urdf += joint(hand + "_finger_1", "prismatic", "hand_" + hand, hand + "_left",
                      R"(<origin xyz="0 0.01 0.05" rpy="0 0 0"/><axis xyz="0 1 0"/>)"
                      R"(<limit lower="0" upper="0.04" effort="20" velocity="0.2"/>)");
        // The axis points along -y, so an equal value moves this finger away from the other. At
        // 0.04 the finger frames stand at y 0.05 and -0.05, 0.1 m apart; at 0 they are 0.02 m
        // apart.
        urdf += joint(hand + "_finger_2", "prismatic", "hand_" + hand, hand + "_right",
                      "<origin xyz=\"0 -0.01 0.05\" rpy=\"0 0 0\"/><axis xyz=\"0 -1 0\"/>"
                      "<limit lower=\"0\" upper=\"0.04\" effort=\"20\" velocity=\"0.2\"/><mimic joint=\""
                          + hand + "_finger_1\" multiplier=\"1\"/>");
        // A pitch of minus a quarter turn is where roll and yaw turn about the same line, so the
        // three angles can't be recovered uniquely from the rotation.
        urdf += joint(hand + "_camera_joint", "fixed", "hand_" + hand, hand + "_camera",
                      R"(<origin xyz="0.03 0 0.02" rpy="0 -1.5707963267948966 0"/>)");
    }
    urdf += "</robot>\n";
    // A chain reaches one finger of a hand, so each hand group adds the other finger's joint by
    // name. The state "ready" belongs to the arm but also sets b_finger_1, a joint of the second
    // hand, and "open" gives a value to a mimic beside the joint it follows.
    const std::string srdf = R"(<robot name="fixture_two_hands">
  <virtual_joint name="world_joint" type="fixed" parent_frame="world" child_link="base"/>
  <group name="hand_b"><chain base_link="wrist" tip_link="b_left"/><joint name="b_finger_2"/></group>
  <group name="hand_a"><chain base_link="wrist" tip_link="a_left"/><joint name="a_finger_2"/></group>
  <group name="arm"><joint name="world_joint"/><chain base_link="base" tip_link="wrist"/></group>
  <group_state name="open" group="hand_a"><joint name="a_finger_1" value="0.04"/><joint name="a_finger_2" value="0.04"/></group_state>
  <group_state name="ready" group="arm"><joint name="elbow" value="0.5"/><joint name="b_finger_1" value="0.01"/></group_state>
  <end_effector name="hand_a_ee" parent_link="wrist" group="hand_a"/>
  <passive_joint name="b_finger_2"/>
</robot>
)";
    return {"fixture_two_hands", urdf, srdf};
}

// A wheeled base with an arm; the URDF names the links out of tree order and
// the base's joints arm first, wheels after.
inline DescriptionFixture mobileFixture()
{
    using namespace fixture_detail;
    std::string urdf = "<robot name=\"fixture_mobile\">\n";
    // The child link comes before its parent, and the root, base_footprint, follows much later. A
    // reader has to find the root as the link that is no joint's child, not as the first one
    // listed.
    urdf += link("arm_link_2") + link("arm_link_1") + link("tool0", "");
    // A URDF cylinder lies along z; the quarter turn about x lays it along y, the axis of the
    // wheel joints.
    const std::string wheel = R"(<collision><origin xyz="0 0 0" rpy="1.5707963267948966 0 0"/>)"
                              R"(<geometry><cylinder radius="0.1" length="0.05"/></geometry></collision>)";
    urdf += link("right_wheel", wheel) + link("base_link", box("0.6 0.4 0.2")) + link("left_wheel", wheel);
    urdf += link("base_footprint", "")
            + link("caster", R"(<collision><geometry><sphere radius="0.03"/></geometry></collision>)");
    urdf += revolute("arm_joint_1", "base_link", "arm_link_1", "0 0 1", "0.1 0 0.2");
    urdf += revolute("arm_joint_2", "arm_link_1", "arm_link_2", "0 1 0", "0 0 0.3");
    urdf += joint("tool_joint", "fixed", "arm_link_2", "tool0", R"(<origin xyz="0 0 0.25" rpy="0.1 0.2 0.3"/>)");
    // With the base 0.15 above the footprint, the wheel's centre is at 0.15 - 0.05 = 0.1, its
    // radius, so it touches the ground plane. The caster does the same with 0.15 - 0.12 = 0.03.
    urdf += joint("left_wheel_joint", "continuous", "base_link", "left_wheel",
                  R"(<origin xyz="0 0.22 -0.05" rpy="0 0 0"/><axis xyz="0 1 0"/>)");
    urdf += joint("right_wheel_joint", "continuous", "base_link", "right_wheel",
                  R"(<origin xyz="0 -0.22 -0.05" rpy="0 0 0"/><axis xyz="0 1 0"/><dynamics damping="0.1"/>)");
    // A swivel about the default axis of its kind.
    urdf += joint("caster_joint", "continuous", "base_link", "caster", R"(<origin xyz="-0.25 0 -0.12" rpy="0 0 0"/>)");
    // The joint nearest the root is written last, so a reader can't expect a parent's joint before
    // those of its children.
    urdf += joint("base_joint", "fixed", "base_footprint", "base_link", R"(<origin xyz="0 0 0.15" rpy="0 0 0"/>)");
    urdf += "</robot>\n";
    // The planar joint takes three values, x, y and the angle about z, so "parked" is 1.5 m ahead,
    // 0.25 m to the right and an eighth turn to the left. The name odom serves both as the joint
    // and as its parent frame, and the base group holds nothing but that virtual joint.
    const std::string srdf = R"(<robot name="fixture_mobile">
  <virtual_joint name="odom" type="planar" parent_frame="odom" child_link="base_footprint"/>
  <group name="arm"><chain base_link="base_link" tip_link="tool0"/></group>
  <group name="base"><joint name="odom"/></group>
  <group_state name="parked" group="base"><joint name="odom" value="1.5 -0.25 0.7854"/></group_state>
  <group_state name="stowed" group="arm"><joint name="arm_joint_1" value="0"/><joint name="arm_joint_2" value="-1.2"/></group_state>
  <disable_collisions link1="base_link" link2="arm_link_1" reason="Adjacent"/>
</robot>
)";
    return {"fixture_mobile", urdf, srdf};
}

// An arm fixed to a URDF link named "world", as many cell descriptions are:
// groups name that link, the fixed joint to it and the root of the arm, a
// chain starts at it, and a state gives the fixed joint a value.
inline DescriptionFixture worldRootedFixture()
{
    using namespace fixture_detail;
    std::string urdf = "<robot name=\"fixture_world_rooted\">\n";
    // An ordinary link here, the root of the tree, with no geometry. Code that treats the name as
    // the fixed frame outside the robot meets a real element of the same name.
    urdf += "  <link name=\"world\"/>\n";
    urdf += link("base_link", box("0.2 0.2 0.1")) + link("link_1") + link("link_2") + link("tool0", "");
    // Carries the arm's mounting height of 0.5 m, so dropping the world link together with this
    // joint would lose it.
    urdf += joint("world_joint", "fixed", "world", "base_link", R"(<origin xyz="0 0 0.5" rpy="0 0 0"/>)");
    urdf += revolute("joint_1", "base_link", "link_1", "0 0 1", "0 0 0.1");
    urdf += revolute("joint_2", "link_1", "link_2", "0 1 0", "0 0 0.3");
    urdf += joint("tool_joint", "fixed", "link_2", "tool0", R"(<origin xyz="0 0 0.2" rpy="0 0 0"/>)");
    urdf += "</robot>\n";
    // No virtual joint is declared, since the URDF itself ties the arm to the world. "home" gives
    // a value to a fixed joint, which has nothing to move, and leaves joint_2 out. The end
    // effector's group consists of links alone.
    const std::string srdf = R"(<robot name="fixture_world_rooted">
  <group name="manipulator"><chain base_link="world" tip_link="tool0"/></group>
  <group name="mounted"><joint name="world_joint"/><joint name="joint_1"/><joint name="joint_2"/></group>
  <group name="frames"><link name="world"/><link name="base_link"/><link name="tool0"/></group>
  <group_state name="home" group="mounted"><joint name="world_joint" value="0"/><joint name="joint_1" value="0.5"/></group_state>
  <end_effector name="tool" parent_link="tool0" group="frames"/>
  <disable_collisions link1="world" link2="base_link" reason="Adjacent"/>
  <disable_collisions link1="base_link" link2="link_1" reason="Adjacent"/>
</robot>
)";
    return {"fixture_world_rooted", urdf, srdf};
}

// A seven-axis arm whose frames are turned as makers' descriptions turn them:
// quarter and half turns about two axes at once, in full and in short digits,
// a frame at the lock of the pitch, and turns about every axis; several
// joints share one turn.
inline DescriptionFixture sevenAxisFixture()
{
    using namespace fixture_detail;
    // One entry per joint, joint_1 taking the first; the loop below reads seven. The third is the
    // second in short digits, about 0.000004 rad off in roll, so exact comparison tells them
    // apart. In the sixth the pitch is minus a quarter turn, where the sum of roll and yaw alone
    // counts: 0.3 and 0.2 give the same rotation as 0.5 and 0.
    const char* turns[] = {"0 0 0",
                           "1.5707963267948966 0 3.141592653589793",
                           "1.5708 0 3.1416",
                           "1.5707963267948966 0 3.141592653589793",
                           "-1.5707963 0.2 -3.1415926",
                           "0.3 -1.5707963267948966 0.2",
                           "-0.5 0.4 2.9"};
    std::string urdf = "<robot name=\"fixture_seven_axis\">\n";
    urdf += link("link_0", box("0.2 0.2 0.1"));
    for (int i = 1; i <= 7; ++i) {
        const std::string child = "link_" + std::to_string(i);
        urdf += link(child);
        // The array counts from 0 and the joints from 1, hence the i - 1, which also names the
        // parent link.
        urdf += joint("joint_" + std::to_string(i), "revolute", "link_" + std::to_string(i - 1), child,
                      std::string("<origin xyz=\"0 0.01 0.2\" rpy=\"") + turns[i - 1]
                          + "\"/><axis xyz=\"0 0 1\"/><limit lower=\"-2.9\" upper=\"2.9\" effort=\"100\" "
                            "velocity=\"1.7\"/>");
    }
    urdf += link("flange", "");
    urdf += joint("flange_joint", "fixed", "link_7", "flange",
                  R"(<origin xyz="0 0 0.126" rpy="0 0 -0.7853981633974483"/>)");
    urdf += "</robot>\n";
    // The two joints that "home" moves, 2 and 4, are the ones with exactly the same turn, so a
    // mix-up between them shows in their values and not in their frames.
    const std::string srdf = R"(<robot name="fixture_seven_axis">
  <group name="arm"><chain base_link="link_0" tip_link="flange"/></group>
  <group_state name="home" group="arm"><joint name="joint_2" value="0.5"/><joint name="joint_4" value="-1.2"/></group_state>
  <disable_collisions link1="link_0" link2="link_1" reason="Adjacent"/>
</robot>
)";
    return {"fixture_seven_axis", urdf, srdf};
}

// Two arms on a torso, mounted turned about all three axes, each with the
// same turns in its joints.
inline DescriptionFixture dualArmFixture()
{
    using namespace fixture_detail;
    std::string urdf = "<robot name=\"fixture_dual_arm\">\n";
    urdf += link("body", box("0.4 0.3 0.6"));
    // The right mount is nearly the mirror image of the left across the xz plane: roll and yaw
    // change sign and pitch stays. The digits differ slightly, so neither can be computed from the
    // other.
    const std::pair<const char*, const char*> mounts[] = {{"left", "0.9781 -0.5716 2.3180"},
                                                          {"right", "-0.9795 -0.5682 -2.3155"}};
    for (const auto& [side, mount] : mounts) {
        const std::string prefix = std::string(side) + "_";
        urdf += link(prefix + "base");
        // The y offset follows the side, 0.07 m to the left or right of the body's middle. The
        // comparison includes the underscore because the prefix already carries it.
        urdf += joint(prefix + "mount", "fixed", "body", prefix + "base",
                      std::string("<origin xyz=\"0.05 ") + (prefix == "left_" ? "0.07" : "-0.07") + " 0.4\" rpy=\""
                          + mount + "\"/>");
        std::string parent = prefix + "base";
        for (int i = 1; i <= 7; ++i) {
            const std::string child = prefix + "link_" + std::to_string(i);
            urdf += link(child);
            // Odd joints get a plain quarter turn about x, even ones a turn about all three axes
            // in short digits. The left and right arms therefore have equal joint frames and
            // differ in their mounts.
            urdf += joint(prefix + "joint_" + std::to_string(i), "revolute", parent, child,
                          std::string("<origin xyz=\"0.03 0 0.1\" rpy=\"")
                              + (i % 2 ? "-1.5707963267948966 0 0" : "1.5708 0.1 -1.5708")
                              + "\"/><axis xyz=\"0 0 1\"/><limit lower=\"-2.9\" upper=\"2.9\" effort=\"30\" "
                                "velocity=\"3\"/>");
            parent = child;
        }
    }
    urdf += "</robot>\n";
    // The arm chains start at each arm's base, past the fixed mount, so the mounts belong to no
    // group. "both" is made of the other two groups, and a reader has to resolve these to find the
    // joints that "ready" sets.
    const std::string srdf = R"(<robot name="fixture_dual_arm">
  <group name="left_arm"><chain base_link="left_base" tip_link="left_link_7"/></group>
  <group name="right_arm"><chain base_link="right_base" tip_link="right_link_7"/></group>
  <group name="both"><group name="left_arm"/><group name="right_arm"/></group>
  <group_state name="ready" group="both"><joint name="left_joint_2" value="-0.5"/><joint name="right_joint_2" value="0.5"/></group_state>
</robot>
)";
    return {"fixture_dual_arm", urdf, srdf};
}

// For tests that run over every robot; a new fixture has to be added here to be covered by them.
inline std::vector<DescriptionFixture> descriptionFixtures()
{
    // Builds all the texts on each call, so a caller that loops should keep the result rather than
    // ask again.
    return {humanoidFixture(),    twoHandsFixture(),  mobileFixture(),
            worldRootedFixture(), sevenAxisFixture(), dualArmFixture()};
}

} // namespace editor::testing
