/*
 * Computes joint values for a workpiece positioner, turning the weld at a given path fraction to
 * suit gravity or to face the robot. configure sorts the station into a kind by the revolute
 * joints left to solve; solve then runs the matching solver and maps its angles back to the full
 * joint list, within limits and discrete positions. The solvers try poses in the object's own
 * rm::State and read link transforms from it, so the other joints must be posed first. Samples for
 * a single horizontal axis are cached per operation and settings, and configure keeps its
 * classification along with them.
 */
#include "simulation/positioner_ik.h"

#include "simulation/simulation.h"
#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/weld_operation.h"
#include "workcell/workcell.h"

#include "rm/model/group_state.h"
#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/util/angles.h"
#include "rm/util/profiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tamsor {
namespace {

constexpr double positionerPi = std::numbers::pi;

double positionerWrap(double angle)
{
    return rm::closestEquivalentAngle(angle, 0.0);
}

// A zero vector stays zero instead of becoming NaN, which the solvers rely on when the cross
// product of parallel axes vanishes.
Eigen::Vector3d positionerNormalized(const Eigen::Vector3d& v)
{
    const double norm = v.norm();
    return norm > 0.0 ? Eigen::Vector3d(v / norm) : Eigen::Vector3d::Zero();
}

Eigen::Vector3d positionerJointAxis(const rm::Joint* joint)
{
    if (const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(joint))
        return revolute->axis;
    if (const auto* prismatic = dynamic_cast<const rm::PrismaticJoint*>(joint))
        return prismatic->axis;
    return Eigen::Vector3d::UnitZ();
}

// Null means that no discrete positions are listed for the joint. The const_cast serves only the
// lookup, and the returned list belongs to the station.
const std::vector<double>* positionerDiscrete(const WorkcellStation* station, const rm::Joint* joint)
{
    if (!station)
        return nullptr;
    const auto it = station->discretePositionerJoints.find(const_cast<rm::Joint*>(joint));
    return it == station->discretePositionerJoints.end() ? nullptr : &it->second;
}

int positionerWeldPosition(const WeldOperation* operation)
{
    const ProcessSettings* settings = operation->processSettings();
    return settings ? settings->values.rotationMode : 0;
}

} // namespace

// The simulation must not be null, as its state is read to set up state_.
PositionerIK::PositionerIK(Simulation* simulation, const WorkcellStation* station)
    : simulation_(simulation), station_(station), state_(std::make_unique<rm::State>(simulation->state()))
{
    if (!station) {
        kind_ = None;
        return;
    }
    if (station->positionerRobot) {
        kind_ = Manipulator;
        positionerRobot_ = station->positionerRobot;
        for (const char* name : {"_pos_ik_x_joint", "_pos_ik_y_joint", "_pos_ik_z_joint"}) {
            auto joint = std::make_unique<rm::PrismaticJoint>(name);
            joint->setLimits(Eigen::VectorXd::Constant(1, -2000.0), Eigen::VectorXd::Constant(1, 2000.0));
            // freeJoints_ borrows the joint and virtualJoints_ owns it, so the raw pointer is
            // taken before the move empties `joint`. solveManipulator adds the free values to its
            // target in this x, y, z order.
            freeJoints_.push_back(joint.get());
            virtualJoints_.push_back(std::move(joint));
        }
        return;
    }
    if (station->positionerGroup && !station->positionerGroup->activeJoints.empty()) {
        group_ = station->positionerGroup;
        configure(nullptr, 0.0, 0.0);
    } else {
        kind_ = None;
    }
}

PositionerIK::~PositionerIK() = default;

// The samples are keyed by pointers, so an operation changed in place still looks the same until
// this is called. The next configure then classifies the joints anew as well.
void PositionerIK::resetCache()
{
    sampledOperation_ = nullptr;
    sampledSettings_ = nullptr;
    samples_.clear();
}

Eigen::Isometry3d PositionerIK::stationPose() const
{
    return station_ && station_->tcp ? state_->linkTransform(station_->tcp) : Eigen::Isometry3d::Identity();
}

// The result depends on the joints further up the chain but not on this joint's own position, so
// those have to be posed before the call.
Eigen::Vector3d PositionerIK::worldAxis(const rm::Joint* joint) const
{
    const Eigen::Isometry3d frame = state_->linkTransform(joint->parentLink) * joint->origin;
    return frame.linear() * positionerJointAxis(joint);
}

Eigen::Isometry3d PositionerIK::pathFrame(const WeldOperation* operation, double fraction, bool alignToChord,
                                          bool staticPose) const
{
    return staticPose ? operation->meanFrame() : operation->smoothedFrame(fraction, alignToChord);
}

// Mode 1 pins a revolute joint to the setting's value. Mode 2 takes an explicit value: the first
// such joint gets firstExplicitValue, later ones secondExplicitValue. Other modes leave the joint
// to the solver. Since solve passes rotation2 first, two joints in mode 2 take rotation2 and then
// rotation1.
void PositionerIK::configure(const WeldOperation* operation, double firstExplicitValue, double secondExplicitValue)
{
    const std::vector<rm::Joint*>& joints = group_->activeJoints;
    jointTable_.assign(joints.size(), JointValue{});
    const WorkpiecePositionerSettings* settings = operation ? operation->workpiecePositionerSettings() : nullptr;
    if (settings) {
        bool firstSeen = false;
        for (std::size_t i = 0; i < joints.size() && i < settings->jointModes.size(); ++i) {
            const PositionerJointSetting& setting = settings->jointModes[i];
            if (!joints[i]->isRevolute()) {
                jointTable_[i] = {true, 0.0};
            } else if (setting.mode == 1) {
                state_->setJointPosition(joints[i], 0, setting.value);
                jointTable_[i] = {true, setting.value};
            } else if (setting.mode == 2) {
                const double value = firstSeen ? secondExplicitValue : firstExplicitValue;
                firstSeen = true;
                state_->setJointPosition(joints[i], 0, value);
                jointTable_[i] = {true, value};
            }
        }
    }
    // The sampled operation keeps the classification it was sampled with.
    if (operation && operation == sampledOperation_ && settings == sampledSettings_)
        return;

    solvedJoints_.clear();
    freeJoints_.clear();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        if (!joints[i]->isRevolute())
            freeJoints_.push_back(joints[i]);
        else if (!jointTable_[i].fixed)
            solvedJoints_.push_back(joints[i]);
    }
    if (solvedJoints_.empty()) {
        kind_ = AllFixed;
    } else if (solvedJoints_.size() == 1) {
        // The axis direction depends on how the other joints stand, so they are posed before it is
        // measured. 0.9 is the cosine of about 26 degrees: an axis within that angle of vertical,
        // up or down, counts as vertical.
        applyFixedJoints();
        kind_ = std::abs(worldAxis(solvedJoints_.front()).z()) > 0.9 ? VerticalAxis : HorizontalAxis;
    } else if (solvedJoints_.size() == 2) {
        kind_ = TwoAxis;
    } else {
        kind_ = Invalid;
    }
}

// Joints that are not fixed go to 0, so the solvers measure from a known pose and their angles are
// joint values as they stand. The vertical and two-axis solvers call this again on leaving to undo
// their trial poses.
void PositionerIK::applyFixedJoints()
{
    if (!group_)
        return;
    const std::vector<rm::Joint*>& joints = group_->activeJoints;
    for (std::size_t i = 0; i < joints.size() && i < jointTable_.size(); ++i)
        state_->setJointPosition(joints[i], 0, jointTable_[i].fixed ? jointTable_[i].value : 0.0);
}

// Gives the torch's orientation relative to the path frame. In mode 5 without a pitch offset, a is
// -90 degrees: the torch's x axis then points along the path's z axis, and its z axis against the
// path's x axis. Without process settings the result is the identity.
Eigen::Matrix3d PositionerIK::torchRotation(const WeldOperation* operation)
{
    double a = 0.0;
    double b = 0.0;
    if (const ProcessSettings* settings = operation->processSettings()) {
        switch (settings->values.rotationMode) {
        case 3:
            b = positionerPi / 2.0;
            break;
        case 4:
            a = positionerPi;
            break;
        case 5:
            a = -positionerPi / 2.0;
            break;
        case 6:
            a = positionerPi / 2.0;
            break;
        default:
            break;
        }
        a -= settings->values.torchPitchOffset;
    }
    return (Eigen::AngleAxisd(a, Eigen::Vector3d::UnitY()) * Eigen::AngleAxisd(b, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

// Decides whether one pose serves the whole weld. Moving along with the weld requires, among other
// things, that the robot's task controls each solved joint and that none of them has discrete
// positions. The loops read solvedJoints_, so configure has to run for the operation first.
bool PositionerIK::isStatic(const WeldOperation* operation) const
{
    if (operation->treatAsStraight())
        return true;
    const WorkcellStation* station = operation->station();
    if (station && station->custom)
        return true;
    if (const WorkpiecePositionerSettings* settings = operation->workpiecePositionerSettings();
        settings && settings->allJointsSelected())
        return true;
    if (operation->robotTask() != operation->stationTask())
        return true;
    const Project* project = simulation_ ? simulation_->project() : nullptr;
    const WorkcellTask* task = project ? project->taskForRobot(operation->robot()) : nullptr;
    if (!task)
        return true;
    for (const rm::Joint* joint : solvedJoints_) {
        if (!task->controlledJoints.contains(const_cast<rm::Joint*>(joint)))
            return true;
    }
    for (const rm::Joint* joint : solvedJoints_) {
        if (positionerDiscrete(station_, joint))
            return true;
    }
    return false;
}

Eigen::VectorXd PositionerIK::staticSolution(const WeldOperation* operation)
{
    if (staticSolutionCache_.size() == 0)
        computeStaticSolution(operation);
    return staticSolutionCache_;
}

void PositionerIK::computeStaticSolution(const WeldOperation* operation)
{
    staticSolutionCache_ =
        solve(0.0, 0.0, 0.0, Eigen::VectorXd::Zero(static_cast<Eigen::Index>(freeJoints_.size())), operation);
}

// Returns one value per active joint in the group's order, for a manipulator those of its own
// group, and an empty vector for None. The lead shifts the fraction: 10 on a path of 200 adds
// 0.05, so it can pass 1 near the end.
Eigen::VectorXd PositionerIK::solve(double fraction, double rotation1, double rotation2,
                                    const Eigen::VectorXd& freeJointValues, const WeldOperation* operation)
{
    static const rm::ProfilerScope scope("PositionerIK::solve");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());

    if (kind_ == Invalid)
        throw std::runtime_error("Attempted to solve invalid positioner type");
    if (kind_ == None)
        return {};
    // Without any length there is nothing to lead by.
    if (const ProcessSettings* settings = operation->processSettings(); settings && operation->pathLength() > 0.0)
        fraction += settings->values.positionerLead / operation->pathLength();
    if (kind_ == Manipulator)
        return solveManipulator(fraction, rotation1, rotation2, freeJointValues, operation);

    const std::vector<rm::Joint*>& joints = group_->activeJoints;
    Eigen::VectorXd result = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(joints.size()));
    // This can change kind_ to suit the operation's settings, so it has to come before the switch.
    configure(operation, rotation2, rotation1);
    Eigen::VectorXd solved;
    switch (kind_) {
    case HorizontalAxis:
        solved = solveHorizontalAxis(fraction, rotation1, operation);
        break;
    case VerticalAxis:
        solved = solveVerticalAxis(fraction, rotation2, operation);
        break;
    case TwoAxis:
        solved = solveTwoAxis(fraction, rotation1, rotation2, operation);
        break;
    case Invalid:
        throw std::runtime_error("Attempted to solve invalid positioner type");
    default:
        break;
    }

    const WorkpiecePositionerSettings* settings = operation->workpiecePositionerSettings();
    const double tolerance = 0.001 * positionerPi / 180.0;
    const double fiveDegrees = 5.0 * positionerPi / 180.0;
    // s and f count through the solved and the free joints in the order in which configure listed
    // them; this alone matches each value to its joint.
    Eigen::Index s = 0;
    Eigen::Index f = 0;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const rm::Joint* joint = joints[i];
        const std::vector<double>* discrete = positionerDiscrete(station_, joint);
        if (joint->isRevolute()) {
            auto [lo, hi] = joint->limits(0);
            bool fixedBySetting = false;
            if (settings && i < settings->jointModes.size()) {
                const PositionerJointSetting& setting = settings->jointModes[i];
                if (setting.mode == 2 || setting.mode == 3) {
                    lo = setting.minimum;
                    hi = setting.maximum;
                }
                fixedBySetting = setting.mode == 1;
            }
            double v = 0.0;
            if (jointTable_[i].fixed)
                v = jointTable_[i].value;
            else if (s < solved.size())
                v = solved[s++];
            if (discrete) {
                double best = std::numeric_limits<double>::infinity();
                double kept = 0.0;
                // Keeps the nearest listed position within the range, or 0 if there is none. Whole
                // turns are ignored unless mode 1 set the value: at 350 degrees, positions 0 and
                // 90 give 0, which is 10 away. In mode 1 the plain distances are 350 and 260, so
                // 90 wins.
                for (double p : *discrete) {
                    if (p < lo - tolerance || p > hi + tolerance)
                        continue;
                    const double c = std::clamp(p, lo, hi);
                    const double distance =
                        fixedBySetting ? std::abs(c - v) : std::abs(c - rm::closestEquivalentAngle(v, c));
                    if (distance < best) {
                        best = distance;
                        kept = c;
                    }
                }
                result[static_cast<Eigen::Index>(i)] = kept;
            } else {
                // A solved angle is first moved by whole turns towards the middle of the range.
                // With limits of -90 and 90 degrees, 93 is then pulled to 90, but 100 is more than
                // five degrees out and is returned unchanged, so a result can lie outside the
                // limits.
                if (!jointTable_[i].fixed)
                    v = rm::closestEquivalentAngle(v, (lo + hi) / 2.0);
                const double c = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
                result[static_cast<Eigen::Index>(i)] = std::abs(c - v) < fiveDegrees ? c : v;
            }
        } else {
            // A missing free value counts as 0 rather than reading past the end.
            const double w = f < freeJointValues.size() ? freeJointValues[f] : 0.0;
            ++f;
            if (discrete) {
                double best = std::numeric_limits<double>::infinity();
                double kept = 0.0;
                for (double p : *discrete) {
                    if (std::abs(p - w) < best) {
                        best = std::abs(p - w);
                        kept = p;
                    }
                }
                result[static_cast<Eigen::Index>(i)] = kept;
            } else {
                result[static_cast<Eigen::Index>(i)] = w;
            }
        }
    }
    return result;
}

// --- one horizontal-ish axis

PositionerIK::Sample PositionerIK::sampleAngle(const WeldOperation* operation, bool staticPose, const rm::Joint* joint,
                                               const Eigen::Vector3d& a, const Eigen::Vector3d& n, double x)
{
    // `a` is the direction of the joint axis and `n` a level direction at right angles to it. The
    // joint must stand at 0 on entry and is put back there. A sample is valid when the torch's x
    // axis can be levelled; otherwise it carries a fallback angle.
    Sample result;
    const Eigen::Isometry3d user =
        operation->userFrame() ? operation->userFrame()->transform() : Eigen::Isometry3d::Identity();
    const Eigen::Isometry3d frame = pathFrame(operation, x, true, staticPose);
    const Eigen::Matrix3d torch = torchRotation(operation);
    const Eigen::Isometry3d w0 = stationPose() * user * frame;
    const Eigen::Matrix3d g0 = w0.linear() * torch;
    const Eigen::Vector3d v = g0.col(0);
    // 0.995 is the cosine of about 6 degrees: closer to the joint axis than that, turning hardly
    // moves the torch's x axis and cannot level it.
    if (std::abs(a.dot(v)) < 0.995) {
        // For a level axis, w lays v's part across the axis along n, and w + pi lays it the
        // opposite way. With axis (1, 0, 0), n is (0, -1, 0); v = (0, 0, 1) gives atan2(1, 0), 90
        // degrees, which turns v onto n.
        const double w = std::atan2(v.z(), n.dot(v));
        state_->setJointPosition(joint, 0, w);
        const Eigen::Isometry3d w1 = stationPose() * user * frame;
        state_->setJointPosition(joint, 0, w + positionerPi);
        const Eigen::Isometry3d w2 = stationPose() * user * frame;
        state_->setJointPosition(joint, 0, 0.0);
        const Eigen::Matrix3d t1 = w1.linear() * torch;
        const Eigen::Matrix3d t2 = w2.linear() * torch;
        bool other = false;
        // Modes 5, 6 and 3 test the pose at w alone and leave it when the path's x axis points
        // down, its x axis points up, or its z axis points up. Otherwise the pose whose torch axis
        // points lower wins.
        switch (positionerWeldPosition(operation)) {
        case 5:
            other = w1.linear().col(0).z() < 0.0;
            break;
        case 6:
            other = w1.linear().col(0).z() > 0.0;
            break;
        case 3:
            other = w1.linear().col(2).z() > 0.001;
            break;
        default:
            other = t1.col(2).z() > t2.col(2).z();
            break;
        }
        const double theta = other ? w + positionerPi : w;
        // 0.866 is the cosine of 30 degrees: a torch axis nearer to the level direction n than
        // that lies too flat, and the fallback is used.
        if (std::abs(n.dot(t1.col(2))) < 0.866) {
            result.angle = theta;
            result.valid = true;
            return result;
        }
    }
    // Turns the torch axis itself downwards. With n and z0 both (0, -1, 0) the angle is atan2(1,
    // 0), 90 degrees, which swings z0 to (0, 0, -1). The sample is not marked valid, so
    // solveHorizontalAxis blends it with valid ones nearby.
    const Eigen::Vector3d z0 = g0.col(2);
    result.angle = std::atan2(n.dot(z0), -z0.z());
    return result;
}

// Samples the whole path once, fills the gaps between valid samples and averages around the
// fraction, which smooths the motion. The offset enters only in the averaging, so it can change
// between calls without new samples.
Eigen::VectorXd PositionerIK::solveHorizontalAxis(double fraction, double rotation1, const WeldOperation* operation)
{
    const rm::Joint* joint = solvedJoints_.front();
    const WorkpiecePositionerSettings* settings = operation->workpiecePositionerSettings();
    double offset = rotation1;
    if (operation->processSettings()) {
        switch (positionerWeldPosition(operation)) {
        case 1:
            offset = 0.0;
            break;
        case 2:
            // A mean target angle of 90 degrees gives (180 - 90) / 2 = 45, on the side that
            // rotation1 chooses.
            offset = (positionerPi - operation->meanTargetAngle()) / 2.0;
            if (rotation1 < 0.0)
                offset = -offset;
            break;
        case 3:
            offset = rotation1 < 0.0 ? positionerPi : 0.0;
            break;
        default:
            break;
        }
    }
    const bool staticPose = isStatic(operation);
    const double length = operation->pathLength();
    // A path without length is sampled once.
    const auto count = length > 0.0 ? static_cast<std::size_t>(std::ceil(length / 0.1)) : std::size_t{0};

    const bool cached = !samples_.empty() && sampledOperation_ == operation && sampledSettings_ == settings;
    if (!cached) {
        samples_.clear();
        samples_.reserve(count + 1);
        applyFixedJoints();
        const Eigen::Vector3d a = positionerNormalized(worldAxis(joint));
        const Eigen::Vector3d n(a.y(), -a.x(), 0.0);
        for (std::size_t i = 0; i <= count; ++i) {
            const double x = count > 0 ? static_cast<double>(i) / static_cast<double>(count) : 0.0;
            Sample sample = sampleAngle(operation, staticPose, joint, a, n, x);
            // Keeps the series free of jumps, which the averaging needs: after 179 degrees, -179
            // becomes 181, and the mean is 180 instead of 0.
            if (!samples_.empty())
                sample.angle = rm::closestEquivalentAngle(sample.angle, samples_.back().angle);
            samples_.push_back(sample);
        }

        const std::size_t last = samples_.size() - 1;
        const double span = static_cast<double>(last);
        // The number of samples that span 200 units of length. Without length it is 0, the
        // searches below see only the sample itself, and the divisions by span are not reached.
        const std::size_t window = length > 0.0 ? static_cast<std::size_t>(span * 200.0 / length) : std::size_t{0};
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            Sample& sample = samples_[i];
            if (sample.valid) {
                sample.fill = sample.angle;
                sample.weight = 1.0;
                continue;
            }
            double next = 0.0;
            double previous = 0.0;
            double forward = 201.0;
            double backward = 201.0;
            for (std::size_t k = i; k <= std::min(i + window, last); ++k) {
                if (samples_[k].valid) {
                    next = samples_[k].angle;
                    forward = static_cast<double>(k - i) / span * length;
                    break;
                }
            }
            // Runs from i down to the lower bound inclusive; comparing before the decrement keeps
            // the unsigned k from wrapping below 0.
            for (std::size_t k = i + 1; k-- > (i > window ? i - window : 0);) {
                if (samples_[k].valid) {
                    previous = samples_[k].angle;
                    backward = static_cast<double>(i - k) / span * length;
                    break;
                }
            }
            if (forward > 200.0 && backward > 200.0) {
                sample.weight = 0.0;
                continue;
            }
            // The nearer a valid sample, the more the fill counts. With valid samples 50 behind
            // and 150 ahead, the weight is 0.75 and r is 0.25, so the fill is three quarters of
            // the previous angle and one quarter of the next.
            sample.weight = std::clamp((200.0 - std::min(backward, forward)) / 200.0, 0.0, 1.0);
            if (forward <= 200.0 && backward > 200.0) {
                sample.fill = next;
            } else if (backward <= 200.0 && forward > 200.0) {
                sample.fill = previous;
            } else {
                const double r = backward / (backward + forward);
                sample.fill = (1.0 - r) * previous + r * next;
            }
        }
        sampledOperation_ = operation;
        sampledSettings_ = settings;
    }

    const std::size_t last = samples_.size() - 1;
    std::size_t first = 0;
    std::size_t end = last;
    // A moving axis averages 20 units to either side: halfway along a path of 200 that is 0.4 to
    // 0.6, samples 800 to 1200 of 2000. The clamps shorten the window at the ends, but at least
    // one sample remains. A static pose averages the whole path.
    if (!staticPose && length > 0.0) {
        const double half = 20.0 / length;
        const double span = static_cast<double>(last);
        first = static_cast<std::size_t>(std::lround(span * std::clamp(fraction - half, 0.0, 1.0)));
        end = static_cast<std::size_t>(std::lround(span * std::clamp(fraction + half, 0.0, 1.0)));
    }
    double sum = 0.0;
    // Valid samples take no offset. Of the others, one with weight 0 gives its own angle plus the
    // offset, and a growing weight moves it towards the filled angle.
    for (std::size_t i = first; i <= end; ++i) {
        const Sample& sample = samples_[i];
        sum +=
            sample.valid ? sample.angle : (sample.angle + offset) * (1.0 - sample.weight) + sample.weight * sample.fill;
    }
    double mean = sum / static_cast<double>(end - first + 1);
    const auto [lo, hi] = joint->limits(0);
    if (hi - lo < 2.0 * positionerPi)
        mean = rm::closestEquivalentAngle(mean, (lo + hi) / 2.0);
    return Eigen::VectorXd::Constant(1, mean);
}

// --- one vertical axis

Eigen::VectorXd PositionerIK::solveVerticalAxis(double fraction, double rotation2, const WeldOperation* operation)
{
    // A turn about a vertical axis leaves the torch's angle to gravity alone, so it is used to
    // bring the weld point round to the robot's side, with rotation2 added.
    const rm::Joint* joint = solvedJoints_.front();
    const bool staticPose = isStatic(operation);
    const Eigen::Isometry3d frame = pathFrame(operation, fraction, false, staticPose);
    const Eigen::Isometry3d user =
        operation->userFrame() ? operation->userFrame()->transform() : Eigen::Isometry3d::Identity();
    applyFixedJoints();
    const Eigen::Isometry3d t = state_->linkTransform(joint->parentLink) * joint->origin;
    const Eigen::Vector3d a = positionerNormalized(t.linear() * positionerJointAxis(joint));
    // A right-handed frame with the axis as z. Its y direction vanishes only for an axis along
    // world x, which the 0.9 test in configure keeps out of this solver.
    Eigen::Isometry3d table = Eigen::Isometry3d::Identity();
    const Eigen::Vector3d y = positionerNormalized(Eigen::Vector3d(0.0, a.z(), -a.y()));
    table.linear().col(0) = positionerNormalized(y.cross(a));
    table.linear().col(1) = y;
    table.linear().col(2) = a;
    table.translation() = t.translation();

    Eigen::Vector3d robotPoint = Eigen::Vector3d::Zero();
    const WorkcellRobot* robot = operation->robot();
    if (robot && robot->manipulator && robot->manipulator->rootLink)
        robotPoint = table.inverse() * state_->linkTransform(robot->manipulator->rootLink).translation();
    state_->setJointPosition(joint, 0, 0.0);
    const Eigen::Vector3d weldPoint = table.inverse() * (stationPose() * user * frame).translation();
    // The difference of the two bearings seen from the axis: a robot at 90 degrees and a weld at
    // 30 give a turn of 60. Without a robot the first bearing is 0.
    const double angle =
        std::atan2(robotPoint.y(), robotPoint.x()) - std::atan2(weldPoint.y(), weldPoint.x()) + rotation2;
    applyFixedJoints();
    return Eigen::VectorXd::Constant(1, angle);
}

// --- tilt and rotation

Eigen::VectorXd PositionerIK::solveTwoAxis(double fraction, double rotation1, double rotation2,
                                           const WeldOperation* operation)
{
    // The group's joint order decides which joint tilts and which turns. The turn is chosen first,
    // so that the tilt can then bring the torch axis down.
    const rm::Joint* tilt = solvedJoints_[0];
    const rm::Joint* turn = solvedJoints_[1];
    double roll = rotation1;
    if (operation->processSettings()) {
        switch (positionerWeldPosition(operation)) {
        case 1:
        case 3:
        case 5:
        case 6:
            roll = 0.0;
            break;
        case 2:
            roll = (positionerPi - operation->meanTargetAngle()) / 2.0;
            if (!(rotation1 > 0.0))
                roll = -roll;
            break;
        default:
            break;
        }
    }
    const bool staticPose = isStatic(operation);
    const Eigen::Isometry3d frame = pathFrame(operation, fraction, false, staticPose);
    const Eigen::Isometry3d user =
        operation->userFrame() ? operation->userFrame()->transform() : Eigen::Isometry3d::Identity();
    const Eigen::Matrix3d torch = torchRotation(operation) * Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX());
    Eigen::Matrix3d kept;
    const auto evaluate = [&](double t1, double t2) {
        state_->setJointPosition(tilt, 0, t1);
        state_->setJointPosition(turn, 0, t2);
        kept = (stationPose() * user * frame).linear() * torch;
        return Eigen::Vector3d(kept.col(2));
    };

    applyFixedJoints();
    Eigen::Vector3d q = evaluate(0.0, 0.0);
    const Eigen::Vector3d a1 = positionerNormalized(worldAxis(tilt));
    const Eigen::Vector3d a2 = positionerNormalized(worldAxis(turn));
    const Eigen::Vector3d c1 = positionerNormalized(q.cross(a2));
    const Eigen::Vector3d c2 = positionerNormalized(a2.cross(c1));
    // c2 is the direction of q's part across the turn axis, so the product is the sine of the
    // angle between q and that axis. For exactly parallel vectors c2 is zero and the test still
    // catches them.
    if (std::abs(q.dot(c2)) < 0.001) {
        // The torch runs along the rotation axis: nudge it off so that the
        // rotation stays defined.
        kept = kept * Eigen::AngleAxisd(0.01, Eigen::Vector3d::UnitX());
        q = kept.col(2);
    }
    // With a level tilt axis, slope is 0 and both alphas are 90 degrees; a sloping axis moves them
    // to opposite sides of that.
    const double g = -std::atan2(a1.z(), std::hypot(a1.x(), a1.y()));
    const double slope = std::tan(g);
    const double s = std::abs(q.dot(a2));
    const double y = std::sqrt(std::max(0.0, 1.0 - s * s + slope * slope));
    const double alpha = std::atan2(y, slope);
    const double alphaAlt = std::atan2(y, -slope);
    const Eigen::Vector3d k = positionerNormalized(a1.cross(a2));
    const double beta = std::atan2(q.dot(k), q.dot(a1));

    // Take a level tilt axis at right angles to the turn axis, and a beta of 30 degrees: u is 120,
    // and the torch axis comes to lie across the tilt axis, from where tilting can point it
    // straight down.
    double u = beta + alpha;
    double t2 = positionerWrap(u);
    q = evaluate(0.0, t2);
    if (a1.dot(q) > 0.0) {
        u = beta + alphaAlt;
        t2 = positionerWrap(u);
        q = evaluate(0.0, t2);
    }
    // Mirrors the turn about beta to reach the other solution: with beta 30 and u 120 degrees it
    // becomes -60. A zero roll or rotation2 counts as not positive.
    if ((roll > 0.0) != (rotation2 > 0.0))
        t2 = positionerWrap(beta - (u - beta));
    q = evaluate(0.0, t2);

    // h is level and at right angles to the tilt axis. For a level tilt axis and q along h, the
    // formula gives 0 - 90 degrees, and that tilt swings q straight down.
    const Eigen::Vector3d h = positionerNormalized(Eigen::Vector3d(-a1.y(), a1.x(), 0.0));
    const Eigen::Vector3d m = positionerNormalized(a1.cross(h));
    const double t1 = positionerWrap(std::atan2(-m.dot(q), h.dot(q)) - positionerPi / 2.0);
    // Tilting moves the turn axis, so both angles are set before it is read. Within about 10
    // degrees of vertical, turning barely changes the torch's angle to gravity, and a static pose
    // takes rotation2 instead.
    evaluate(t1, t2);
    if (staticPose && std::abs(positionerNormalized(worldAxis(turn)).z()) > 0.985)
        t2 = positionerWrap(rotation2);
    applyFixedJoints();
    Eigen::VectorXd result(2);
    result << t1, t2;
    return result;
}

// --- a robot holding the workpiece

Eigen::VectorXd PositionerIK::solveManipulator(double fraction, double rotation1, double rotation2,
                                               const Eigen::VectorXd& freeJointValues, const WeldOperation* operation)
{
    const rm::JointGroup* group = positionerRobot_->manipulator;
    const auto dof = group ? static_cast<Eigen::Index>(group->activeJoints.size()) : Eigen::Index{0};
    // Failure is reported as a value: zeros with the first joint at -pi, or an empty vector when
    // there are no joints.
    Eigen::VectorXd failed = Eigen::VectorXd::Zero(dof);
    if (dof > 0)
        failed[0] = -positionerPi;
    if (!group || !positionerRobot_->flange)
        return failed;
    // The home pose supplies the flange position that the goal keeps and the seed for the solver,
    // so it is applied before either is read.
    if (positionerRobot_->homeState)
        positionerRobot_->homeState->apply(*state_);

    const Eigen::Isometry3d user =
        operation->userFrame() ? operation->userFrame()->transform() : Eigen::Isometry3d::Identity();
    const Eigen::Isometry3d weld = user * pathFrame(operation, fraction, false, isStatic(operation));
    const Eigen::Isometry3d flange = state_->linkTransform(positionerRobot_->flange);
    const Eigen::Isometry3d placed = flange * weld;
    Eigen::Vector3d v = placed.linear().col(0);
    if (std::abs(v.z()) > 0.9)
        v = Eigen::Vector3d::UnitX();
    // The wanted weld frame has z straight down and x along the level part of v: v = (1, 0, 0)
    // gives y = (0, -1, 0) and x = (1, 0, 0).
    const Eigen::Vector3d z(0.0, 0.0, -1.0);
    const Eigen::Vector3d y = positionerNormalized(Eigen::Vector3d(v.y(), -v.x(), 0.0));
    const Eigen::Vector3d x = positionerNormalized(y.cross(z));
    Eigen::Matrix3d wanted;
    wanted.col(0) = x;
    wanted.col(1) = y;
    wanted.col(2) = z;
    wanted = wanted * Eigen::AngleAxisd(rotation2, Eigen::Vector3d::UnitZ())
             * Eigen::AngleAxisd(rotation1, Eigen::Vector3d::UnitX());

    Eigen::Isometry3d goal = Eigen::Isometry3d::Identity();
    // The transpose of a rotation is its inverse, so a flange turned this way carries the weld's
    // orientation onto `wanted`.
    goal.linear() = wanted * weld.linear().transpose();
    goal.translation() = flange.translation();
    Eigen::Isometry3d target = state_->kinematicsTarget(group, positionerRobot_->flange, goal);
    for (Eigen::Index i = 0; i < 3; ++i)
        target.translation()[i] += i < freeJointValues.size() ? freeJointValues[i] : 0.0;

    if (!group->kinematics)
        return failed;
    Eigen::VectorXd result = Eigen::VectorXd::Zero(dof);
    const Eigen::VectorXd seed = state_->groupPositions(group);
    const std::vector<int>* invalid =
        positionerRobot_->record ? &positionerRobot_->record->invalidConfigurations : nullptr;
    // Configurations are tried in rising order and the first that solves is returned, so a lower
    // number has priority over a higher one.
    for (unsigned configuration = 0; configuration < 8; ++configuration) {
        if (invalid && std::find(invalid->begin(), invalid->end(), static_cast<int>(configuration)) != invalid->end())
            continue;
        if (group->kinematics->solve(target, result, configuration, seed))
            return result;
    }
    return failed;
}

} // namespace tamsor
