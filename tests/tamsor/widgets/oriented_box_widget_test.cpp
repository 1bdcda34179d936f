/*
 * Checks an editor for an oriented box, made of a pose and three extents, with an anchor that
 * decides which part stays put when an extent is edited. Edits made in the child editors go
 * through the anchor rule, while setExtents(), setTransform() and setBox() set values from code.
 * Two signal spies record what is announced, and tests clear them after their setup so that only
 * the step under test is counted.
 */
#include "widgets/oriented_box_widget.h"

#include "widgets/transform_widget.h"
#include "widgets/vector_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

using std::numbers::pi;

// The spies are declared after the box because they connect to it while the fixture is being
// constructed.
class OrientedBoxWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    VectorWidget* extentsEditor() const { return box.findChild<VectorWidget*>("extents"); }
    // Clicks the anchor button with the given object name; the name must exist, as the result of
    // the search is not checked.
    void anchor(const char* name) const { box.findChild<QToolButton*>(name)->click(); }

    OrientedBoxWidget box;
    QSignalSpy transformChanged{&box, &OrientedBoxWidget::transformChanged};
    QSignalSpy extentsChanged{&box, &OrientedBoxWidget::extentsChanged};
};

TEST_F(OrientedBoxWidgetTest, startsAsAnEmptyBoxAtTheOriginAnchoredAtItsCentre)
{
    // A tolerance of 0 demands exact zeros and an exact identity.
    EXPECT_TRUE(box.extents().isZero(0));
    EXPECT_TRUE(box.transform().isApprox(Eigen::Isometry3d::Identity(), 0));
    EXPECT_TRUE(box.findChild<QToolButton*>("anchorCentre")->isChecked());
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.transformWidget(), box.findChild<TransformWidget*>("transform"));
}

TEST_F(OrientedBoxWidgetTest, theAnchorDecidesWhereTheCentreGoesWhenAnExtentGrows)
{
    struct Case
    {
        const char* anchor;
        double turn;
        Eigen::Vector3d centreMove;
    };
    // The x extent grows from 10 to 14, so with one face fixed the centre moves by half of 4 along
    // the box's own x axis. A quarter turn about z points that axis along world y, which turns (2,
    // 0, 0) into (0, 2, 0).
    const Case cases[] = {
        {"anchorMin", 0, {2, 0, 0}},      {"anchorMax", 0, {-2, 0, 0}},      {"anchorCentre", 0, {0, 0, 0}},
        {"anchorMin", pi / 2, {0, 2, 0}}, {"anchorMax", pi / 2, {0, -2, 0}},
    };
    for (const Case& c : cases) {
        Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
        pose.rotate(Eigen::AngleAxisd(c.turn, Eigen::Vector3d::UnitZ()));
        pose.translation() = Eigen::Vector3d(5, 6, 7);
        box.setTransform(pose);
        // The anchor of the previous case is still chosen here. Setting extents from code must not
        // move the centre, or the expected position, which starts from the pose, would be off.
        box.setExtents({10, 4, 4});
        anchor(c.anchor);
        transformChanged.clear();
        extentsChanged.clear();

        extentsEditor()->setVector({14, 4, 4});
        EXPECT_EQ(box.extents(), Eigen::Vector3d(14, 4, 4));
        EXPECT_EQ(extentsChanged.count(), 1);
        EXPECT_TRUE(box.transform().translation().isApprox(pose.translation() + c.centreMove, 1e-12))
            << c.anchor << " " << c.turn << ": " << box.transform().translation().transpose();
        EXPECT_TRUE(box.transform().linear().isApprox(pose.linear(), 1e-12));
        // The pose is announced only if the centre moved, so the centre anchor reports extents
        // alone.
        EXPECT_EQ(transformChanged.count() > 0, !c.centreMove.isZero()) << c.anchor;
    }
}

TEST_F(OrientedBoxWidgetTest, setBoxCentresAnUnrotatedBoxBetweenTheCornersEitherWayRound)
{
    for (const auto& [min, max] : {std::pair{Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(10, 20, 30)},
                                   std::pair{Eigen::Vector3d(10, 20, 30), Eigen::Vector3d(0, 0, 0)}}) {
        // The starting rotation makes it visible that setBox() resets the orientation, and ensures
        // that the pose changes in both passes.
        Eigen::Isometry3d turned = Eigen::Isometry3d::Identity();
        turned.rotate(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()));
        box.setTransform(turned);
        transformChanged.clear();
        extentsChanged.clear();
        box.setBox(Eigen::AlignedBox3d(min, max));
        // In the second pass the extents are already (10, 20, 30), yet one signal is expected:
        // setBox() reports them even when setExtents() would stay silent. The swapped corners must
        // also yield positive sizes.
        EXPECT_EQ(extentsChanged.count(), 1);
        EXPECT_EQ(transformChanged.count(), 1);
        EXPECT_EQ(box.extents(), Eigen::Vector3d(10, 20, 30));
        EXPECT_EQ(box.transform().translation(), Eigen::Vector3d(5, 10, 15));
        EXPECT_TRUE(box.transform().linear().isIdentity(0));
        EXPECT_EQ(extentsEditor()->vector(), Eigen::Vector3d(10, 20, 30));
        EXPECT_EQ(box.box().min(), Eigen::Vector3d(0, 0, 0));
        EXPECT_EQ(box.box().max(), Eigen::Vector3d(10, 20, 30));
    }
    // A later edit with the minimum anchored moves by half of that edit only.
    anchor("anchorMin");
    // The y extent grows by 4, so the centre goes from 10 to 12; nothing left over from setBox()
    // may be added.
    extentsEditor()->setVector({10, 24, 30});
    EXPECT_EQ(box.transform().translation(), Eigen::Vector3d(5, 12, 15));
}

TEST_F(OrientedBoxWidgetTest, equalValuesReportNothing)
{
    box.setExtents({1, 2, 3});
    box.setTransform(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)));
    transformChanged.clear();
    extentsChanged.clear();
    // The third value differs by about 3e-14, which is a different double but counts as equal, so
    // rounding noise causes no signal.
    box.setExtents({1, 2, 3 * (1 + 1e-14)});
    box.setTransform(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)));
    EXPECT_EQ(extentsChanged.count(), 0);
    EXPECT_EQ(transformChanged.count(), 0);

    box.setExtents({1, 2, 4});
    box.setTransform(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 4)));
    EXPECT_EQ(extentsChanged.count(), 1);
    EXPECT_EQ(transformChanged.count(), 1);
    EXPECT_EQ(extentsEditor()->vector(), Eigen::Vector3d(1, 2, 4));
}

TEST_F(OrientedBoxWidgetTest, isEmptyAtATenThousandthOfAMillimetre)
{
    // The limit is inclusive and applies to each component's magnitude: 0.0001 and -0.0001 still
    // count as empty, while a single component of -0.0002 is enough to make the box non-empty.
    const std::pair<Eigen::Vector3d, bool> cases[] = {
        {{0.00005, 0, 0}, true},  {{0.0002, 0, 0}, false}, {{0.0001, -0.0001, 0.0001}, true},
        {{0, 0, -0.0002}, false}, {{0, 0, 0}, true},
    };
    for (const auto& [extents, empty] : cases) {
        box.setExtents(extents);
        EXPECT_EQ(box.isEmpty(), empty) << extents.transpose();
    }
}

TEST_F(OrientedBoxWidgetTest, poseEditsInTheEditorAreAnnounced)
{
    // A change made directly in the child editor must reach the box's own pose and be passed on
    // exactly once.
    box.transformWidget()->setTransform(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 9)));
    EXPECT_EQ(transformChanged.count(), 1);
    EXPECT_EQ(box.transform().translation().z(), 9.0);
}

} // namespace
} // namespace tamsor
