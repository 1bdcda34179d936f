/*
 * Checks calibrations and their measurements as elements of the cell tree, on a small arm with one
 * calibration that holds one measurement. A measurement keeps joint values keyed by references,
 * and most tests follow such a reference through its life: applied to a robot state, turned into a
 * name by a copy, replaced, removed, and resolved again after pasting. The others check which
 * parents accept which children and that names stay unique across the world.
 */
#include "tree_builders.h"

#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"

#include "rm/model/state.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;

// The members are initialised in the order they are declared, after the arm itself. The
// calibration must come first because the measurement is added to it. Both are plain pointers to
// elements in the arm's tree.
struct CalibratedArm : testing::SmallArm
{
    Calibration* calibration = add<Calibration>(upper, "cal");
    Measurement* sample = add<Measurement>(calibration, "m");
};

TEST(Measurement, newMeasurementIsNeutral)
{
    CalibratedArm arm;
    EXPECT_TRUE(arm.sample->pose.isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_EQ(arm.sample->radius, 10.0);
    EXPECT_TRUE(arm.sample->jointValues.empty());
    EXPECT_EQ(arm.sample->link(), arm.upper);

    // The joint starts at 0.3 rather than zero, so a measurement that wrote zeros for joints it
    // has no value for would be noticed.
    rm::State state(&arm.world.robot());
    state.setJointPositions(arm.j1->modelJoint(), Eigen::VectorXd::Constant(1, 0.3));
    const Eigen::VectorXd before = state.positions;
    arm.sample->applyTo(state);
    EXPECT_EQ(state.positions, before);
}

TEST(Measurement, applyingSkipsJointsThatLeftTheWorld)
{
    CalibratedArm arm;
    arm.sample->jointValues.emplace(ref::Typed<const Joint*>(arm.j1), 0.5);
    arm.sample->jointValues.emplace(ref::Typed<const Joint*>(arm.j2), 0.75);
    // Holding the removed child keeps the second joint alive to the end of the test: it has left
    // the world, yet the measurement still refers to an existing object.
    std::unique_ptr<Element> removed = arm.upper->takeChild(static_cast<std::size_t>(arm.j2->indexInParent()));

    rm::State state(&arm.world.robot());
    arm.sample->applyTo(state);
    EXPECT_EQ(state.jointPositions(arm.j1->modelJoint())[0], 0.5);
    // The entry stays for when the joint comes back.
    EXPECT_EQ(arm.sample->jointValues.size(), 2u);
}

TEST(Measurement, copiesReferToReachableJointsByName)
{
    CalibratedArm arm;
    // This joint is in no tree, so the copy has no reachable name for it and keeps the reference
    // as it was. The two joints of the arm turn into references by name.
    const Joint gone("gone");
    arm.sample->pose.translate(Eigen::Vector3d(1, 2, 3));
    arm.sample->jointValues.emplace(ref::Typed<const Joint*>(arm.j1), 0.5);
    arm.sample->jointValues.emplace(ref::Typed<const Joint*>(arm.j2), 0.75);
    arm.sample->jointValues.emplace(ref::Typed<const Joint*>(&gone), 1.0);

    const std::unique_ptr<Element> copy = arm.sample->clone();
    const auto* measurement = static_cast<const Measurement*>(copy.get());
    EXPECT_EQ(measurement->name(), "m");
    EXPECT_EQ(measurement->parent(), nullptr);
    EXPECT_TRUE(measurement->pose.isApprox(arm.sample->pose));
    const Measurement::JointValues expected{{ref::Typed<const Joint*>(std::string("j1")), 0.5},
                                            {ref::Typed<const Joint*>(std::string("j2")), 0.75},
                                            {ref::Typed<const Joint*>(&gone), 1.0}};
    EXPECT_EQ(measurement->jointValues, expected);
}

TEST(Measurement, referencesMoveWithTheirValues)
{
    CalibratedArm arm;
    const ref::Base j1(arm.j1);
    const ref::Base j2(arm.j2);
    arm.sample->jointValues.emplace(j1, 0.5);
    // The first argument is the reference to be replaced. The second joint has no value here, so
    // nothing changes and the result is false. The call below moves 0.5 from the first joint's key
    // to the second's.
    EXPECT_FALSE(arm.sample->replaceReference(j2, j1));
    EXPECT_EQ(arm.sample->jointValues.size(), 1u);
    EXPECT_TRUE(arm.sample->replaceReference(j1, j2));
    EXPECT_EQ(arm.sample->references(), std::vector<ref::Base>{j2});
    EXPECT_EQ(arm.sample->jointValues.at(j2), 0.5);
    EXPECT_TRUE(arm.sample->removeReference(j2));
    // The entry is gone after the first removal, so a repeat reports that there was nothing to
    // remove.
    EXPECT_FALSE(arm.sample->removeReference(j2));
}

TEST(Calibration, adoptionRules)
{
    CalibratedArm arm;
    Calibration calibration("c");
    Measurement measurement("x");
    Group group("g");
    GroupState state("s");
    // Among the pairs tried, a calibration is accepted by a link but not by a joint, the world or
    // a measurement. A measurement is accepted by a calibration alone.
    const struct
    {
        const Element* parent;
        const Element* child;
        bool adopts;
    } cases[] = {
        {arm.lower, &calibration, true},    {arm.j1, &calibration, false},     {&arm.world, &calibration, false},
        {&calibration, &measurement, true}, {arm.lower, &measurement, false},  {&group, &measurement, false},
        {arm.sample, &measurement, false},  {arm.sample, &calibration, false}, {arm.sample, &state, false},
        {&calibration, &state, false},
    };
    for (const auto& c : cases) {
        // Both element types are added to a failure's message, since all the rows share one
        // expectation.
        SCOPED_TRACE(c.parent->type());
        SCOPED_TRACE(c.child->type());
        EXPECT_EQ(c.parent->canAdopt(c.child), c.adopts);
    }
}

TEST(Calibration, namesAreUniqueInTheWorld)
{
    CalibratedArm arm;
    // The name is refused because the calibration has it, and the next one because a link has it:
    // uniqueness holds across element types, not just within one.
    EXPECT_FALSE(arm.sample->setName("cal"));
    EXPECT_FALSE(arm.calibration->setName("upper"));
    EXPECT_TRUE(arm.calibration->setName("cal2"));
    // A second calibration of the same name is renamed when added.
    Calibration* twin = add<Calibration>(arm.lower, "cal2");
    // The name was free until the first calibration took it above, so adding gives the newcomer a
    // suffix instead of failing.
    EXPECT_EQ(twin->name(), "cal2_2");
}

TEST(Calibration, treeCopyKeepsMeasurementsAndUuids)
{
    CalibratedArm arm;
    arm.sample->jointValues.emplace(ref::Typed<const Joint*>(arm.j1), 0.5);
    Measurement* second = add<Measurement>(arm.calibration, "m2");
    second->pose.rotate(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()));

    std::unique_ptr<Element> copy = arm.calibration->cloneTree();
    EXPECT_EQ(copy->type(), ElementType::Calibration);
    EXPECT_EQ(copy->name(), "cal");
    // A tree copy carries the UUIDs of its originals, for the calibration and for the measurement
    // below it.
    EXPECT_EQ(copy->uuid(), arm.calibration->uuid());
    ASSERT_EQ(copy->childCount(), 2u);
    const auto* first = static_cast<const Measurement*>(copy->child(0));
    const auto* last = static_cast<const Measurement*>(copy->child(1));
    EXPECT_EQ(first->uuid(), arm.sample->uuid());
    EXPECT_EQ(first->jointValues.begin()->second, 0.5);
    EXPECT_EQ(last->name(), "m2");
    EXPECT_TRUE(last->pose.isApprox(second->pose));

    // Pasted back into the world, the copy refers to the world's joints by UUID again.
    Element* pasted = copy.get();
    // Adding takes over ownership and leaves the copy's pointer empty, which is why the plain
    // pointer was taken before. It stays usable because the element now lives in the tree.
    ASSERT_TRUE(arm.lower->addChild(std::move(copy)));
    const auto* pastedSample = static_cast<const Measurement*>(pasted->child(0));
    ASSERT_EQ(pastedSample->jointValues.size(), 1u);
    EXPECT_TRUE(pastedSample->jointValues.begin()->first.isUuid());
    // Resolving starts from the pasted measurement, so this also proves that the joint can be
    // reached from its new place under the other link.
    EXPECT_EQ(ref::followJoint(pastedSample, pastedSample->jointValues.begin()->first), arm.j1);
}

} // namespace
} // namespace editor::urdf
