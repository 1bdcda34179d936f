/*
 * Solves a five-axis machine in closed form: the two wrist angles come from the tool direction,
 * the three linear values from the offset that remains. The constructor reduces the group's joints
 * to a chain and precomputes constant origin products, which solve() reads without changing them.
 * solve() works in J1's frame, fits the result to the joint limits and runs the chain forward, so
 * a pose the formulas miss is reported as unsolved.
 */
#include "rm/kinematics/five_dof_linear_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/angles.h"
#include "rm/util/profiler.h"

#include <optional>
#include <stdexcept>

namespace rm {

namespace {

const std::string solverName = "five-axis linear solver";

const Link* groupTip(const JointGroup* group)
{
    return group && !group->links.empty() ? group->links.back() : nullptr;
}

} // namespace

FiveDofLinearKinematics::FiveDofLinearKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds),
      chain_(requireJoints(joints_, 5, true, "Five-dof linear solver requires 5 joints"), solverName, groupTip(group))
{
    for (std::size_t i = 0; i < 3; ++i) {
        if (!chain_.isPrismatic(i) && !chain_.isRevolute(i))
            throw std::runtime_error("Joint '" + chain_.joint(i)->name + "' of the " + solverName
                                     + " is neither a prismatic nor a revolute joint");
    }
    // Indices are zero-based and the end is excluded, so this covers J4 and J5.
    chain_.requireRevolute(3, 5, solverName);

    j1OriginInverse_ = chain_.origin(0).inverse(Eigen::Isometry);
    toJ4_ = chain_.originsBelow(0, 3);
    toJ5_ = chain_.originsBelow(0, 4);
    // Linear joints do not turn what follows them, so these axes keep their direction in J1's
    // frame as the machine moves.
    j2Axis_ = chain_.originsBelow(0, 1).linear() * chain_.axis(1);
    j3Axis_ = chain_.originsBelow(0, 2).linear() * chain_.axis(2);
    // With the end index past the last joint, this is just the transform below J5.
    toTip_ = chain_.originsBelow(4, chain_.size());
    // Comes last because it solves sample poses with the members set above.
    checkClosedForm(chain_, solverName);
}

FiveDofLinearKinematics::~FiveDofLinearKinematics() = default;

std::unique_ptr<InverseKinematics> FiveDofLinearKinematics::clone() const
{
    // Takes the same group and the present thresholds, so the constructor's checks run again and
    // may throw.
    return std::make_unique<FiveDofLinearKinematics>(group, thresholds);
}

const Link* FiveDofLinearKinematics::tipLink() const
{
    return groupTip(group);
}

bool FiveDofLinearKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                                    unsigned configuration, const Eigen::VectorXd& seed) const
{
    (void)seed;
    static const ProfilerScope scope("rm::FiveDofLinearKinematics::solve");
    ScopedTimer timer(scope, Profiler::instance());
    if (out.size() < 5)
        return false;

    // The origin products below start under J1, so the target is taken in J1's
    // frame for them.
    const Eigen::Isometry3d local = j1OriginInverse_ * target;
    const Eigen::Matrix3d targetInverse = local.linear().transpose();
    const Eigen::Vector3d z4 = targetInverse * toJ4_.linear().col(2);
    const Eigen::Vector3d x5 = targetInverse * toJ5_.linear().col(0);

    // J5's axis has to be square to both J4's axis and the tool axis, seen here in the target's
    // frame. The cross product gives that direction up to its sign, and the sign is what tells the
    // two configurations apart.
    Eigen::Vector3d n = z4.cross(Eigen::Vector3d::UnitZ());
    if (n.norm() > 0.0)
        n.normalize();
    if (configuration == 1)
        n = -n;
    const std::optional<double> a4 = signedAngle(z4, x5, n);
    if (!a4)
        return false;

    JointChain::Values values = JointChain::zeros();
    values[3] = *a4;
    // With J4 placed and the rest at zero, J5's angle is the turn about its x axis that carries
    // the tool axis onto the target's.
    const Eigen::Vector3d zTip = chain_.toTip(0, values).linear().col(2);
    const Eigen::Vector3d x5Base = chain_.transform(0, 4, values).linear().col(0);
    const Eigen::Vector3d zTarget = target.linear().col(2);
    const std::optional<double> a5 = signedAngle(x5Base, zTip, zTarget);
    if (!a5)
        return false;

    // Both turns are applied after J5's origin, which equals the chain's order when J4's turn
    // commutes with that origin, as for an offset along J4's z axis.
    const Eigen::Matrix3d turn =
        (Eigen::AngleAxisd(*a4, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(*a5, Eigen::Vector3d::UnitX()))
            .toRotationMatrix();
    Eigen::Isometry3d turned = Eigen::Isometry3d::Identity();
    turned.linear() = turn * toTip_.linear();
    turned.translation() = turn * toTip_.translation();
    const Eigen::Isometry3d wrist = toJ5_ * turned;
    // The offset left with the linear joints at zero. Projection splits it exactly when the axes
    // are square to one another: along x, y and z, (10, 20, 30) gives those three values.
    const Eigen::Vector3d d = local.translation() - wrist.translation();

    out[0] = d.dot(chain_.axis(0));
    out[1] = d.dot(j2Axis_);
    out[2] = d.dot(j3Axis_);
    out[3] = normalizeAngle(*a4);
    out[4] = normalizeAngle(*a5);

    // The values are already in out, so a false return from here on leaves it overwritten.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto index = static_cast<Eigen::Index>(i);
        const Joint& joint = *chain_.joint(i);
        if (chain_.isRevolute(i)) {
            double value = out[index];
            const bool within = fitToLimits(value, joint, nullptr);
            out[index] = value;
            if (!within)
                return false;
            continue;
        }
        // A missing limit is replaced by the value itself, which then passes.
        const double lower = joint.lowerLimits.size() > 0 ? joint.lowerLimits[0] : out[index];
        const double upper = joint.upperLimits.size() > 0 ? joint.upperLimits[0] : out[index];
        if (out[index] < lower || out[index] > upper)
            return false;
    }
    // The turn about the tool axis is left free.
    return chain_.reaches(target, out, true);
}

} // namespace rm
