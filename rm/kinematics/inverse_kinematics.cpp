/*
 * Supplies what serial-arm solvers share: default singularity thresholds, the end links of the
 * arm, the lookup of the configuration a state is in, and a self-test of a solver's formulas.
 * Lookup and self-test both rest on allSolutions(): the first compares its results with the
 * current positions, the second with joint values whose pose was computed forward. The self-test
 * changes the thresholds member while it runs, so the object must not be in use elsewhere
 * meanwhile.
 */
#include "rm/kinematics/inverse_kinematics.h"

#include "rm/kinematics/joint_chain.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace rm {

namespace {
constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
} // namespace

// Angles are written in degrees and stored in radians, so 20 degrees becomes about 0.349.
SingularityThresholds SingularityThresholds::sixDofDefault()
{
    return {100.0, 20.0 * degree, 5.0 * degree};
}

SingularityThresholds SingularityThresholds::offsetWristDefault()
{
    return {50.0, 20.0 * degree, 5.0 * degree};
}

SingularityThresholds SingularityThresholds::universalRobotDefault()
{
    return {200.0, 20.0 * degree, 5.0 * degree};
}

SingularityThresholds SingularityThresholds::sevenDofDefault()
{
    return {0.0, 0.0, 0.0};
}

// Reads the group's joint list while initialising, so a null group has to be turned away
// beforehand, as requireGroup() does.
ManipulatorKinematics::ManipulatorKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : InverseKinematics(group), thresholds(thresholds), joints_(group->activeJoints.begin(), group->activeJoints.end())
{}

const Link* ManipulatorKinematics::baseLink() const
{
    return joints_.empty() ? nullptr : joints_.front()->parentLink;
}

const Link* ManipulatorKinematics::tipLink() const
{
    return joints_.empty() ? nullptr : joints_.back()->childLink;
}

// Returns -1 when an end link is missing or no solution matches. Values are compared without
// wrapping, so an angle a whole turn off does not match.
int ManipulatorKinematics::configuration(const State& state) const
{
    const Link* base = baseLink();
    const Link* tip = tipLink();
    if (!base || !tip)
        return -1;
    const Eigen::VectorXd current = state.groupPositions(group);
    const Eigen::Isometry3d target = state.linkTransform(base).inverse(Eigen::Isometry) * state.linkTransform(tip);
    for (const auto& [index, solution] : allSolutions(target, current)) {
        // Sizes come first because the subtraction needs equal lengths, and Eigen has no maximum
        // of an empty vector; two empty vectors match.
        if (solution.size() == current.size()
            && (current.size() == 0 || (solution - current).cwiseAbs().maxCoeff() < 1e-6))
            return index;
    }
    return -1;
}

void ManipulatorKinematics::checkClosedForm(const JointChain& chain, const std::string& solver)
{
    // Fractions of each joint's range, shifted by three joints per state, so that
    // no state sits on a limit, at zero or in line with another.
    constexpr std::array<double, 8> fractions{0.62, 0.31, 0.71, 0.44, 0.27, 0.56, 0.38, 0.67};
    constexpr int stateCount = 4;
    // A closed form that does not fit the arm misses every state; one state may
    // still fall on a singularity by chance.
    constexpr int required = stateCount - 1;

    const SingularityThresholds kept = thresholds;
    thresholds = {};
    const auto n = static_cast<Eigen::Index>(joints_.size());
    int passed = 0;
    Eigen::VectorXd missed;
    for (int s = 0; s < stateCount; ++s) {
        Eigen::VectorXd state = Eigen::VectorXd::Zero(n);
        JointChain::Values values = JointChain::zeros();
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const Joint& joint = *chain.joint(i);
            const double span = chain.isRevolute(i) ? pi : 1000.0;
            // Missing or very wide limits are cut to half a turn either way, or to 1000 length
            // units for a joint that is not revolute.
            const double lower = std::max(joint.lowerLimits.size() > 0 ? joint.lowerLimits[0] : -span, -span);
            const double upper = std::min(joint.upperLimits.size() > 0 ? joint.upperLimits[0] : span, span);
            // Joint index 2 in state 2 takes fraction (2 + 6) % 8 = 0, which is 0.62; a slide from
            // 0 to 500 then stands at 310.
            values[i] = lower + fractions[(i + 3 * static_cast<std::size_t>(s)) % fractions.size()] * (upper - lower);
            state[static_cast<Eigen::Index>(i)] = values[i];
        }
        bool back = false;
        for (const auto& [index, solution] : allSolutions(chain.toTip(0, values), state)) {
            double worst = 0.0;
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const auto k = static_cast<Eigen::Index>(i);
                const double d = solution[k] - state[k];
                // Angles are compared modulo whole turns: 3.14 against -3.14 differs by about
                // 0.003, not 6.28.
                worst = std::max(worst, std::abs(chain.isRevolute(i) ? std::remainder(d, 2.0 * pi) : d));
            }
            back = back || worst < 1e-5;
        }
        // Failing takes at least two misses, so the message below has a state to show.
        if (back)
            ++passed;
        else if (missed.size() == 0)
            missed = state;
    }
    // Put back before either exit, the return or the throw.
    thresholds = kept;
    if (passed >= required)
        return;
    std::ostringstream text;
    // Keeps a decimal point in the numbers whatever the global locale.
    text.imbue(std::locale::classic());
    text << "The " << solver << " cannot describe the arm of group '" << group->name << "': the pose of joint values (";
    for (Eigen::Index i = 0; i < missed.size(); ++i)
        text << (i ? ", " : "") << missed[i];
    text << ") does not solve back to them";
    throw std::runtime_error(text.str());
}

} // namespace rm
