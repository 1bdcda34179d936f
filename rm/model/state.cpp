/*
 * Holds a robot's joint values and one pose per link, and keeps poses and mimicking joints in step
 * with the values. A setter writes into positions, recomputes the poses below the changed joints
 * through updateSubtree, and lets propagateMimics write the followers, whose own subtrees and
 * followers are then handled the same way. Values are found by a joint's firstVariableIndex and
 * poses by a link's index, so both arrays depend on the robot's structure; once that changes,
 * isCurrent is false until update() resizes them. The group methods convert between this layout
 * and a group's joint order.
 */
#include "rm/model/state.h"

#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/util/message_sink.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace rm {

// The joints whose change is being carried on, outermost first: reaching one of
// them again means the mimic relations form a cycle.
struct State::MimicPropagation
{
    // Up to 16 nested joints fit without a heap allocation.
    boost::container::small_vector<const Joint*, 16> path;
    // Limits the warning to one per propagation object. update() uses a single object for all
    // joints, so it warns at most once per call.
    bool cycleReported = false;
};

namespace {

// Sine and cosine together, for forward kinematics, where libm's sincos is about
// half of the cost of a whole update. Joint angles are small, so a Cody-Waite
// reduction by pi/2 and the classic minimax kernels on [-pi/4, pi/4] give results
// within a couple of units in the last place; anything large or not finite goes
// to the C library.
inline void fastSinCos(double x, double& sine, double& cosine)
{
    // The negated comparison also sends NaN to the library. Below 1e5 the quotient n stays within
    // 63662, which fits in 16 bits, so its product with a 33-bit part of pi/2 is exact in a 53-bit
    // double.
    if (!(std::abs(x) < 1.0e5)) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double pio2Part1 = 1.57079632673412561417e+00; // first 33 bits of pi/2
    constexpr double pio2Part2 = 6.07710050630396597660e-11; // next 33 bits
    constexpr double pio2Part3 = 2.02226624879595063154e-21; // the rest
    // Adding and removing 1.5 * 2^52 rounds to the nearest integer without a call.
    constexpr double roundingShift = 6755399441055744.0;
    // n is the nearest whole number of quarter turns. For x = 2.0 the product is about 1.273, so n
    // = 1 and r is about 0.4292. This needs the default rounding mode, and a compiler allowed to
    // reassociate floating-point sums would cancel the shift.
    const double n = (x * twoOverPi + roundingShift) - roundingShift;
    // Taking the parts off from largest to smallest keeps the low bits of r, which a single
    // subtraction of n * pi/2 would lose when x lies close to a multiple of pi/2.
    const double r = ((x - n * pio2Part1) - n * pio2Part2) - n * pio2Part3;
    const double z = r * r;
    const double w = z * z;

    constexpr double s1 = -1.66666666666666324348e-01;
    constexpr double s2 = 8.33333333332248946124e-03;
    constexpr double s3 = -1.98412698298579493134e-04;
    constexpr double s4 = 2.75573137070700676789e-06;
    constexpr double s5 = -2.50507602534068634195e-08;
    constexpr double s6 = 1.58969099521155010221e-10;
    const double sinePoly = s2 + z * (s3 + z * s4) + z * w * (s5 + z * s6);
    const double sinR = r + r * z * (s1 + z * sinePoly);

    constexpr double c1 = 4.16666666666666019037e-02;
    constexpr double c2 = -1.38888888888741095749e-03;
    constexpr double c3 = 2.48015872894767294178e-05;
    constexpr double c4 = -2.75573143513906633035e-07;
    constexpr double c5 = 2.08757232129817482790e-09;
    constexpr double c6 = -1.13596475577881948265e-11;
    const double cosinePoly = z * (c1 + z * (c2 + z * c3)) + w * w * (c4 + z * (c5 + z * c6));
    const double halfZ = 0.5 * z;
    const double oneMinus = 1.0 - halfZ;
    // (1 - oneMinus) - halfZ is the rounding error of the subtraction above. Adding it back
    // together with the small terms keeps the last bits of the cosine.
    const double cosR = oneMinus + (((1.0 - oneMinus) - halfZ) + z * cosinePoly);

    // n modulo 4 picks the quadrant. For x = 2.0, case 1 gives sine = cos(0.4292) = 0.909 and
    // cosine = -sin(0.4292) = -0.416. The mask works for negative n too: -1 & 3 is 3, and sin(r -
    // pi/2) is -cos(r).
    switch (static_cast<long long>(n) & 3) {
    case 0:
        sine = sinR;
        cosine = cosR;
        break;
    case 1:
        sine = cosR;
        cosine = -sinR;
        break;
    case 2:
        sine = -sinR;
        cosine = -cosR;
        break;
    default:
        sine = -cosR;
        cosine = sinR;
        break;
    }
}

// out = base * origin for rigid poses whose last rows are 0 0 0 1, column by
// column on whole four-row columns (the zero in the last row comes for free).
inline void composeRigid(const Eigen::Isometry3d& base, const Eigen::Isometry3d& origin, Eigen::Isometry3d& out)
{
    const Eigen::Matrix4d& b = base.matrix();
    const Eigen::Matrix4d& o = origin.matrix();
    Eigen::Matrix4d& m = out.matrix();
    // The base columns are copied before anything is written, so `out` may be the same pose as
    // `base`.
    const Eigen::Vector4d b0 = b.col(0);
    const Eigen::Vector4d b1 = b.col(1);
    const Eigen::Vector4d b2 = b.col(2);
    const Eigen::Vector4d b3 = b.col(3);
    for (Eigen::Index c = 0; c < 3; ++c)
        m.col(c) = b0 * o(0, c) + b1 * o(1, c) + b2 * o(2, c);
    // Only the translation column adds b3, since the last row of `origin` is 0 0 0 1. That row is
    // implied and not read.
    m.col(3) = b0 * o(0, 3) + b1 * o(1, 3) + b2 * o(2, 3) + b3;
}

// Right-multiplies `pose` by a rotation of `angle` about `axis`. Axes along a
// coordinate direction (nearly all of them in practice) only mix two columns;
// whole four-row columns keep the arithmetic in vector registers.
inline void rotateInPlace(Eigen::Isometry3d& pose, const Eigen::Vector3d& axis, double angle)
{
    double s;
    double c;
    fastSinCos(angle, s, c);
    Eigen::Matrix4d& matrix = pose.matrix();
    auto mix = [&matrix](Eigen::Index a, Eigen::Index b, double c, double s) {
        // columns a, b of M * [[c, -s], [s, c]]
        const Eigen::Vector4d colA = matrix.col(a);
        // Both columns are copied first because the first assignment overwrites a column that the
        // second still needs.
        const Eigen::Vector4d colB = matrix.col(b);
        matrix.col(a) = c * colA + s * colB;
        matrix.col(b) = c * colB - s * colA;
    };
    const double x = axis.x();
    const double y = axis.y();
    const double z = axis.z();
    // Turning about -z by an angle equals turning about z by its negative, so the sign of the axis
    // goes into the sine alone. With z = -1 and angle 0.5, s = 0.479 becomes -0.479 and c stays.
    // The comparisons are exact, so an axis slightly off a coordinate direction takes the general
    // branch.
    if (x == 0.0 && y == 0.0 && (z == 1.0 || z == -1.0)) {
        mix(0, 1, c, z * s);
    } else if (y == 0.0 && z == 0.0 && (x == 1.0 || x == -1.0)) {
        mix(1, 2, c, x * s);
    } else if (x == 0.0 && z == 0.0 && (y == 1.0 || y == -1.0)) {
        // The columns follow the cyclic order x, y, z, so the pair for y is (2, 0). Passing (0, 2)
        // would turn the other way.
        mix(2, 0, c, y * s);
    } else {
        // noalias() writes straight into the destination, so the old rotation has to be a copy and
        // not a view of `pose`.
        const Eigen::Matrix3d current = pose.linear();
        pose.linear().noalias() = current * RevoluteJoint::rotation(axis, angle);
    }
}

} // namespace

State::State() = default;

State::State(const World* robot)
    : robot(robot), positions(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(robot->variableCount))),
      linkTransforms(robot->links.size(), Eigen::Isometry3d::Identity()), structureVersion(robot->structureVersion())
{
    zeroPositions();
}

State::State(const World* robot, const Eigen::Ref<const Eigen::VectorXd>& values)
    : robot(robot), positions(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(robot->variableCount))),
      linkTransforms(robot->links.size(), Eigen::Isometry3d::Identity()), structureVersion(robot->structureVersion())
{
    setPositions(values);
}

bool State::isCurrent() const
{
    return robot && structureVersion == robot->structureVersion();
}

// A debug check only: with NDEBUG the assert vanishes, which is why the parameters are marked
// maybe_unused. Callers must pass a joint whose variables lie in this state.
void State::assertVariablesInside([[maybe_unused]] const Joint* joint, [[maybe_unused]] std::size_t first,
                                  [[maybe_unused]] std::size_t count) const
{
    assert(joint && joint->firstVariableIndex >= 0
           && static_cast<std::size_t>(joint->firstVariableIndex) + first + count
                  <= static_cast<std::size_t>(positions.size()));
}

// Returns a view into positions, not a copy. Later writes show through it, and a call that resizes
// positions, such as update() after a structure change, leaves it dangling.
Eigen::Ref<const Eigen::VectorXd> State::jointPositions(const Joint* joint) const
{
    assertVariablesInside(joint, 0, joint->variableCount());
    return positions.segment(joint->firstVariableIndex, static_cast<Eigen::Index>(joint->variableCount()));
}

double State::position(const Joint* joint, std::size_t i) const
{
    assert(i < joint->variableCount());
    assertVariablesInside(joint, i, 1);
    return positions[joint->firstVariableIndex + static_cast<Eigen::Index>(i)];
}

// ---------------------------------------------------------------------------
// Forward kinematics

void State::updateLinkTransform(const Link* link)
{
    // A path down a tree meets each link at most once, so the number of links is a sufficient
    // depth budget.
    if (link)
        updateSubtree(link, linkTransforms.size());
}

// Recomputes the pose of `link` and of the links below it. The parent's pose is read as it stands,
// so it must already be up to date.
void State::updateSubtree(const Link* link, std::size_t budget)
{
    const auto linkCount = static_cast<std::int64_t>(linkTransforms.size());
    const Eigen::Index variableCount = positions.size();
    Eigen::Isometry3d* poses = linkTransforms.data();

    // Serial stretches (one child joint per link) run as a loop; only branches recurse.
    while (true) {
        const std::int64_t index = link->index;
        // A link without a place in this state ends the walk on its branch, and the links below it
        // keep their old poses.
        if (index < 0 || index >= linkCount)
            return;
        Eigen::Isometry3d& pose = poses[index];

        if (const Joint* joint = link->parentJoint) {
            // A joint that hangs from no link (or from one outside this state)
            // sits on an identity base pose. The last row of every pose is kept
            // at 0 0 0 1, so full 4x4 products stay rigid.
            const Link* parent = joint->parentLink;
            const std::int64_t parentIndex = parent ? parent->index : -1;
            if (parentIndex >= 0 && parentIndex < linkCount)
                composeRigid(poses[parentIndex], joint->origin, pose);
            else
                pose.matrix() = joint->origin.matrix();

            const std::int64_t first = joint->firstVariableIndex;
            switch (joint->kind()) {
            case Joint::Kind::Fixed:
                break;
            // The static_cast relies on the tag: a class that sets kind_ to Revolute must derive
            // from RevoluteJoint, and likewise for Prismatic. An index outside positions leaves
            // the link at the joint's origin, as if the joint did not move.
            case Joint::Kind::Revolute:
                if (first >= 0 && first < variableCount)
                    rotateInPlace(pose, static_cast<const RevoluteJoint*>(joint)->axis, positions[first]);
                break;
            case Joint::Kind::Prismatic:
                // pose.linear() turns the axis into the frame the poses are given in. A value of
                // 0.2 on axis (0, 0, 1) shifts the link by 0.2 times the third column and leaves
                // its rotation alone.
                if (first >= 0 && first < variableCount)
                    pose.translation() +=
                        pose.linear() * (positions[first] * static_cast<const PrismaticJoint*>(joint)->axis);
                break;
            // Joints without a fast path may have several variables, so the whole range must fit
            // before transform() gets a view of it.
            case Joint::Kind::Other: {
                const auto count = static_cast<Eigen::Index>(joint->variableCount());
                if (first >= 0 && first + count <= variableCount)
                    pose = pose * joint->transform(positions.segment(first, count));
                break;
            }
            }
        } else {
            pose.setIdentity();
        }

        // The budget bounds the depth, so a wiring loop cannot run forever.
        if (budget == 0)
            return;
        --budget;
        const std::vector<Joint*>& children = link->childJoints;
        if (children.size() == 1) {
            link = children.front()->childLink;
            if (!link)
                return;
            continue;
        }
        // A link without children ends here as well, since the loop has nothing to do. Each branch
        // gets its own copy of the budget, which therefore limits depth and not the total number
        // of links visited.
        for (const Joint* child : children) {
            if (child->childLink)
                updateSubtree(child->childLink, budget);
        }
        return;
    }
}

void State::updateBelow(const Joint* joint)
{
    // The child link itself is included, because its pose depends on the joint directly. A joint
    // without a child link changes no pose.
    updateLinkTransform(joint->childLink);
}

void State::setLinkTransform(const Link* link, const Eigen::Isometry3d& pose, bool propagate)
{
    assertLinkInside(link);
    // The pose is stored without changing any joint value, so the next forward kinematics pass
    // over this link replaces it.
    linkTransforms[static_cast<std::size_t>(link->index)] = pose;
    // The pass starts at the child joints. Starting at the link itself would recompute its pose
    // from its own joint and undo the assignment above.
    if (propagate) {
        for (const Joint* child : link->childJoints)
            updateBelow(child);
    }
}

// ---------------------------------------------------------------------------
// Mimic propagation

void State::propagateMimics(const Joint* joint)
{
    MimicPropagation propagation;
    propagateMimics(joint, propagation);
}

void State::propagateMimics(const Joint* joint, MimicPropagation& propagation)
{
    if (joint->mimickingJoints.empty())
        return;
    // The path holds only the present chain of joints and is popped on the way out. A joint
    // reached through two separate branches is therefore handled twice and not taken for a cycle.
    propagation.path.push_back(joint);
    for (const Joint* follower : joint->mimickingJoints) {
        if (std::find(propagation.path.begin(), propagation.path.end(), follower) != propagation.path.end()) {
            if (!propagation.cycleReported) {
                propagation.cycleReported = true;
                rm::warning() << "Mimic joints form a cycle through '" << follower->name
                              << "'; the cycle is not followed";
            }
            continue;
        }
        const Mimic* record = follower->mimic.get();
        if (!record)
            continue;
        // First variable of a mimicked joint; 0 for a joint outside this state.
        const auto valueOf = [this](const Joint* source) {
            const std::int64_t index = source ? source->firstVariableIndex : -1;
            return index >= 0 && index < positions.size() ? positions[index] : 0.0;
        };
        // Three forms are told apart here: an expression with `joint` set has one input, an
        // expression without it takes its inputs from `variables`, and no expression means the
        // linear form. An expression yields a single value, which goes to the follower's first
        // variable.
        if (record->expression && record->joint) {
            const double value = record->expression->evaluate({valueOf(record->joint)});
            writeJointPosition(follower, 0, value, propagation);
        } else if (record->expression) {
            std::vector<double> values;
            values.reserve(record->variables.size());
            // The map iterates in sorted name order, which fixes the order of the inputs.
            // Variables entered as b and then a are passed as a, b.
            for (const auto& [name, source] : record->variables)
                values.push_back(valueOf(source));
            const double value = record->expression->evaluate(values);
            writeJointPosition(follower, 0, value, propagation);
        } else if (record->joint) {
            // Only the variables both joints have are linked; further ones of the follower keep
            // their values. With multiplier -2 and offset 0.1, a source value of 0.3 gives -0.5.
            const std::int64_t count =
                std::min<std::int64_t>(static_cast<std::int64_t>(follower->variableCount()),
                                       static_cast<std::int64_t>(record->joint->variableCount()));
            const std::int64_t to = follower->firstVariableIndex;
            const std::int64_t from = record->joint->firstVariableIndex;
            // If either range lies outside this state, the relation is skipped whole, and the
            // follower's own followers are not visited from here.
            if (to < 0 || from < 0 || to + count > positions.size() || from + count > positions.size())
                continue;
            for (std::int64_t k = 0; k < count; ++k)
                positions[to + k] = record->multiplier * positions[from + k] + record->offset;
            updateBelow(follower);
            propagateMimics(follower, propagation);
        }
    }
    propagation.path.pop_back();
}

void State::writeJointPosition(const Joint* joint, std::size_t i, double value, MimicPropagation& propagation)
{
    // A fixed joint has no variable: its "first variable" index belongs to the next joint.
    const std::int64_t index = joint->firstVariableIndex + static_cast<std::int64_t>(i);
    if (joint->firstVariableIndex < 0 || i >= joint->variableCount() || index >= positions.size())
        return;
    // The value has to be stored first, because both the poses and the followers are computed from
    // positions.
    positions[index] = value;
    updateBelow(joint);
    propagateMimics(joint, propagation);
}

void State::writeJointPositions(const Joint* joint, const Eigen::Ref<const Eigen::VectorXd>& values,
                                MimicPropagation& propagation)
{
    const std::int64_t first = joint->firstVariableIndex;
    // Extra entries in `values` are ignored, and with too few only the joint's first variables are
    // written.
    const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(joint->variableCount()), values.size());
    if (first < 0 || first + count > positions.size())
        return;
    positions.segment(first, count) = values.head(count);
    updateBelow(joint);
    propagateMimics(joint, propagation);
}

// ---------------------------------------------------------------------------
// Setters

void State::update()
{
    structureVersion = robot->structureVersion();
    const auto count = static_cast<Eigen::Index>(robot->variableCount);
    const Eigen::Index previous = positions.size();
    if (count != previous) {
        // Values are kept by index, not by joint. conservativeResize leaves added entries
        // uninitialised, hence the zeroing below.
        positions.conservativeResize(count);
        if (count > previous)
            positions.tail(count - previous).setZero();
    }
    // New entries start as identity: links not yet wired to the root are never
    // reached by forward kinematics and must not hold garbage.
    linkTransforms.resize(robot->links.size(), Eigen::Isometry3d::Identity());
    // All poses are computed before the mimic pass, because propagation only recomputes the
    // subtrees of followers.
    updateLinkTransform(robot->rootLink);
    MimicPropagation propagation;
    // The order of the joints in the list does not matter for a chain. If C follows B, B follows
    // A, and they are listed C, B, A, then A's turn comes last and rewrites B and then C.
    for (const auto& joint : robot->joints)
        propagateMimics(joint.get(), propagation);
}

void State::setPositions(const Eigen::Ref<const Eigen::VectorXd>& values)
{
    // The assignment takes over the length of `values`, and update() then brings it to the robot's
    // variable count. Four values for a robot with six variables leave the last two at 0, and
    // surplus values are cut off.
    positions = values;
    update();
}

void State::setJointPositions(const Joint* joint, const Eigen::Ref<const Eigen::VectorXd>& values)
{
    MimicPropagation propagation;
    writeJointPositions(joint, values, propagation);
}

void State::setJointPosition(const Joint* joint, std::size_t i, double value)
{
    MimicPropagation propagation;
    writeJointPosition(joint, i, value, propagation);
}

void State::setToZero()
{
    MimicPropagation propagation;
    for (const auto& joint : robot->joints) {
        const std::size_t count = joint->variableCount();
        for (std::size_t i = 0; i < count; ++i) {
            const auto k = static_cast<Eigen::Index>(i);
            // Each variable gets the value within its limits that is closest to 0: limits 0.5 to 2
            // give 0.5, -2 to -1 give -1, and -1 to 1 give 0. A missing limit entry counts as 0
            // and so does not move the value on its side.
            const double lower = k < joint->lowerLimits.size() ? joint->lowerLimits[k] : 0.0;
            const double upper = k < joint->upperLimits.size() ? joint->upperLimits[k] : 0.0;
            // NaN limits never apply: both comparisons are false.
            const double value = lower > 0.0 ? lower : (upper < 0.0 ? upper : 0.0);
            writeJointPosition(joint.get(), i, value, propagation);
        }
    }
}

void State::setToRandomPositions(std::mt19937& engine)
{
    for (const auto& joint : robot->joints) {
        // Followers are not sampled, since the propagation below derives their values.
        if (!joint->isActive())
            continue;
        joint->sampleUniform(
            engine, positions.segment(joint->firstVariableIndex, static_cast<Eigen::Index>(joint->variableCount())));
    }
    // Sampling writes straight into positions, so one pass from the root replaces a subtree update
    // per joint.
    updateLinkTransform(robot->rootLink);
    MimicPropagation propagation;
    for (const auto& joint : robot->joints)
        propagateMimics(joint.get(), propagation);
}

void State::setLinkDisabled(const Link* link, bool disabled)
{
    if (disabled)
        disabledLinks.insert(link);
    else
        disabledLinks.erase(link);
}

void State::resetToolWheel()
{
    toolWheel.outerDiameter = 0.0;
    toolWheel.width = 0.0;
}

void State::zeroPositions()
{
    // Writes plain zeros without looking at limits, unlike setToZero.
    positions.setZero();
    updateLinkTransform(robot->rootLink);
}

// ---------------------------------------------------------------------------
// Joint groups

Eigen::VectorXd State::groupPositions(const JointGroup* group) const
{
    if (!group)
        return {};
    // The vector starts uninitialised and is filled joint by joint, so variableCount must equal
    // the sum over `joints`. Followers are included. One-variable joints at indices 4 and 2, in
    // that order, give positions[4], positions[2].
    Eigen::VectorXd result(static_cast<Eigen::Index>(group->variableCount));
    Eigen::Index offset = 0;
    for (const Joint* joint : group->joints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        result.segment(offset, n) = positions.segment(joint->firstVariableIndex, n);
        offset += n;
    }
    return result;
}

// Converts a target for `link` into a goal for the solver's tip, expressed in the solver's base
// frame. tip^-1 * pose is where the link sits as seen from the tip, and its inverse takes that
// offset off the target. With the base at identity, the link 0.1 along the tip's z and an
// unrotated target at z = 0.5, the goal is z = 0.4. The offset comes from the present poses, so
// the result holds only if the link keeps its place relative to the tip.
Eigen::Isometry3d State::kinematicsTarget(const JointGroup* group, const Link* link,
                                          const Eigen::Isometry3d& target) const
{
    const InverseKinematics* solver = group->kinematics.get();
    if (!solver)
        return target;
    const Eigen::Isometry3d& base = linkTransform(solver->baseLink());
    const Eigen::Isometry3d& tip = linkTransform(solver->tipLink());
    const Eigen::Isometry3d& pose = linkTransform(link);
    // The Isometry hint inverts by transposing the rotation, which is correct only while the poses
    // stay rigid.
    return base.inverse(Eigen::Isometry) * target * (tip.inverse(Eigen::Isometry) * pose).inverse(Eigen::Isometry);
}

void State::setGroupPositions(const JointGroup* group, const Eigen::Ref<const Eigen::VectorXd>& values)
{
    Eigen::Index offset = 0;
    for (const Joint* joint : group->joints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        // Too few values end the loop at the first joint that does not fit; joints before it have
        // already been written.
        if (offset + n > values.size())
            break;
        if (n > 0)
            positions.segment(joint->firstVariableIndex, n) = values.segment(offset, n);
        offset += n;
    }
    // Propagation waits until all values are in, so an expression over several joints sees the
    // complete set. A follower whose source is also in the group ends with its derived value,
    // whatever `values` held for it.
    MimicPropagation propagation;
    for (const Joint* joint : group->joints)
        propagateMimics(joint, propagation);
    // Propagation may have computed poses on top of parent poses from before the write, so this
    // pass comes after it. It starts below the root link, whose own pose does not depend on the
    // group's joints.
    if (group->rootLink) {
        for (const Joint* child : group->rootLink->childJoints)
            updateBelow(child);
    }
}

void State::setGroupToRandomPositions(std::mt19937& engine, const JointGroup* group)
{
    for (const Joint* joint : group->activeJoints) {
        joint->sampleUniform(
            engine, positions.segment(joint->firstVariableIndex, static_cast<Eigen::Index>(joint->variableCount())));
    }
    // The group's subtree is brought up to date before the followers, so they build on fresh
    // parent poses. A null root link is ignored.
    updateLinkTransform(group->rootLink);
    // Followers may hang outside the group's subtree; each is recomputed below itself.
    MimicPropagation propagation;
    for (const Joint* joint : group->activeJoints)
        propagateMimics(joint, propagation);
}

void State::setGroupLinksDisabled(const JointGroup* group, bool disabled)
{
    // These are the child links of the group's joints, so the link a chain starts from is not
    // among them.
    for (const Link* link : group->links)
        setLinkDisabled(link, disabled);
}

bool State::setFromInverseKinematics(const JointGroup* group, const Link* link, const Eigen::Isometry3d& target)
{
    if (!group->kinematics)
        return false;
    Eigen::VectorXd solution(static_cast<Eigen::Index>(group->variableCount));
    const Eigen::Isometry3d goal = kinematicsTarget(group, link, target);
    // The present values serve as the seed, in the order of the group's `joints`, which is also
    // the order setGroupPositions reads the solution in.
    const Eigen::VectorXd seed = groupPositions(group);
    // `solution` is a separate vector, so a failed solve leaves positions and poses unchanged.
    if (!group->kinematics->nearestSolution(goal, solution, seed))
        return false;
    setGroupPositions(group, solution);
    return true;
}

bool State::setFromInverseKinematics(const JointGroup* group, const Link* link, const Eigen::Isometry3d& target,
                                     unsigned configuration, const Eigen::VectorXd& seed)
{
    if (!group->kinematics)
        return false;
    Eigen::VectorXd solution(static_cast<Eigen::Index>(group->variableCount));
    const Eigen::Isometry3d goal = kinematicsTarget(group, link, target);
    // Hands the caller's configuration and seed to the solver instead of the present positions.
    // Here too the state changes only after success.
    if (!group->kinematics->solve(goal, solution, configuration, seed))
        return false;
    setGroupPositions(group, solution);
    return true;
}

} // namespace rm
