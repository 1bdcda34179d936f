#pragma once

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <Eigen/Geometry>

#include <cmath>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Arm models of the solver families, built in memory with realistic dimensions in
// millimetres, and the checks the solver tests share.
namespace rm::test {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180.0;

enum class Kind
{
    Revolute,
    Prismatic,
    Fixed,
};

struct JointDef
{
    std::string name;
    Kind kind = Kind::Revolute;
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();
    double lower = -pi;
    double upper = pi;
};

inline Eigen::Isometry3d at(double x, double y, double z)
{
    return Eigen::Isometry3d(Eigen::Translation3d(x, y, z));
}

inline Eigen::Isometry3d at(double x, double y, double z, const Eigen::Matrix3d& rotation)
{
    Eigen::Isometry3d pose = at(x, y, z);
    pose.linear() = rotation;
    return pose;
}

inline Eigen::Matrix3d rotX(double a)
{
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()).toRotationMatrix();
}
inline Eigen::Matrix3d rotY(double a)
{
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()).toRotationMatrix();
}
inline Eigen::Matrix3d rotZ(double a)
{
    return Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix();
}

// A serial arm: world -> (fixed, `mount`) -> base_link -> joints in order, or
// the joints straight from the world's root link when `mounted` is false. Every
// joint, fixed ones included, belongs to `group`; the group's solver is not set.
struct Arm
{
    std::unique_ptr<World> world;
    std::unique_ptr<JointGroup> group;
    std::vector<Joint*> joints;
    Link* base = nullptr;
    Link* tip = nullptr;

    // Pose of `link` (default the tip) in the base link's frame at group positions q.
    Eigen::Isometry3d pose(const Eigen::VectorXd& q, const Link* link = nullptr) const
    {
        State state(world.get());
        state.setGroupPositions(group.get(), q);
        return state.linkTransform(base).inverse(Eigen::Isometry) * state.linkTransform(link ? link : tip);
    }

    Eigen::VectorXd random(std::mt19937& engine) const
    {
        Eigen::VectorXd q(static_cast<Eigen::Index>(group->variableCount));
        group->sampleUniform(engine, q);
        return q;
    }
};

inline Arm buildArm(const std::vector<JointDef>& joints, bool mounted = true,
                    const Eigen::Isometry3d& mount = at(250.0, -120.0, 40.0, rotZ(0.3)))
{
    Arm arm;
    arm.world = std::make_unique<World>("arm");
    arm.group = std::make_unique<JointGroup>("manipulator");
    if (mounted) {
        arm.base = arm.world->addLink(std::make_unique<Link>("base_link"));
        Joint* mountJoint = arm.world->addJoint(std::make_unique<FixedJoint>("mount"));
        mountJoint->origin = mount;
        mountJoint->setParentLink(arm.world->rootLink);
        mountJoint->setChildLink(arm.base);
    } else {
        arm.base = arm.world->rootLink;
    }

    Link* parent = arm.base;
    for (const JointDef& def : joints) {
        Link* child = arm.world->addLink(std::make_unique<Link>(def.name + "_link"));
        std::unique_ptr<Joint> joint;
        switch (def.kind) {
        case Kind::Revolute: {
            auto revolute = std::make_unique<RevoluteJoint>(def.name);
            revolute->axis = def.axis;
            joint = std::move(revolute);
            break;
        }
        case Kind::Prismatic: {
            auto prismatic = std::make_unique<PrismaticJoint>(def.name);
            prismatic->axis = def.axis;
            joint = std::move(prismatic);
            break;
        }
        case Kind::Fixed:
            joint = std::make_unique<FixedJoint>(def.name);
            break;
        }
        if (def.kind != Kind::Fixed)
            joint->setLimits(Eigen::VectorXd::Constant(1, def.lower), Eigen::VectorXd::Constant(1, def.upper));
        joint->origin = def.origin;
        Joint* added = arm.world->addJoint(std::move(joint));
        added->setParentLink(parent);
        added->setChildLink(child);
        arm.group->addJoint(added);
        arm.joints.push_back(added);
        parent = child;
    }
    arm.tip = parent;
    return arm;
}

// ABB-like six-axis arm with a spherical wrist (upper arm up, forearm forward at
// zero); J4 and J6 turn more than once.
inline std::vector<JointDef> sphericalWristJoints()
{
    return {
        {"j1", Kind::Revolute, at(0, 0, 0), Eigen::Vector3d::UnitZ(), -180 * deg, 180 * deg},
        {"j2", Kind::Revolute, at(150, 0, 445), Eigen::Vector3d::UnitY(), -95 * deg, 155 * deg},
        {"j3", Kind::Revolute, at(0, 0, 700), Eigen::Vector3d::UnitY(), -180 * deg, 75 * deg},
        {"j4", Kind::Revolute, at(313, 0, 115), Eigen::Vector3d::UnitX(), -400 * deg, 400 * deg},
        {"j5", Kind::Revolute, at(482, 0, 0), Eigen::Vector3d::UnitY(), -120 * deg, 120 * deg},
        {"j6", Kind::Revolute, at(85, 0, 0), Eigen::Vector3d::UnitX(), -400 * deg, 400 * deg},
    };
}

// KUKA-like arm as its makers describe it: upper arm forward at zero, J1, J4 and
// J6 turning about negative axes.
inline std::vector<JointDef> flippedAxesJoints()
{
    return {
        {"a1", Kind::Revolute, at(0, 0, 400), -Eigen::Vector3d::UnitZ(), -170 * deg, 170 * deg},
        {"a2", Kind::Revolute, at(25, 0, 0), Eigen::Vector3d::UnitY(), -190 * deg, 45 * deg},
        {"a3", Kind::Revolute, at(455, 0, 0), Eigen::Vector3d::UnitY(), -120 * deg, 156 * deg},
        {"a4", Kind::Revolute, at(0, 0, 35), -Eigen::Vector3d::UnitX(), -185 * deg, 185 * deg},
        {"a5", Kind::Revolute, at(420, 0, 0), Eigen::Vector3d::UnitY(), -120 * deg, 120 * deg},
        {"a6", Kind::Revolute, at(80, 0, 0), -Eigen::Vector3d::UnitX(), -350 * deg, 350 * deg},
    };
}

// Six-axis arm whose J6 axis runs 100 mm beside the J4 axis, along J5's axis.
inline std::vector<JointDef> offsetWristJoints()
{
    std::vector<JointDef> joints = sphericalWristJoints();
    joints[5].origin = at(85, 100, 0);
    return joints;
}

// Published link parameters of a collaborative arm, in millimetres: D1, A2 and
// A3 (negative), D4, D5 and D6, and the two offsets along the J2 axis that ROS
// descriptions split D4 into (shoulder out, elbow back).
struct CollaborativeLengths
{
    const char* name;
    double d1;
    double a2;
    double a3;
    double d4;
    double d5;
    double d6;
    double shoulderOffset;
    double elbowOffset;
};

inline const CollaborativeLengths ur5{"UR5", 89.159, -425.0, -392.25, 109.15, 94.65, 82.3, 135.85, 119.7};
inline const CollaborativeLengths ur10{"UR10", 127.3, -612.0, -572.3, 163.941, 115.7, 92.2, 220.941, 171.9};
inline const CollaborativeLengths ur3{"UR3", 151.9, -243.65, -213.25, 112.35, 85.35, 81.9, 119.8, 92.5};

// A collaborative arm with each joint frame on the joint's axis, turning about
// its z (as the link parameters are usually drawn), with a fixed flange at the end.
inline std::vector<JointDef> collaborativeJointsFor(const CollaborativeLengths& l)
{
    return {
        {"shoulder_pan", Kind::Revolute, at(0, 0, 0), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"shoulder_lift", Kind::Revolute, at(0, 0, l.d1, rotX(pi / 2)), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"elbow", Kind::Revolute, at(l.a2, 0, 0), Eigen::Vector3d::UnitZ(), -pi, pi},
        {"wrist_1", Kind::Revolute, at(l.a3, 0, 0), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"wrist_2", Kind::Revolute, at(0, 0, l.d4, rotX(pi / 2)), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"wrist_3", Kind::Revolute, at(0, 0, l.d5, rotX(-pi / 2)), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"flange", Kind::Fixed, at(0, 0, l.d6)},
    };
}

// The same arm in the layout of ROS descriptions: J2 to J4 and J6 about y, link
// frames turned by rpy (single turns here, so the rpy order does not matter),
// the upper arm and forearm along z, ee_link turned a quarter about z.
inline std::vector<JointDef> rosCollaborativeJointsFor(const CollaborativeLengths& l)
{
    const double wrist1Length = l.d4 - l.shoulderOffset + l.elbowOffset;
    return {
        {"shoulder_pan", Kind::Revolute, at(0, 0, l.d1), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"shoulder_lift", Kind::Revolute, at(0, l.shoulderOffset, 0, rotY(pi / 2)), Eigen::Vector3d::UnitY(), -2 * pi,
         2 * pi},
        {"elbow", Kind::Revolute, at(0, -l.elbowOffset, -l.a2), Eigen::Vector3d::UnitY(), -pi, pi},
        {"wrist_1", Kind::Revolute, at(0, 0, -l.a3, rotY(pi / 2)), Eigen::Vector3d::UnitY(), -2 * pi, 2 * pi},
        {"wrist_2", Kind::Revolute, at(0, wrist1Length, 0), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"wrist_3", Kind::Revolute, at(0, 0, l.d5), Eigen::Vector3d::UnitY(), -2 * pi, 2 * pi},
        {"ee_fixed", Kind::Fixed, at(0, l.d6, 0, rotZ(pi / 2))},
    };
}

// Collaborative arm in the link parameters of a UR5e (d1 162.5, a2 -425,
// a3 -392.2, d4 133.3, d5 99.7, d6 99.6).
inline std::vector<JointDef> collaborativeJoints()
{
    return collaborativeJointsFor({"UR5e", 162.5, -425.0, -392.2, 133.3, 99.7, 99.6, 0.0, 0.0});
}

// Seven-axis arm of the upper-arm family: the free joint j2 pitches the upper
// arm; j3 and j4 meet at the elbow, 160 mm before the forearm joint j5; j6 and
// j7 form the wrist 250 mm further on.
inline std::vector<JointDef> sevenAxisJoints()
{
    return {
        {"j1", Kind::Revolute, at(0, 0, 0), Eigen::Vector3d::UnitZ(), -170 * deg, 170 * deg},
        {"j2", Kind::Revolute, at(0, 0, 300), Eigen::Vector3d::UnitY(), -120 * deg, 120 * deg},
        {"j3", Kind::Revolute, at(60, 0, 400), -Eigen::Vector3d::UnitY(), -170 * deg, 170 * deg},
        {"j4", Kind::Revolute, at(0, 0, 0), Eigen::Vector3d::UnitZ(), -170 * deg, 170 * deg},
        {"j5", Kind::Revolute, at(0, 0, 160, rotX(pi / 2)), Eigen::Vector3d::UnitZ(), -170 * deg, 170 * deg},
        {"j6", Kind::Revolute, at(0, 0, 250), -Eigen::Vector3d::UnitY(), -170 * deg, 170 * deg},
        {"j7", Kind::Revolute, at(0, 0, 100), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
    };
}

// Gantry with a two-axis head: x, y and a downward z travel, then C about z and
// A about x, and a tool 250 mm long.
inline std::vector<JointDef> gantryJoints()
{
    return {
        {"x", Kind::Prismatic, at(0, 0, 0), Eigen::Vector3d::UnitX(), 0, 3000},
        {"y", Kind::Prismatic, at(0, 0, 1800), Eigen::Vector3d::UnitY(), -1000, 1000},
        {"z", Kind::Prismatic, at(0, 0, 0), -Eigen::Vector3d::UnitZ(), 0, 800},
        {"c", Kind::Revolute, at(0, 0, -200), Eigen::Vector3d::UnitZ(), -2 * pi, 2 * pi},
        {"a", Kind::Revolute, at(0, 0, -150), Eigen::Vector3d::UnitX(), -110 * deg, 110 * deg},
        {"tool", Kind::Fixed, at(0, 0, -250)},
    };
}

// One arm of a parameterised solver test; the name labels the case in test output.
struct ArmCase
{
    const char* name;
    std::vector<JointDef> joints;
};

inline void PrintTo(const ArmCase& c, std::ostream* os)
{
    *os << c.name;
}

inline Eigen::VectorXd values(std::initializer_list<double> list)
{
    Eigen::VectorXd v(static_cast<Eigen::Index>(list.size()));
    Eigen::Index i = 0;
    for (double x : list)
        v[i++] = x;
    return v;
}

// Builds a solver for the arm's group with the parameter table it prints to
// standard output thrown away; tests that check the table build theirs directly.
template <typename Solver, typename... Args>
std::unique_ptr<Solver> quietSolver(const Arm& arm, Args&&... args)
{
    struct Silence
    {
        std::ostringstream sink;
        std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
        ~Silence() { std::cout.rdbuf(previous); }
    } silence;
    return std::make_unique<Solver>(arm.group.get(), std::forward<Args>(args)...);
}

// For the six-axis Z, Y, Y arms: the wrist point (J5's child link) more than
// `minRadius` from the J1 axis, the elbow bent between 25 and 155 degrees and J5
// clear of 0 and pi by 10 degrees, measured on the model itself.
inline bool awayFromZyySingularities(const Arm& arm, const Eigen::VectorXd& q, double minRadius)
{
    const Eigen::Isometry3d j1 = arm.pose(q, arm.joints[0]->parentLink) * arm.joints[0]->origin;
    const Eigen::Vector3d shoulder = arm.pose(q, arm.joints[1]->childLink).translation();
    const Eigen::Vector3d elbow = arm.pose(q, arm.joints[2]->childLink).translation();
    const Eigen::Vector3d wrist = arm.pose(q, arm.joints[4]->childLink).translation();
    const Eigen::Vector3d inJ1 = j1.inverse(Eigen::Isometry) * wrist;
    const double bend = std::acos((elbow - shoulder).normalized().dot((wrist - elbow).normalized()));
    return std::hypot(inJ1.x(), inJ1.y()) > minRadius && bend > 25 * deg && bend < 155 * deg
           && std::abs(q[4]) > 10 * deg && std::abs(q[4]) < 170 * deg;
}

inline Eigen::VectorXd withinTurns(const Eigen::VectorXd& a)
{
    Eigen::VectorXd r = a;
    for (Eigen::Index i = 0; i < r.size(); ++i)
        r[i] = std::remainder(r[i], 2.0 * pi);
    return r;
}

// Largest difference of two joint vectors with whole turns taken out.
inline double turnDistance(const Eigen::VectorXd& a, const Eigen::VectorXd& b)
{
    return withinTurns(a - b).cwiseAbs().maxCoeff();
}

inline double poseError(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b)
{
    return std::max((a.translation() - b.translation()).cwiseAbs().maxCoeff(),
                    (a.linear() - b.linear()).cwiseAbs().maxCoeff());
}

} // namespace rm::test
