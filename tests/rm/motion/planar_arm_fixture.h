#pragma once

// A planar three-joint arm for the motion tests, with a small analytic solver of
// its own: joints j1..j3 turn about z, link lengths 400, 300 and 100 along x,
// and a tool link fixed at the far end of link3. Outside the arm's group, a
// table link slides along x (prismatic "slide", from (0, -500, 0)) and a
// platter link turns about the world z axis (revolute "turn"); they serve as
// moving reference frames. Every link carries one box along its length.

#include "rm/geometry/shapes.h"
#include "rm/kinematics/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/util/angles.h"

#include <Eigen/Geometry>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace rm::test {

// Solves the pose of link3 in the world frame: elbow up (configuration 0,
// q2 >= 0) or down (1); q3 takes the remaining turn about z. Targets whose y
// lies strictly inside `rejectBand` count as unreachable, so tests can make the
// inverse kinematics fail part-way along a path.
class PlanarKinematics final : public ManipulatorKinematics
{
public:
    static constexpr double l1 = 400.0;
    static constexpr double l2 = 300.0;

    explicit PlanarKinematics(const JointGroup* group) : ManipulatorKinematics(group, SingularityThresholds{}) {}

    std::unique_ptr<InverseKinematics> clone() const override
    {
        auto copy = std::make_unique<PlanarKinematics>(group);
        copy->rejectBand = rejectBand;
        return copy;
    }
    int solutionCount() const override { return 2; }

    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd& seed) const override
    {
        (void)seed;
        if (configuration > 1 || out.size() < 3)
            return false;
        const double x = target.translation().x();
        const double y = target.translation().y();
        // Planar arm: a target off the plane is out of reach.
        if ((y > rejectBand.first && y < rejectBand.second) || std::abs(target.translation().z()) > 1e-6)
            return false;
        const double c2 = (x * x + y * y - l1 * l1 - l2 * l2) / (2.0 * l1 * l2);
        if (!(std::abs(c2) <= 1.0))
            return false;
        const double q2 = configuration == 0 ? std::acos(c2) : -std::acos(c2);
        const double q1 = normalizeAngle(std::atan2(y, x) - std::atan2(l2 * std::sin(q2), l1 + l2 * std::cos(q2)));
        const double phi = std::atan2(target.linear()(1, 0), target.linear()(0, 0));
        out[0] = q1;
        out[1] = q2;
        out[2] = normalizeAngle(phi - q1 - q2);
        return true;
    }

    std::pair<double, double> rejectBand{0.0, 0.0};
};

struct PlanarArm
{
    static constexpr double l1 = 400.0;
    static constexpr double l2 = 300.0;
    static constexpr double l3 = 100.0;

    explicit PlanarArm(bool withSolver = true) : world("arm")
    {
        Link* root = world.rootLink;
        link1 = addLink("link1", l1);
        link2 = addLink("link2", l2);
        link3 = addLink("link3", l3);
        tool = addLink("tool", 10.0);
        table = addLink("table", 50.0);
        platter = addLink("platter", 50.0);

        j1 = addJoint(std::make_unique<RevoluteJoint>("j1"), root, link1, Eigen::Vector3d::Zero());
        j2 = addJoint(std::make_unique<RevoluteJoint>("j2"), link1, link2, Eigen::Vector3d(l1, 0, 0));
        j3 = addJoint(std::make_unique<RevoluteJoint>("j3"), link2, link3, Eigen::Vector3d(l2, 0, 0));
        fixed = addJoint(std::make_unique<FixedJoint>("j4"), link3, tool, Eigen::Vector3d(l3, 0, 0));
        auto prismatic = std::make_unique<PrismaticJoint>("slide");
        prismatic->axis = Eigen::Vector3d::UnitX();
        slide = addJoint(std::move(prismatic), root, table, Eigen::Vector3d(0, -500, 0));
        turn = addJoint(std::make_unique<RevoluteJoint>("turn"), root, platter, Eigen::Vector3d::Zero());

        auto arm = std::make_unique<JointGroup>("arm");
        arm->addJoint(j1);
        arm->addJoint(j2);
        arm->addJoint(j3);
        arm->addJoint(fixed);
        group = world.addGroup(std::move(arm));
        if (withSolver) {
            auto kinematics = std::make_unique<PlanarKinematics>(group);
            solver = kinematics.get();
            group->setKinematics(std::move(kinematics));
        }
    }

    // A state with the arm at the given joint values, the slide at `s` and the
    // platter turned by `a`.
    State state(double q1, double q2, double q3, double s = 0.0, double a = 0.0) const
    {
        State result(&world);
        Eigen::VectorXd q = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(world.variableCount));
        q[j1->firstVariableIndex] = q1;
        q[j2->firstVariableIndex] = q2;
        q[j3->firstVariableIndex] = q3;
        q[slide->firstVariableIndex] = s;
        q[turn->firstVariableIndex] = a;
        result.setPositions(q);
        return result;
    }

    // A state with the tool at (x, y) pointing along phi, on the given branch.
    State toolAt(double x, double y, double phi, unsigned configuration, double s = 0.0, double a = 0.0) const
    {
        State result = state(0, 0, 0, s, a);
        Eigen::Isometry3d toolPose = Eigen::Isometry3d::Identity();
        toolPose.translate(Eigen::Vector3d(x, y, 0)).rotate(Eigen::AngleAxisd(phi, Eigen::Vector3d::UnitZ()));
        const bool ok = result.setFromInverseKinematics(group, tool, toolPose, configuration, Eigen::VectorXd());
        if (!ok)
            throw std::runtime_error("test pose out of reach");
        return result;
    }

    Link* addLink(const char* name, double length)
    {
        auto link = std::make_unique<Link>(name);
        Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
        origin.translation() = Eigen::Vector3d(length / 2.0, 0, 0);
        link->collisions.emplace_back(std::make_unique<Box>(Eigen::Vector3d(length, 20, 20)), origin);
        return world.addLink(std::move(link));
    }

    template <typename J>
    J* addJoint(std::unique_ptr<J> joint, Link* parent, Link* child, const Eigen::Vector3d& offset)
    {
        joint->origin = Eigen::Isometry3d::Identity();
        joint->origin.translation() = offset;
        joint->setParentLink(parent);
        joint->setChildLink(child);
        return static_cast<J*>(world.addJoint(std::move(joint)));
    }

    World world;
    Link* link1 = nullptr;
    Link* link2 = nullptr;
    Link* link3 = nullptr;
    Link* tool = nullptr;
    Link* table = nullptr;
    Link* platter = nullptr;
    RevoluteJoint* j1 = nullptr;
    RevoluteJoint* j2 = nullptr;
    RevoluteJoint* j3 = nullptr;
    FixedJoint* fixed = nullptr;
    PrismaticJoint* slide = nullptr;
    RevoluteJoint* turn = nullptr;
    JointGroup* group = nullptr;
    PlanarKinematics* solver = nullptr;
};

} // namespace rm::test
