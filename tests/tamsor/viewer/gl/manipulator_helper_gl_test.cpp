/*
 * Drags the real manipulator with mouse events and checks the poses that the helper hands to a
 * recording manipulation. A test usually sets the snap, handle or global choice, calls
 * manipulate() to attach the shared box, drags along an arrow or ring, and then reads the recorded
 * calls and pose. Other tests type poses, change frames, replace the manipulation or start a view
 * of their own to check the handle mask. Mouse positions come from projecting world points, so the
 * camera must be settled before a drag is worked out.
 */
#include "manipulation_fixture.h"

#include "viewer/manipulator/manipulator_helper.h"

#include <cmath>

namespace tamsor::test {
namespace {

class ManipulatorHelperGl : public LargeViewFixture
{
protected:
    void SetUp() override
    {
        LargeViewFixture::SetUp();
        if (IsSkipped())
            return;
        helper = new ManipulatorHelper(view.get());
        // Looking down Z the XZ plane handle lies over the X arrow: arrows only.
        helper->setHandles(2);
        // The box must be displayed before fitAll(), which sizes the view by what is shown.
        // Halving the scale afterwards doubles the visible span.
        box = addLowBox();
        view->fitAll();
        // Room for drags of a few hundred millimetres on either side.
        view->view()->SetScale(view->view()->Scale() * 0.5);
        settle();
    }

    // The helper deletes the manipulation it held before, so a pointer from an earlier call must
    // not be used after this one. The box is put back at the given pose, which lets the cases of a
    // loop start from the same place.
    RecordingManipulation* manipulate(const Eigen::Isometry3d& pose = Eigen::Isometry3d::Identity(),
                                      std::vector<std::string> frames = {"Transform"})
    {
        auto* manipulation = new RecordingManipulation(box, pose, std::move(frames));
        helper->setManipulation(manipulation);
        settle();
        return manipulation;
    }

    // Screen pixels per millimetre along a world direction from a point.
    QPointF screenStep(const Eigen::Vector3d& at, const Eigen::Vector3d& direction, double millimetres) const
    {
        // The result is the offset in logical pixels for the whole distance, not a rate. Its y is
        // negative for a direction that goes up the screen.
        return project(at + direction * millimetres) - project(at);
    }

    // Drags the translation arrow of a world axis (of a manipulator on `at`) by about `millimetres`.
    void dragArrow(const Eigen::Vector3d& at, const Eigen::Vector3d& axis, double millimetres)
    {
        // The arrow is drawn at a fixed pixel size: grab it 60 pixels out from the centre.
        const QPointF centre = project(at);
        // Projection gives whole device pixels, so the direction is measured over 100 mm to keep
        // the rounding small. An axis pointing along the view would project to zero length and
        // cannot be used here.
        QPointF unit = screenStep(at, axis, 100.0);
        unit /= std::hypot(unit.x(), unit.y());
        const QPointF grab = centre + unit * 60.0;
        // The grab point and the target are shifted by the same 60 pixels, so the offset from the
        // centre drops out and the cursor travels just the projected distance.
        drag(grab, grab + screenStep(at, axis, millimetres));
    }

    ManipulatorHelper* helper = nullptr;
    opencascade::handle<AIS_Shape> box;
};

TEST_F(ManipulatorHelperGl, snappedArrowDragsMoveTheObjectByWholeSteps)
{
    struct Case
    {
        double drag;
        double expected;
    };
    // Whole pixels cannot hit 150 exactly; the halves are in the snap motion's own table.
    const Case cases[] = {{149, 100}, {153, 200}, {-153, -200}, {40, 0}};
    // Steps of 100 are rounded to the nearest: 149 is 1.49 steps and gives 100, 153 is 1.53 steps
    // and gives 200, and 40 gives no movement at all.
    helper->setSnapSettings(SnapSettings{true, 100.0, M_PI / 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag);
        RecordingManipulation* manipulation = manipulate();
        dragArrow(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), c.drag);
        // Also guards back() below, which must not be called on an empty list. Even the drag of 40
        // that ends at 0 has to report a commit.
        ASSERT_FALSE(manipulation->calls.empty());
        EXPECT_EQ(manipulation->calls.back().name, "commit");
        const Eigen::Vector3d moved = manipulation->pose.translation();
        EXPECT_NEAR(moved.x(), c.expected, 1e-6);
        EXPECT_NEAR(moved.y(), 0.0, 1e-6);
        EXPECT_NEAR(moved.z(), 0.0, 1e-6);
        // The recording commit does not move the box, so this holds when the last preview had the
        // same pose as the commit.
        EXPECT_TRUE(fromTrsf(box->LocalTransformation()).isApprox(manipulation->pose, 1e-9));
    }
}

TEST_F(ManipulatorHelperGl, unsnappedDragFollowsTheCursorAndPreviewsBeforeItCommits)
{
    RecordingManipulation* manipulation = manipulate();
    // Created after manipulate(), so signals from attaching are not counted.
    QSignalSpy changed(helper, &ManipulatorHelper::transformChanged);
    dragArrow(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), 140);
    const std::vector<std::string> names = manipulation->names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), "preview");
    EXPECT_EQ(names.back(), "commit");
    EXPECT_EQ(std::count(names.begin(), names.end(), "commit"), 1);
    // The drag starts and ends on whole pixels, so an unsnapped distance matches only roughly.
    EXPECT_NEAR(manipulation->pose.translation().x(), 140, 5);
    // The previews during the drag do not emit; the whole drag counts as one change.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ManipulatorHelperGl, globalChoiceSnapsAlongWorldAxesAndLocalAlongTheObjects)
{
    const Eigen::Isometry3d turned(Eigen::AngleAxisd(M_PI / 6, Eigen::Vector3d::UnitZ()));
    helper->setSnapSettings(SnapSettings{true, 100.0, M_PI / 4});
    for (bool global : {true, false}) {
        SCOPED_TRACE(global);
        helper->setGlobal(global);
        RecordingManipulation* manipulation = manipulate(turned);
        // The object is turned by 30 degrees, so its own X axis is about (0.866, 0.5, 0). A drag
        // of 130 snaps to 100 along the chosen axis: (100, 0, 0) globally and about (86.6, 50, 0)
        // locally.
        const Eigen::Vector3d axis = global ? Eigen::Vector3d::UnitX() : Eigen::Vector3d(turned.linear().col(0));
        const gp_Dir shownX = helper->manipulator()->Position().XDirection();
        // Checked before the drag: the displayed arrow must already lie along the axis that
        // dragArrow() is about to grab.
        EXPECT_NEAR(shownX.X(), axis.x(), 1e-9);
        EXPECT_NEAR(shownX.Y(), axis.y(), 1e-9);
        dragArrow(Eigen::Vector3d::Zero(), axis, 130);
        EXPECT_TRUE(manipulation->pose.translation().isApprox(axis * 100.0, 1e-6))
            << manipulation->pose.translation().transpose();
        // Moving along an arrow must leave the object's rotation alone.
        EXPECT_TRUE(manipulation->pose.linear().isApprox(turned.linear(), 1e-9));
    }
}

TEST_F(ManipulatorHelperGl, snappedRingDragsTurnByWholeAngles)
{
    struct Case
    {
        double degrees;
        double expected;
    };
    // The snap angle is 45 degrees, so the halfway point is 67.5: 50 falls back to 45 and 68 goes
    // on to 90.
    const Case cases[] = {{50, 45}, {68, 90}};
    helper->setSnapSettings(SnapSettings{true, 100.0, M_PI / 4});
    // Leaves the rings alone on show, so no arrow competes for the grab.
    helper->setHandles(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        RecordingManipulation* manipulation = manipulate();
        // Grab the Z ring where it crosses the X axis and go round it.
        const QPointF centre = project(Eigen::Vector3d::Zero());
        QPointF ring = project(Eigen::Vector3d::UnitX() * 100.0) - centre;
        ring /= std::hypot(ring.x(), ring.y());
        const double radius = 97.0; // the ring lies between 95 and 100 pixels out
        // For a ring direction of (1, 0), 90 degrees gives (0, -1), which is straight up on the
        // screen.
        const auto onRing = [&](double degrees) {
            const double a = degrees * M_PI / 180.0;
            // Screen y grows downwards: a positive turn about Z goes up the screen.
            return centre
                   + QPointF(std::cos(a) * ring.x() + std::sin(a) * ring.y(),
                             std::cos(a) * ring.y() - std::sin(a) * ring.x())
                         * radius;
        };
        sendMouse(QEvent::MouseMove, onRing(0).toPoint(), Qt::NoButton, Qt::NoButton);
        settle();
        sendMouse(QEvent::MouseButtonPress, onRing(0).toPoint(), Qt::LeftButton, Qt::LeftButton);
        settle();
        // The cursor has to follow the arc, which the straight drag() cannot do. For 50 degrees
        // the six moves are about 8.3 degrees apart.
        for (int i = 1; i <= 6; ++i) {
            sendMouse(QEvent::MouseMove, onRing(c.degrees * i / 6).toPoint(), Qt::NoButton, Qt::LeftButton);
            settle();
        }
        sendMouse(QEvent::MouseButtonRelease, onRing(c.degrees).toPoint(), Qt::LeftButton, Qt::NoButton);
        settle();
        const Eigen::AngleAxisd turned(manipulation->pose.linear());
        // The same rotation can be written with angle and axis both negated, so magnitudes are
        // compared.
        EXPECT_NEAR(std::abs(turned.angle()) * 180.0 / M_PI, c.expected, 1e-6);
        EXPECT_NEAR(std::abs(turned.axis().z()), 1.0, 1e-6);
        EXPECT_NEAR(manipulation->pose.translation().norm(), 0.0, 1e-6);
    }
}

TEST_F(ManipulatorHelperGl, withoutAManipulationDragsChangeNothingAndEmitNothing)
{
    QSignalSpy changed(helper, &ManipulatorHelper::transformChanged);
    const gp_Trsf before = box->LocalTransformation();
    dragArrow(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), 140);
    // Emitting the view's signals by hand reaches the helper's handling of them even if the mouse
    // drag above grabbed nothing.
    emit view->dragMoved(nullptr);
    emit view->dragFinished(nullptr);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(fromTrsf(box->LocalTransformation()).isApprox(fromTrsf(before)));
    EXPECT_TRUE(helper->transform().isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_EQ(helper->frame(), 0);
}

TEST_F(ManipulatorHelperGl, typedPosesGoThroughPreviewAndCommitOrApplyByTheFrameChoice)
{
    const Eigen::Isometry3d typed = Eigen::Translation3d(0, 0, 50) * Eigen::Isometry3d::Identity();
    helper->setGlobal(true);
    // The choice between preview with commit and a single apply depends on the global setting,
    // which is changed below without attaching a new manipulation.
    RecordingManipulation* manipulation = manipulate();
    helper->setTransform(typed);
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));

    helper->setGlobal(false);
    manipulation->calls.clear();
    helper->setTransform(typed);
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"apply"}));
}

TEST_F(ManipulatorHelperGl, aPoseTypedDuringTheHelpersOwnCommitIsDropped)
{
    RecordingManipulation* manipulation = manipulate();
    // A commit that makes the editor refresh its panel, which types the pose back.
    manipulation->onCommit = [&] { helper->setTransform(Eigen::Isometry3d(Eigen::Translation3d(9, 9, 9))); };
    dragArrow(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX(), 140);
    const std::vector<std::string> names = manipulation->names();
    // A pose that got through would add a second commit under the global choice or an apply under
    // the local one, so both are counted. Under the global choice it would also call onCommit
    // again from inside itself.
    EXPECT_EQ(std::count(names.begin(), names.end(), "commit"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "apply"), 0);
}

TEST_F(ManipulatorHelperGl, theRequestedFrameIsClampedAndKeptForTheNextManipulation)
{
    RecordingManipulation* manipulation = manipulate(Eigen::Isometry3d::Identity(), {"Transform", "Origin"});
    helper->setFrame(5);
    // Two frames allow the indices 0 and 1, so 5 is cut to 1 for this manipulation while the
    // request itself stays 5.
    EXPECT_EQ(manipulation->frame, 1);
    EXPECT_EQ(helper->frame(), 1);
    EXPECT_EQ(helper->requestedFrame(), 5);

    RecordingManipulation* next = manipulate(Eigen::Isometry3d::Identity(), {"A", "B", "C", "D", "E", "F", "G"});
    // With seven frames the kept request of 5 is valid and is used as it is.
    EXPECT_EQ(next->frame, 5);
}

TEST_F(ManipulatorHelperGl, replacingOrDetachingDeletesTheManipulationOnce)
{
    // The flags live outside the manipulations because these are gone when the result is read.
    bool firstGone = false;
    bool secondGone = false;
    RecordingManipulation* first = manipulate();
    first->destroyed = &firstGone;
    RecordingManipulation* second = manipulate();
    EXPECT_TRUE(firstGone);
    second->destroyed = &secondGone;
    // Created after both manipulations were set, so the one signal expected below is the one from
    // detach().
    QSignalSpy changed(helper, &ManipulatorHelper::transformChanged);
    helper->detach();
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(helper->manipulation(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(helper->manipulator()->IsAttached());
}

// The mask is applied to a fresh helper's manipulator when its view is initialised.
TEST(ManipulatorHelperMask, zeroHidesEveryPartAndTheMaskIsAppliedOnInitialisation)
{
    // This test uses no fixture, so it repeats the platform check and the wait for the view's
    // start itself.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    OpenCascadeView view;
    view.resize(200, 150);
    auto* helper = new ManipulatorHelper(&view);
    helper->setHandles(0);
    const AIS_ManipulatorMode modes[] = {AIS_MM_Rotation, AIS_MM_Translation, AIS_MM_TranslationPlane, AIS_MM_Scaling};
    // Three axes and four modes make twelve parts, and a mask of 0 has to switch off each of them
    // before the view has even been shown.
    for (int axis = 0; axis < 3; ++axis)
        for (AIS_ManipulatorMode mode : modes)
            EXPECT_FALSE(helper->manipulator()->hasPart(axis, mode));

    helper->setHandles(2);
    // Parts switched behind the helper's back come back to its mask when the view starts.
    helper->manipulator()->SetPart(AIS_MM_Rotation, true);
    QSignalSpy initialised(&view, &OpenCascadeView::initialised);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    if (initialised.isEmpty()) {
        ASSERT_TRUE(initialised.wait(5000));
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_TRUE(helper->manipulator()->hasPart(axis, AIS_MM_Translation));
        EXPECT_FALSE(helper->manipulator()->hasPart(axis, AIS_MM_Rotation));
    }
    EXPECT_TRUE(view.context()->IsDisplayed(helper->proxy()));
}

} // namespace
} // namespace tamsor::test
