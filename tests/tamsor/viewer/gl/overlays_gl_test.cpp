/*
 * Checks the overlays and helpers that work on top of a live view: markers that follow the cursor,
 * the progress pie, object animations, displayed-object holders and the VR start. Input arrives as
 * real cursor moves or synthetic mouse events, and results are read from marker offsets, signal
 * counts, the context's displayed objects and local transformations. Animations advance only while
 * the event loop runs, so those tests wait on signals or poll with qWait(). Both suite names stand
 * for the same fixture; the first groups the checks that depend on the device pixel ratio.
 */
#include "manipulation_fixture.h"

#include "log/log.h"
#include "occ/displayed_object.h"
#include "viewer/overlay/cursor_overlays.h"
#include "viewer/overlay/viewport_animation.h"

#include <Graphic3d_TransformPers.hxx>

#include <QCursor>
#include <QElapsedTimer>

#include <cmath>
#include <utility>
#include <vector>

namespace tamsor::test {
namespace {

// These run at whatever device pixel ratio the screen has; ctest runs them again at 1.5 and 2.
using ScaledViewGl = LargeViewFixture;

// Returns the pixel offset from the corner the marker is anchored to. The marker must already have
// a transform persistence, as it is dereferenced unchecked.
Graphic3d_Vec2i offsetOf(const opencascade::handle<AIS_InteractiveObject>& marker)
{
    return marker->TransformPersistence()->Offset2d();
}

TEST_F(ScaledViewGl, overlaysFollowTheCursorInDevicePixels)
{
    const double ratio = view->devicePixelRatioF();
    RightClickCanceller canceller(view.get());
    ViewportProgressBar progress(view.get());
    // The product is truncated: 32 at ratio 1, 48 at 1.5 and 64 at 2.
    EXPECT_EQ(canceller.markerSize(), int(ratio * 32));
    EXPECT_EQ(progress.markerSize(), int(ratio * 32));
    EXPECT_EQ(canceller.marker()->ZLayer(), Graphic3d_ZLayerId_TopOSD);
    EXPECT_EQ(canceller.marker()->TransformPersistence()->Corner2d(), Aspect_TOTP_LEFT_LOWER);

    // At ratio 1 the cursor goes to device pixel (100, 40); elsewhere to a logical point that is a
    // whole device pixel at 1.5 and 2 as well.
    const QPoint logical = ratio == 1.0 ? QPoint(100, 40) : QPoint(60, 20);
    // The point (60, 20) becomes (90, 30) at ratio 1.5 and (120, 40) at 2, so rounding loses
    // nothing.
    const QPoint device(int(std::round(logical.x() * ratio)), int(std::round(logical.y() * ratio)));
    // Moves the real cursor, since the view's cursorPosition() is compared with it below. A
    // synthetic event alone would not move it.
    QCursor::setPos(view->mapToGlobal(logical));
    QTest::qWait(20);
    if (view->cursorPosition() != device)
        GTEST_SKIP() << "the X server did not move the cursor";
    sendMouse(QEvent::MouseMove, logical, Qt::NoButton, Qt::NoButton);
    const int height = int(std::round(kLargeHeight * ratio));
    const int half = canceller.markerSize() / 2;
    // Qt counts y from the top, while the offset counts from the lower left corner, hence height
    // minus y. The canceller is also shifted by half its size: at ratio 1 that gives 100 - 16 = 84
    // and 600 + 16 - 40 = 576. The pie takes the cursor position without a shift.
    EXPECT_EQ(offsetOf(canceller.marker()), Graphic3d_Vec2i(device.x() - half, height + half - device.y()));
    EXPECT_EQ(offsetOf(progress.marker()), Graphic3d_Vec2i(device.x(), height - device.y()));
    if (ratio == 1.0) {
        EXPECT_EQ(offsetOf(canceller.marker()), Graphic3d_Vec2i(84, 576));
        EXPECT_EQ(offsetOf(progress.marker()), Graphic3d_Vec2i(100, 560));
    }
    // A rebuilt pie stays where the cursor put it.
    progress.setValue(30);
    EXPECT_EQ(offsetOf(progress.marker()), Graphic3d_Vec2i(device.x(), height - device.y()));
}

TEST_F(ScaledViewGl, screenChangeSizesTheViewCubeAndKeepsItsFont)
{
    const double ratio = view->devicePixelRatioF();
    view->screenChanged(view->screen());
    EXPECT_DOUBLE_EQ(view->viewCube()->Size(), std::round(50 * ratio));
    // Unlike the cube's size, the text height does not grow with the ratio.
    EXPECT_DOUBLE_EQ(view->viewCube()->FontHeight(), 12.0);
    if (ratio == 1.5) {
        EXPECT_DOUBLE_EQ(view->viewCube()->Size(), 75.0);
    }
}

using OverlaysGl = LargeViewFixture;

TEST_F(OverlaysGl, theCancellerReportsRightClicksOnlyWhileEnabled)
{
    RightClickCanceller canceller(view.get());
    // The spy's count runs on through the whole test, so an unchanged number after a click means
    // the click was not reported.
    QSignalSpy triggered(&canceller, &RightClickCanceller::triggered);
    click(QPoint(200, 200), Qt::RightButton);
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_FALSE(view->context()->IsDisplayed(canceller.marker()));

    canceller.enable();
    EXPECT_TRUE(view->context()->IsDisplayed(canceller.marker()));
    click(QPoint(200, 200), Qt::RightButton);
    EXPECT_EQ(triggered.count(), 1);
    // A left click must not trigger even while the canceller is enabled.
    click(QPoint(200, 200), Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);

    canceller.disable();
    click(QPoint(200, 200), Qt::RightButton);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_FALSE(view->context()->IsDisplayed(canceller.marker()));
}

TEST_F(OverlaysGl, thePieShowsTheFractionOfTheRange)
{
    ViewportProgressBar progress(view.get());
    QSignalSpy valueChanged(&progress, &ViewportProgressBar::valueChanged);
    const int s = progress.markerSize();
    // Fetches the picture on each call, because a new value redraws it. The alpha limit keeps
    // translucent pixels from passing as filled.
    const auto green = [&](int x, int y) {
        const QColor c = progress.picture().pixelColor(x, y);
        return c.green() > 200 && c.red() < 60 && c.alpha() > 200;
    };
    // For a marker of 32 pixels these points are (24, 18) and (8, 18), one in each half. Half a
    // pie covers only the right one, a full pie both.
    const QPoint right(s * 3 / 4, s / 2 + 2);
    const QPoint left(s / 4, s / 2 + 2);
    EXPECT_FALSE(green(right.x(), right.y()));
    EXPECT_FALSE(green(left.x(), left.y()));
    // Even at the start, with nothing filled, the pie leaves a visible trace at its centre.
    EXPECT_GT(progress.picture().pixelColor(s / 2, s / 2).alpha(), 0);

    progress.setValue(50);
    EXPECT_EQ(valueChanged.count(), 1);
    EXPECT_EQ(valueChanged.front().front().toInt(), 50);
    EXPECT_TRUE(green(right.x(), right.y()));
    EXPECT_FALSE(green(left.x(), left.y()));

    // A value above the range shows as a full pie.
    progress.setValue(150);
    EXPECT_TRUE(green(right.x(), right.y()));
    EXPECT_TRUE(green(left.x(), left.y()));

    progress.setRange(0, 10);
    // Setting 150 and then narrowing the range have together added just one signal to the first.
    EXPECT_EQ(valueChanged.count(), 2);
    // In the new range 5 is half, so the picture must match the one 50 gave before.
    progress.setValue(5);
    EXPECT_TRUE(green(right.x(), right.y()));
    EXPECT_FALSE(green(left.x(), left.y()));
    EXPECT_TRUE(view->context()->IsDisplayed(progress.marker()));
}

TEST_F(OverlaysGl, theAnimationReachesTheEndOnceAndPlayRestartsFromTheStart)
{
    opencascade::handle<AIS_Shape> box = addLowBox();
    const Eigen::Isometry3d start(Eigen::Translation3d(0, 0, 0));
    // The rotation applies first and the shift second, so the translation's x is exactly 300 at
    // the end and can serve as a measure of progress.
    const Eigen::Isometry3d end = Eigen::Translation3d(300, 0, 0) * Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ());
    ViewportAnimation animation(view.get(), box, start, end);
    QSignalSpy finished(&animation, &ViewportAnimation::finished);

    // Ten seconds is longer than the five the loop below may wait, so the pause falls before the
    // end.
    animation.play(10.0);
    // Wait for the first step, not a fixed time: a software renderer under load can be slow to
    // come back to the event loop.
    QElapsedTimer clock;
    clock.start();
    while (fromTrsf(box->LocalTransformation()).translation().x() == 0.0 && clock.elapsed() < 5000)
        QTest::qWait(10);
    animation.pause();
    const double paused = fromTrsf(box->LocalTransformation()).translation().x();
    EXPECT_GT(paused, 0.0);
    EXPECT_LT(paused, 300.0);
    // Keeps the event loop running, so a step still pending after pause() would show up as a
    // changed position.
    QTest::qWait(60);
    EXPECT_DOUBLE_EQ(fromTrsf(box->LocalTransformation()).translation().x(), paused);

    animation.play(0.3);
    // Playing again starts from the start pose.
    EXPECT_LT(fromTrsf(box->LocalTransformation()).translation().x(), paused);
    // The wait runs the event loop until the signal comes. The extra 50 ms after it would reveal a
    // second one.
    ASSERT_TRUE(finished.wait(3000));
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(fromTrsf(box->LocalTransformation()).isApprox(end, 1e-9));
    EXPECT_FALSE(animation.isRunning());
}

TEST_F(OverlaysGl, anAnimationStartedByAnimateDeletesItself)
{
    opencascade::handle<AIS_Shape> box = addLowBox();
    // The pointer is valid only until the animation deletes itself, so it is not used after the
    // wait. The spy must be attached before the event loop runs again.
    ViewportAnimation* animation = ViewportAnimation::animate(0.1, view.get(), box, Eigen::Isometry3d::Identity(),
                                                              Eigen::Isometry3d(Eigen::Translation3d(0, 50, 0)));
    QSignalSpy destroyed(animation, &QObject::destroyed);
    ASSERT_TRUE(destroyed.wait(3000));
    // The end pose outlives the animation, because it is stored in the box.
    EXPECT_NEAR(fromTrsf(box->LocalTransformation()).translation().y(), 50, 1e-9);
}

TEST_F(OverlaysGl, aDisplayedObjectIsRemovedOnceAcrossMoves)
{
    opencascade::handle<AIS_Shape> box = new AIS_Shape(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 10, 10, 10).Shape());
    std::vector<DisplayedObject> holders;
    {
        DisplayedObject first(view->context(), box, AIS_Shaded, 0, true);
        EXPECT_TRUE(view->context()->IsDisplayed(box));
        holders.push_back(std::move(first));
        // A moved-from holder gives up its object, which is why its destruction at the end of the
        // block leaves the box displayed.
        EXPECT_TRUE(first.object().IsNull());
    }
    // The moved-from holder is gone and removed nothing.
    EXPECT_TRUE(view->context()->IsDisplayed(box));
    // Growing the vector relocates the holders already in it, so the first one is moved again,
    // possibly several times, and must not remove its box on the way.
    for (int i = 0; i < 10; ++i) {
        holders.emplace_back(view->context(), new AIS_Shape(BRepPrimAPI_MakeBox(5, 5, 5).Shape()), 0, -1, true);
    }
    EXPECT_TRUE(view->context()->IsDisplayed(box));
    EXPECT_EQ(holders.front().object(), box);
    holders.front().setVisible(false);
    EXPECT_FALSE(view->context()->IsDisplayed(box));
    holders.front().setVisible(true);
    EXPECT_TRUE(view->context()->IsDisplayed(box));
    // Destroying the holders is what removes their objects: the box and the ten unnamed shapes, so
    // the context's list ends up empty.
    holders.clear();
    EXPECT_FALSE(view->context()->IsDisplayed(box));
    AIS_ListOfInteractive shown;
    view->context()->DisplayedObjects(shown);
    EXPECT_EQ(shown.Size(), 0);

    // Created invisible, the holder takes the object without displaying it.
    DisplayedObject hidden(view->context(), box, AIS_Shaded, 0, false);
    EXPECT_FALSE(view->context()->IsDisplayed(box));
}

TEST_F(OverlaysGl, startingVrLogsOnceAndLeavesTheViewAsItWas)
{
    // These are copies taken beforehand, so the comparison after the failed start does not read
    // the changed state twice.
    const Graphic3d_StereoMode stereo = view->view()->RenderingParams().StereoMode;
    const Graphic3d_Camera::Projection projection = view->view()->Camera()->ProjectionType();
    const gp_Pnt eye = view->view()->Camera()->Eye();
    std::vector<std::string> messages;
    // The handler writes into messages, which is declared first and therefore outlives it.
    ScopedLogHandler handler([&](severity, const std::string& message) { messages.push_back(message); });
    view->startVR();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "VR is not available on this system"), 1);
    EXPECT_FALSE(view->isVRActive());
    EXPECT_EQ(view->view()->RenderingParams().StereoMode, stereo);
    EXPECT_EQ(view->view()->Camera()->ProjectionType(), projection);
    EXPECT_TRUE(view->view()->Camera()->Eye().IsEqual(eye, 1e-9));
    // Stopping without a running session must be harmless: it logs no second message and leaves VR
    // inactive.
    view->stopVR();
    EXPECT_FALSE(view->isVRActive());
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "VR is not available on this system"), 1);
}

} // namespace
} // namespace tamsor::test
