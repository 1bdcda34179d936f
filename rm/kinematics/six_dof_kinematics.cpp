#include "rm/kinematics/six_dof_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/message_sink.h"
#include "rm/util/profiler.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <numbers>

namespace rm {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
const std::string solverName = "six-axis spherical-wrist solver";

// What the configurations of one pose share, for the last pose this thread solved.
struct SharedTerms
{
    SharedPoseKey key;
    // Wrist centre in J1's frame and its distance from the J1 axis.
    Eigen::Vector3d w;
    double r = 0.0;
    // One per J1 turn and elbow branch; the wrist flip shares it.
    struct Arm
    {
        bool computed = false;
        bool valid = false;
        // Away from the stretched elbow, for its threshold.
        double elbow = 0.0;
        std::array<double, 3> q{};
        // J4's frame at these values (J4 at 0), in the base link's frame.
        Eigen::Isometry3d j4Frame;
        Eigen::Vector3d euler;
    };
    std::array<Arm, 4> arms;
};

thread_local SharedTerms shared;

} // namespace

SixDofKinematics::SixDofKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds)
    , chain_(requireJoints(joints_, 6, true, "Expects 6 active joints for manipulator IK solver"), solverName)
    , id_(newSolverId())
{
    chain_.requireRevolute(0, 6, solverName);
    arm_ = measureZyyArm(chain_);
    j6OriginInverse_ = chain_.origin(5).inverse(Eigen::Isometry);

    // J5 at the model value of the solver's zero (solve() maps t5 = 0 to
    // -signedOffset), so that J6 is measured in line with J4 when the wrist bends
    // at zero.
    arm_.solverZero[4] = -arm_.signedOffset(4);
    if (arm_.offsets[4] != 0.0)
        arm_.measureAxis(chain_, 5, 3, chain_.origin(3).linear().transpose());

    JointChain::Values wrist = JointChain::zeros();
    wrist[4] = arm_.signedOffset(4);
    wrist[5] = arm_.signedOffset(5);
    wristRotation_ = chain_.rotation(4, 5, wrist);

    printParameters();
    checkClosedForm(chain_, solverName);
}

SixDofKinematics::~SixDofKinematics() = default;

std::unique_ptr<InverseKinematics> SixDofKinematics::clone() const
{
    return std::make_unique<SixDofKinematics>(group, thresholds);
}

void SixDofKinematics::printParameters() const
{
    std::ostringstream table;
    table.precision(4);
    arm_.printTable(table);
    std::string text = table.str();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    rm::info() << text;
    arm_.warnUnlessZyy();
    rm::info() << "Singularity Thresholds\n"
               << "J1: " << thresholds.j1Distance << " mm\n"
               << "J2-J3: " << thresholds.j23Angle / degree << " deg\n"
               << "J5: " << thresholds.j5Angle / degree << " deg";
}

bool SixDofKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                             unsigned configuration, const Eigen::VectorXd& seed) const
{
    ScopedTimer timer("rm::SixDofKinematics::solve", Profiler::instance());
    if (out.size() < 6)
        return false;

    const bool turned = configuration & 4u;
    const bool elbowBranch = configuration & 2u;
    const bool wristFlip = configuration & 1u;

    SharedTerms& terms = shared;
    if (terms.key.renew(id_, target)) {
        // Wrist centre in J1's frame.
        terms.w = (arm_.j1OriginInverse * target * j6OriginInverse_).translation();
        terms.r = std::hypot(terms.w.x(), terms.w.y());
        for (SharedTerms::Arm& arm : terms.arms)
            arm.computed = false;
    }
    const Eigen::Vector3d& w = terms.w;
    const double r = terms.r;
    if (r < thresholds.j1Distance)
        return false;

    SharedTerms::Arm& arm = terms.arms[(turned ? 2u : 0u) + (elbowBranch ? 1u : 0u)];
    if (!arm.computed) {
        arm.computed = true;
        arm.valid = false;
        std::array<double, 3> q{};
        if (arm_.solveArm(w, r, turned, elbowBranch, q)) {
            arm.valid = true;
            arm.elbow = q[2] + pi / 2.0;
            for (std::size_t i = 0; i < 3; ++i)
                arm.q[i] = arm_.sign(i) * (q[i] + arm_.offsets[i]);
            JointChain::Values values = JointChain::zeros();
            values[0] = arm.q[0];
            values[1] = arm.q[1];
            values[2] = arm.q[2];
            arm.j4Frame = chain_.transform(0, 2, values) * chain_.lead(3);
            const Eigen::Matrix3d wrist = arm.j4Frame.linear().transpose() * target.linear() * wristRotation_;
            arm.euler = wrist.eulerAngles(arm_.axes[3], arm_.axes[4], arm_.axes[5]);
        }
    }
    if (!arm.valid || std::abs(arm.elbow) < thresholds.j23Angle)
        return false;

    out[0] = arm.q[0];
    out[1] = arm.q[1];
    out[2] = arm.q[2];
    double t4 = arm.euler[0];
    double t5 = arm.euler[1];
    double t6 = arm.euler[2];
    out[3] = t4;
    out[4] = t5;
    out[5] = t6;
    if (std::abs(t5) < thresholds.j5Angle)
        return false;
    if (t5 < 0.0) {
        t4 += pi;
        t5 = -t5;
        t6 += pi;
    }
    if (wristFlip) {
        t4 -= pi;
        t5 = -t5;
        t6 -= pi;
    }
    out[3] = arm_.sign(3) * (t4 - arm_.offsets[3]);
    out[4] = arm_.sign(4) * (t5 - arm_.offsets[4]);
    out[5] = arm_.sign(5) * (t6 - arm_.offsets[5]);

    if (!chain_.fitToLimits(out, 6, seed.size() == 6 ? &seed : nullptr))
        return false;
    // The forward pose of the answer, from J4's frame on.
    JointChain::Values wristValues = JointChain::zeros();
    wristValues[3] = out[3];
    wristValues[4] = out[4];
    wristValues[5] = out[5];
    return chain_.near(chain_.toTipFrom(arm.j4Frame, 3, wristValues), target);
}

} // namespace rm
