/*
 * Checks how selected measurements are averaged into a new one. Joint values are averaged per
 * joint, and positions are averaged in the world, with each measurement placed at its own joint
 * values. The result is then expressed in the frame of the link whose calibration holds the first
 * selected measurement. Selection order therefore matters: the first one decides the calibration,
 * the last one the orientation and the row. The fixture puts calibrations on two links joined by
 * j1, so that the frames differ.
 */
#include "editor/actions/restructuring_fixture.h"

#include "actions/measurement_averaging.h"

#include "cell/calibration.h"
#include "cell/references.h"

#include "ids/uuid.h"

#include <numbers>

namespace editor::testing {
namespace {

using std::numbers::pi;

// j1 turns upper about z, 100 along x from base; calibrations on both links.
class MeasurementAveragingTest : public CurrentDocumentTest
{
protected:
    MeasurementAveragingTest()
    {
        j1->setOrigin(pose(100, 0, 0));
        j1->setAxis(Eigen::Vector3d::UnitZ());
        onBase = add<urdf::Calibration>(base, "on_base");
        onUpper = add<urdf::Calibration>(upper, "on_upper");
    }

    // Puts the measurement in directly, without an undo step, so the step counts in the tests
    // start at zero.
    urdf::Measurement* measure(urdf::Calibration* calibration, const std::string& name, const Eigen::Isometry3d& at,
                               const std::vector<std::pair<const urdf::Joint*, double>>& values)
    {
        auto* measurement = add<urdf::Measurement>(calibration, name);
        // The pose is relative to the link that holds the calibration, not to the world.
        measurement->pose = at;
        for (const auto& [joint, value] : values)
            measurement->jointValues.emplace(urdf::ref::Typed<const urdf::Joint*>(joint), value);
        return measurement;
    }

    // The one element added by the last step.
    urdf::Measurement* added(urdf::Calibration* calibration, int row) const
    {
        // The row counts within the given calibration. A child of another type gives null, which
        // the callers assert against.
        return dynamic_cast<urdf::Measurement*>(calibration->child(static_cast<std::size_t>(row)));
    }

    static double valueOf(const urdf::Measurement* measurement, const urdf::Joint* joint)
    {
        // The joint has to be among the measurement's values. They are keyed by a reference built
        // from the joint, not by its name.
        return measurement->jointValues.at(urdf::ref::Typed<const urdf::Joint*>(joint));
    }

    urdf::Calibration* onBase = nullptr;
    urdf::Calibration* onUpper = nullptr;
};

TEST_F(MeasurementAveragingTest, twoMeasurementsAreEnoughWhateverElseIsSelected)
{
    urdf::Measurement* a = measure(onBase, "a", pose(0, 0, 0), {});
    urdf::Measurement* b = measure(onBase, "b", pose(0, 0, 0), {});
    // Entries are counted and not distinct measurements, so the same one twice is enough. A
    // selected calibration does not stand for the two measurements below it.
    const std::vector<std::pair<QList<tamsor::ProjectItem*>, bool>> cases{
        {{}, false}, {{a}, false}, {{a, a}, true}, {{a, base, b}, true}, {{onBase}, false}};
    for (const auto& [selection, expected] : cases) {
        select(selection);
        EXPECT_EQ(canAverageMeasurements(), expected) << names(selection);
    }
    select({a, b});
    setCurrentDocument(nullptr);
    EXPECT_FALSE(canAverageMeasurements());
    averageMeasurements();
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(MeasurementAveragingTest, equalMeasurementsAverageToTheSameAfterTheSecondSelected)
{
    const Eigen::Isometry3d at = pose(1, 2, 3, 0.4);
    urdf::Measurement* first = measure(onUpper, "first", at, {{j1, 0.3}});
    measure(onUpper, "between", pose(9, 9, 9), {});
    urdf::Measurement* second = measure(onUpper, "second", at, {{j1, 0.3}});
    measure(onUpper, "average_measurement", pose(0, 0, 0), {});

    // first is selected last and sits in row 0, so the average goes to row 1, ahead of between.
    select({second, first});
    averageMeasurements();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Add URDF Element");
    urdf::Measurement* average = added(onUpper, 1);
    ASSERT_NE(average, nullptr);
    // The name was taken: the world gives the new one a suffix.
    EXPECT_EQ(average->name(), "average_measurement_2");
    EXPECT_EQ(average->radius, 10.0);
    ASSERT_EQ(average->jointValues.size(), 1u);
    EXPECT_NEAR(valueOf(average, j1), 0.3, 1e-15);
    // Both sources share one pose and one j1 value, so going to the world and back at 0.3 must
    // return that pose.
    EXPECT_TRUE(average->pose.matrix().isApprox(at.matrix(), 1e-12));

    stack().undo();
    EXPECT_EQ(onUpper->childCount(), 4u);
    EXPECT_EQ(childNames(onUpper), "first,between,second,average_measurement");
}

TEST_F(MeasurementAveragingTest, aJointIsAveragedOverTheMeasurementsThatNameIt)
{
    // j1 is in two of the three: (0.2 + 0.4) / 2 = 0.3, not 0.6 / 3 = 0.2. j2 is in one and keeps
    // its 0.1.
    urdf::Measurement* a = measure(onBase, "a", pose(0, 0, 0), {{j1, 0.2}});
    urdf::Measurement* b = measure(onBase, "b", pose(0, 0, 0), {{j1, 0.4}});
    urdf::Measurement* c = measure(onBase, "c", pose(0, 0, 0), {{j2, 0.1}});
    // A joint that is not there neither counts nor comes through.
    a->jointValues.emplace(urdf::ref::Typed<const urdf::Joint*>(tamsor::newItemUuid()), 5.0);

    select({a, b, c});
    averageMeasurements();
    // c is selected last and sits in row 2, so the average is in row 3.
    urdf::Measurement* average = added(onBase, 3);
    ASSERT_NE(average, nullptr);
    // Two joints and not three: the 5.0 stored under a fresh uuid refers to no joint in the cell
    // and is left out.
    ASSERT_EQ(average->jointValues.size(), 2u);
    EXPECT_NEAR(valueOf(average, j1), 0.3, 1e-15);
    EXPECT_NEAR(valueOf(average, j2), 0.1, 1e-15);
}

// a on base at j1 = 0; b on upper at j1 = pi/2, which puts it at (90, 0, 0) in
// the world. The mean is (50, 0, 0) at j1 = pi/4, whatever the order; the
// orientation is the last one's and the place follows the first one's link.
TEST_F(MeasurementAveragingTest, positionsAreAveragedInTheWorldAndOrientationIsTheLastOnes)
{
    urdf::Measurement* a = measure(onBase, "a", pose(10, 0, 0, 0.1), {{j1, 0.0}});
    urdf::Measurement* b = measure(onUpper, "b", pose(0, 10, 0), {{j1, pi / 2}});
    struct Case
    {
        QList<tamsor::ProjectItem*> selection;
        urdf::Calibration* calibration;
        Eigen::Isometry3d expected;
    };
    // In the first case base is not turned, so b's world angle of pi/2 stays as it is. In the
    // second the link is upper, turned by pi/4: world (50, 0, 0) is (-50, 0, 0) as seen from j1,
    // and turning that back by pi/4 gives about (-35.4, 35.4, 0). The angle is a's 0.1 in the
    // world less the link's pi/4.
    const std::vector<Case> cases{
        {{a, b}, onBase, pose(50, 0, 0, pi / 2)},
        {{b, a}, onUpper, pose(-50 * std::cos(pi / 4), 50 * std::sin(pi / 4), 0, 0.1 - pi / 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(names(c.selection));
        select(c.selection);
        averageMeasurements();
        // Each source is alone in its calibration, in row 0, so the new one is in row 1 in both
        // cases.
        urdf::Measurement* average = added(c.calibration, 1);
        ASSERT_NE(average, nullptr);
        EXPECT_NEAR(valueOf(average, j1), pi / 4, 1e-15);
        EXPECT_TRUE(average->pose.matrix().isApprox(c.expected.matrix(), 1e-12)) << average->pose.matrix() << "\n\n"
                                                                                 << c.expected.matrix();
        // Taken back so that the next case again finds one measurement in each calibration.
        stack().undo();
    }
}

// The row after the last measurement counts in that one's calibration; past
// the end of the first one's it means the end.
TEST_F(MeasurementAveragingTest, theNewMeasurementGoesToAValidRow)
{
    // The rows are a 0 and a2 1 on base, then x 0, y 1 and b 2 on upper.
    urdf::Measurement* a = measure(onBase, "a", pose(0, 0, 0), {});
    urdf::Measurement* a2 = measure(onBase, "a2", pose(0, 0, 0), {});
    measure(onUpper, "x", pose(0, 0, 0), {});
    measure(onUpper, "y", pose(0, 0, 0), {});
    urdf::Measurement* b = measure(onUpper, "b", pose(0, 0, 0), {});
    struct Case
    {
        QList<tamsor::ProjectItem*> selection;
        urdf::Calibration* calibration;
        std::string children;
    };
    // For a then b the row would be 2 + 1 = 3, but base's calibration has two entries, so the new
    // one goes to the end. For b then a it is 0 + 1 = 1, applied to upper's calibration, which
    // puts it between x and y although b itself is in row 2.
    const std::vector<Case> cases{
        {{a, b}, onBase, "a,a2,average_measurement"},
        {{a2, a}, onBase, "a,average_measurement,a2"},
        {{a, a2}, onBase, "a,a2,average_measurement"},
        {{b, a}, onUpper, "x,average_measurement,y,b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(names(c.selection));
        select(c.selection);
        averageMeasurements();
        EXPECT_EQ(childNames(c.calibration), c.children);
        // Undo also frees the name, so each case gets average_measurement without a suffix.
        stack().undo();
    }
}

} // namespace
} // namespace editor::testing
