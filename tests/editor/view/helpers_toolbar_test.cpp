/*
 * Exercises pointing one axis of a frame along a direction, first as plain matrix math and then
 * through the toolbar that drives it. The toolbar tests follow one path: an action starts a
 * pending pick, the next selection change in the document's view state supplies the target, and
 * `transformPicked` reports the resulting pose. Event processing has to run between the selection
 * change and the checks. The last test covers the global poses that `GlobalTransformFactory` gives
 * for measurements, calibrations and the world.
 */
#include "view/helpers_toolbar.h"

#include "view_test_support.h"

#include "support/qt_application.h"

#include "cell/body.h"
#include "cell/calibration.h"

#include "rm/model/state.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace editor {
namespace {

namespace vt = view_testing;

// Builds a rotation from the images of its axes: Eigen's comma initializer places the three
// vectors side by side, so each argument becomes a column, not a row.
Eigen::Matrix3d helpersColumns(const Eigen::Vector3d& x, const Eigen::Vector3d& y, const Eigen::Vector3d& z)
{
    Eigen::Matrix3d m;
    m << x, y, z;
    return m;
}

// The arguments are the current rotation, the index of the axis to point, the index of the pinned
// axis (3 for none) and the target direction. The result is a turn in world coordinates, so it is
// multiplied from the left.
TEST(PointingRotation, followsTheShortestArcOrTurnsAboutThePinnedAxis)
{
    const Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
    // Z onto X without a pin: a quarter turn about Y.
    const Eigen::Matrix3d zToX = pointingRotation(identity, 2, 3, Eigen::Vector3d::UnitX()) * identity;
    EXPECT_TRUE(zToX.isApprox(helpersColumns({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), 1e-12));
    // Then X along world Y with Z pinned: a turn about the pinned Z column.
    const Eigen::Matrix3d turned = pointingRotation(zToX, 0, 2, Eigen::Vector3d::UnitY()) * zToX;
    // The pinned Z column is world X. A quarter turn about it takes the X column from (0, 0, -1)
    // to (0, 1, 0) and the Y column from (0, 1, 0) to (0, 0, 1).
    EXPECT_TRUE(turned.isApprox(helpersColumns({0, 1, 0}, {0, 0, 1}, {1, 0, 0}), 1e-12));

    // Already pointing: nothing turns; opposite: a half turn about a perpendicular axis.
    EXPECT_TRUE(pointingRotation(identity, 0, 3, Eigen::Vector3d::UnitX()).isApprox(identity, 1e-12));
    // Any axis perpendicular to X gives a valid half turn, so only the image of X is compared, not
    // the whole matrix.
    const Eigen::Matrix3d half = pointingRotation(identity, 0, 3, -Eigen::Vector3d::UnitX());
    EXPECT_TRUE((half * Eigen::Vector3d::UnitX()).isApprox(-Eigen::Vector3d::UnitX(), 1e-9));
    // Negating all axes would also send X to -X, but with determinant -1; this admits proper
    // rotations only.
    EXPECT_NEAR(half.determinant(), 1.0, 1e-9);
    // A zero direction changes nothing.
    EXPECT_TRUE(pointingRotation(identity, 1, 3, Eigen::Vector3d::Zero()).isApprox(identity, 1e-12));
    // A pinned axis along the target direction gives way to the shortest arc, which moves it.
    const Eigen::Matrix3d pinnedAlong = pointingRotation(identity, 0, 2, Eigen::Vector3d::UnitZ());
    EXPECT_TRUE((pinnedAlong * Eigen::Vector3d::UnitX()).isApprox(Eigen::Vector3d::UnitZ(), 1e-12));
    // The pointed axis is the pinned one: shortest arc as well.
    EXPECT_TRUE(pointingRotation(identity, 0, 0, Eigen::Vector3d::UnitY())
                    .isApprox(pointingRotation(identity, 0, 3, Eigen::Vector3d::UnitY()), 1e-12));
}

// Members are destroyed in reverse order, so the toolbar goes before the document it was given.
class HelpersToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rw::test::qtApplication();
        document = vt::pandaDocument();
        world = document->project()->world();
        toolbar.setDocument(document.get());
    }

    // Runs several rounds because handled events can post new ones. Deferred deletions are sent
    // explicitly, since no event loop is running that would carry them out.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The application comes first: the widgets below need it.
    QApplication& application = rw::test::qtApplication();
    std::unique_ptr<Document> document;
    // Owned by the document's project, so it dangles once `document` is reset.
    urdf::World* world = nullptr;
    HelpersToolbar toolbar;
};

TEST_F(HelpersToolbarTest, pointPickPinsTheAxisAndRestoresTheSelection)
{
    // A body at the origin and a target body at (1, 0, 0), both on the root link.
    auto* root = vt::findNamed<urdf::Link>(world, "panda_link0");
    auto* element = root->childrenOfType<urdf::Body>().front();
    auto* target = root->childrenOfType<urdf::Body>().back();
    ASSERT_NE(element, target);
    document->setBodyTransform(element, Eigen::Isometry3d::Identity());
    // Puts the target exactly along world X from the element, so the expected rotation is the
    // unpinned Z onto X case above.
    document->setBodyTransform(target, Eigen::Isometry3d(Eigen::Translation3d(1, 0, 0)));
    document->viewState().setSelection({element});

    QSignalSpy picked(&toolbar, &HelpersToolbar::transformPicked);
    toolbar.pointAction(HelpersToolbar::Z)->trigger();
    EXPECT_TRUE(toolbar.isPickPending());
    document->viewState().setSelection({target});
    settle();
    ASSERT_EQ(picked.size(), 1);
    const auto pose = picked[0][0].value<Eigen::Isometry3d>();
    // Pointing turns the element in place: the position stays its own and is not taken from the
    // target.
    EXPECT_TRUE(pose.translation().isZero(1e-12));
    EXPECT_TRUE(pose.linear().isApprox(helpersColumns({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), 1e-12));
    EXPECT_EQ(toolbar.pinnedAxis(), HelpersToolbar::Z);
    EXPECT_EQ(document->viewState().currentElement(), element);
    EXPECT_FALSE(toolbar.isPickPending());

    // "Global Y" on X turns about the pinned Z.
    toolbar.globalMenu(HelpersToolbar::X)->actions().at(1)->trigger();
    // Checked without settling: a global direction needs no target, so the signal arrives during
    // the trigger.
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(toolbar.pinnedAxis(), HelpersToolbar::X);

    // The pinned axis' own action unpins and starts nothing.
    toolbar.pointAction(HelpersToolbar::X)->trigger();
    EXPECT_EQ(toolbar.pinnedAxis(), HelpersToolbar::None);
    EXPECT_FALSE(toolbar.isPickPending());
}

TEST_F(HelpersToolbarTest, aSecondTriggerOnlyCancelsAndAClearedSelectionGivesNothing)
{
    auto* link3 = vt::findNamed<urdf::Link>(world, "panda_link3");
    document->viewState().setSelection({link3});
    QSignalSpy picked(&toolbar, &HelpersToolbar::transformPicked);

    toolbar.pickTransformAction()->trigger();
    ASSERT_TRUE(toolbar.isPickPending());
    toolbar.pickTransformAction()->trigger();
    settle();
    EXPECT_FALSE(toolbar.isPickPending());
    EXPECT_EQ(picked.size(), 0);
    EXPECT_EQ(document->viewState().currentElement(), link3);

    toolbar.pickTransformAction()->trigger();
    document->viewState().setSelection({});
    settle();
    EXPECT_EQ(picked.size(), 0);
    // Clearing the selection ends the pick without a pose, and the element selected before it
    // comes back.
    EXPECT_EQ(document->viewState().currentElement(), link3);
}

TEST_F(HelpersToolbarTest, pickTransformGivesTheJointFrameWhateverItsValue)
{
    auto* joint4 = vt::findNamed<urdf::Joint>(world, "panda_joint4");
    rm::State state = document->state();
    // Moves the joint away from zero, so that a pose including its rotation would differ from the
    // expected one.
    state.setJointPositions(joint4->modelJoint(), Eigen::VectorXd::Constant(1, -1.0));
    document->setState(state);
    QSignalSpy picked(&toolbar, &HelpersToolbar::transformPicked);
    toolbar.pickTransformAction()->trigger();
    document->viewState().setSelection({joint4});
    settle();
    ASSERT_EQ(picked.size(), 1);
    // The joint frame is the parent link's pose times the fixed origin; the joint's own position
    // does not enter.
    const Eigen::Isometry3d expected = joint4->parentLink()->transform(document->state()) * joint4->origin();
    EXPECT_TRUE(picked[0][0].value<Eigen::Isometry3d>().isApprox(expected, 1e-12));
}

TEST_F(HelpersToolbarTest, aPendingPickEndsQuietlyWhenTheDocumentGoes)
{
    auto* link3 = vt::findNamed<urdf::Link>(world, "panda_link3");
    document->viewState().setSelection({link3});
    QSignalSpy picked(&toolbar, &HelpersToolbar::transformPicked);
    toolbar.pointAction(HelpersToolbar::Y)->trigger();
    ASSERT_TRUE(toolbar.isPickPending());
    // The toolbar lets go of the document before it is destroyed; settling afterwards delivers
    // whatever the cancelled pick left queued.
    toolbar.setDocument(nullptr);
    document.reset();
    settle();
    EXPECT_FALSE(toolbar.isPickPending());
    EXPECT_EQ(picked.size(), 0);
    EXPECT_FALSE(toolbar.pickTransformAction()->isEnabled());
}

TEST_F(HelpersToolbarTest, globalPosesOfMeasurementsAndOtherKinds)
{
    auto* link3 = vt::findNamed<urdf::Link>(world, "panda_link3");
    auto* joint2 = vt::findNamed<urdf::Joint>(world, "panda_joint2");
    auto* calibration = link3->addChild(std::make_unique<urdf::Calibration>("calibration"));
    auto* measurement = calibration->addChild(std::make_unique<urdf::Measurement>("m"));
    measurement->pose = Eigen::Translation3d(1, 2, 3) * Eigen::Isometry3d::Identity();
    // The measurement carries its own value for joint 2, which replaces the one in the factory's
    // state; the expected pose is built from a state copy with the same 0.5.
    measurement->jointValues[urdf::ref::Typed<const urdf::Joint*>(joint2)] = 0.5;

    GlobalTransformFactory factory(document->state());
    rm::State measured = document->state();
    measured.setJointPositions(joint2->modelJoint(), Eigen::VectorXd::Constant(1, 0.5));
    EXPECT_TRUE(factory.transformOf(*measurement).isApprox(link3->transform(measured) * measurement->pose, 1e-12));
    EXPECT_TRUE(factory.transformOf(*world).isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_TRUE(factory.transformOf(*calibration).isApprox(Eigen::Isometry3d::Identity()));

    // Without a link holding it the measurement sits at the identity.
    urdf::Calibration loose("loose");
    auto* lone = loose.addChild(std::make_unique<urdf::Measurement>("lone"));
    // The nonzero offset shows that the pose itself is ignored here, not merely that it happens to
    // be the identity.
    lone->pose = Eigen::Translation3d(4, 5, 6) * Eigen::Isometry3d::Identity();
    EXPECT_TRUE(factory.transformOf(*lone).isApprox(Eigen::Isometry3d::Identity()));
}

} // namespace
} // namespace editor
