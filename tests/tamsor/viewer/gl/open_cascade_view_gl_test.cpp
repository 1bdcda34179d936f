/*
 * Drives a live OpenCascadeView and judges it by what comes out: pixels, rendering parameters,
 * framebuffer memory and repaint counts. Most tests put shapes into the view's context, request a
 * repaint with invalidate(), let it happen with settle(), and then read an image back through
 * render() or grabFramebuffer(). Context calls here pass false for their viewer update, so nothing
 * changes on screen until that repaint. The two suites without the fixture build their own
 * widgets, because they look at a view before initialisation and at views moving between windows.
 */
#include "view_fixture.h"

#include "viewer/presentation/body_presentation.h"

#include "rm/geometry/mesh.h"

#include <AIS_Manipulator.hxx>
#include <Graphic3d_FrameStats.hxx>
#include <OpenGl_Context.hxx>
#include <OpenGl_FrameStats.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Graphic3d_TransformPers.hxx>

#include <QDockWidget>
#include <QMainWindow>
#include <QOpenGLContext>
#include <QScreen>

#include <functional>

namespace tamsor::test {
namespace {

using OpenCascadeViewGl = ViewFixture;

// Counts by calling the predicate once per pixel, so an empty image gives 0. The predicate must
// hold a callable, since an empty std::function throws when called.
int countPixels(const QImage& image, const std::function<bool(const QColor&)>& predicate)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += predicate(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

TEST_F(OpenCascadeViewGl, redBoxInFrontShowsRedInTheMiddleAndBackgroundAtTheCorners)
{
    showRedCube();
    const QImage image = render();
    // Stops the test on a wrong size, because all coordinates below are computed from kWidth and
    // kHeight and would otherwise miss the image.
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    EXPECT_TRUE(isRed(image.pixelColor(kWidth / 2, kHeight / 2)))
        << image.pixelColor(kWidth / 2, kHeight / 2).name().toStdString();
    const QColor black(0, 0, 0);
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(kWidth - 1, 0), QPoint(0, kHeight - 1), QPoint(kWidth - 1, kHeight - 1)})
        EXPECT_TRUE(isBackground(image.pixelColor(corner), black)) << corner.x() << "," << corner.y();
}

// The tests run on Mesa's software renderer under Xvfb.
TEST_F(OpenCascadeViewGl, multisamplingIsOffOnTheSoftwareRendererUnlessChosen)
{
    // The zero samples expected for Automatic are tied to software rendering, so the test ends
    // here on any other renderer.
    ASSERT_TRUE(view->isSoftwareRenderer());
    showRedCube();
    EXPECT_EQ(view->multisampling(), Multisampling::Automatic);
    EXPECT_EQ(view->view()->RenderingParams().NbMsaaSamples, 0);
    EXPECT_EQ(view->view()->RenderingParams().FrustumCullingState, Graphic3d_RenderingParams::FrustumCulling_On);

    // No invalidate() follows the setter, so a higher count shows that changing the setting
    // requests the repaint itself.
    const int paints = view->paints;
    view->setMultisampling(Multisampling::On);
    settle();
    EXPECT_GT(view->paints, paints);
    EXPECT_EQ(view->view()->RenderingParams().NbMsaaSamples, 4);
    EXPECT_TRUE(isRed(render().pixelColor(kWidth / 2, kHeight / 2)));
    view->setMultisampling(Multisampling::Off);
    settle();
    EXPECT_EQ(view->view()->RenderingParams().NbMsaaSamples, 0);
}

TEST_F(OpenCascadeViewGl, blendsOrderIndependentlyOnlyWhileATransparentObjectIsShown)
{
    const opencascade::handle<AIS_Shape> box = showRedCube();
    // Reads the parameters anew on each call, because the method is expected to switch between the
    // checks.
    auto method = [&] { return view->view()->RenderingParams().TransparencyMethod; };
    EXPECT_FALSE(view->showsTransparentObjects());
    EXPECT_EQ(method(), Graphic3d_RTM_BLEND_UNORDERED);

    // The false leaves the viewer without an update, so the invalidate() and settle() that follow
    // are what let the view notice the new transparency.
    view->context()->SetTransparency(box, 0.5, false);
    view->invalidate();
    settle();
    EXPECT_TRUE(view->showsTransparentObjects());
    EXPECT_EQ(method(), Graphic3d_RTM_BLEND_OIT);

    // A mesh keeps its transparency in its own material; the view sees it all the same, and
    // stops blending once the mesh is gone.
    view->context()->UnsetTransparency(box, false);
    rm::SubMesh triangle;
    triangle.vertices.resize(3, 3);
    // The matrix needs its size before the comma initialiser, which fills it row by row: (0, 100,
    // 0), (0, 0, 100), (0, 0, 0).
    triangle.vertices << 0, 100, 0, 0, 0, 100, 0, 0, 0;
    triangle.triangles = {{0, 1, 2}};
    rm::Mesh mesh;
    mesh.addSubMesh(triangle);
    const opencascade::handle<MeshVS_Mesh> shown = meshVSPresentation(mesh, {});
    // Display mode 2 is MeshVS shading, and selection mode -1 displays the mesh without activating
    // any selection.
    view->context()->Display(shown, 2, -1, false);
    view->context()->SetTransparency(shown, 0.5, false);
    view->invalidate();
    settle();
    EXPECT_TRUE(view->showsTransparentObjects());
    EXPECT_EQ(method(), Graphic3d_RTM_BLEND_OIT);
    // The box was made opaque again above, so removing the mesh takes away the last transparent
    // object and blending must return to unordered.
    view->context()->Remove(shown, false);
    view->invalidate();
    settle();
    EXPECT_FALSE(view->showsTransparentObjects());
    EXPECT_EQ(method(), Graphic3d_RTM_BLEND_UNORDERED);
}

// Whether Qt's sRGB texture can be composed as it is stored (the view draws straight into it then).
bool composesSRGBTexturesAsStored(OpenCascadeView& view)
{
    // currentContext() is null unless a context is current on this thread, so the view must
    // already be initialised, and its context is released again before returning.
    view.makeCurrent();
    const bool decodable =
        QOpenGLContext::currentContext()->hasExtension(QByteArrayLiteral("GL_EXT_texture_sRGB_decode"));
    view.doneCurrent();
    return decodable;
}

// Every repaint draws the whole scene, so an opaque one is drawn straight into Qt's framebuffer:
// the library keeps no framebuffer of its own for it (by default it keeps two and copies both
// into Qt's on every frame). Blended transparency still needs its own.
TEST_F(OpenCascadeViewGl, drawsAnOpaqueSceneStraightIntoQtsFramebuffer)
{
    if (!composesSRGBTexturesAsStored(*view))
        GTEST_SKIP() << "the renderer cannot sample an sRGB texture as stored";
    Graphic3d_RenderingParams& params = view->view()->ChangeRenderingParams();
    // The estimated memory counters are collected only when asked for, and an interval of 0
    // refreshes them on every frame. With a longer interval the readings below could come from an
    // earlier scene.
    params.CollectedStats = Graphic3d_RenderingParams::PerfCounters_EstimMem;
    params.StatsUpdateInterval = 0.0;
    const opencascade::handle<AIS_Shape> box = showRedCube();
    // Forces a frame before reading, because the counter is refreshed by drawing and not by
    // changing the scene.
    auto framebufferBytes = [&] {
        view->invalidate();
        settle();
        const auto driver = opencascade::handle<OpenGl_GraphicDriver>::DownCast(view->viewer()->Driver());
        return driver->GetSharedContext()->FrameStats()->CounterValue(Graphic3d_FrameStatsCounter_EstimatedBytesFbos);
    };
    EXPECT_EQ(framebufferBytes(), 0u);
    // Shows that the zero bytes come from a frame that really drew the cube, not from one that
    // drew nothing.
    EXPECT_TRUE(isRed(view->grabFramebuffer().pixelColor(kWidth / 2, kHeight / 2)));

    view->context()->SetTransparency(box, 0.5, false);
    EXPECT_GT(framebufferBytes(), 0u);
    view->context()->UnsetTransparency(box, false);
    // The third reading proves that the buffers needed for blending are given up once the scene is
    // opaque again.
    EXPECT_EQ(framebufferBytes(), 0u);
}

// Qt composes what the view draws as it is stored, so the window shows the view's colours
// unchanged, also once a resize has given Qt's framebuffer a new texture.
TEST_F(OpenCascadeViewGl, theWindowShowsTheColoursTheViewDraws)
{
    if (!composesSRGBTexturesAsStored(*view))
        GTEST_SKIP() << "the renderer cannot sample an sRGB texture as stored";
    // Middle channel values expose a stray sRGB conversion: decoding 64 would give about 13. Black
    // and full red would hide it, since 0 and 255 map to themselves.
    const QColor background(64, 128, 192);
    view->setBackground(background, BackgroundType::SolidColour);
    showRedCube();
    for (const QSize size : {QSize(kWidth, kHeight), QSize(kWidth + 40, kHeight + 30)}) {
        view->resize(size);
        view->invalidate();
        settle();
        // The view has painted by now, but the screen grab below reads the window itself, so the
        // composed picture gets time to arrive there.
        QTest::qWait(50);
        // Both images go to a format without alpha, so that only colours are compared.
        const QImage drawn = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const QImage shown = view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        // The grabbed image is measured in device pixels and size in logical ones, so they agree
        // only at a device pixel ratio of 1.
        ASSERT_EQ(shown.size(), size);
        const QPoint corner(3, 3);
        const QPoint middle(size.width() / 2, size.height() / 2);
        EXPECT_TRUE(isBackground(drawn.pixelColor(corner), background, 1))
            << drawn.pixelColor(corner).name().toStdString();
        EXPECT_TRUE(isBackground(shown.pixelColor(corner), background, 1))
            << shown.pixelColor(corner).name().toStdString();
        EXPECT_TRUE(isRed(shown.pixelColor(middle)));
        // Shading makes the exact red hard to predict, so the pixel drawn at the same place serves
        // as the reference colour.
        EXPECT_TRUE(isBackground(shown.pixelColor(middle), drawn.pixelColor(middle), 1))
            << shown.pixelColor(middle).name().toStdString() << " " << drawn.pixelColor(middle).name().toStdString();
    }
}

TEST_F(OpenCascadeViewGl, fitAllLeavesTheSilhouetteOffEveryBorder)
{
    // The box lies far from the origin and has very unequal edges, so a fit that ignored its
    // position or its shape would push it over a border.
    addBox(gp_Pnt(1000, -2000, 300), 400, 50, 900, Quantity_NOC_RED);
    view->view()->SetProj(V3d_XposYnegZpos);
    view->fitAll();
    settle();
    const QImage image = render();
    const QColor black(0, 0, 0);
    int onBorder = 0;
    // Each negated check adds 0 or 1. Corner pixels are counted in both loops, which does no harm
    // because the sum has to be 0.
    for (int x = 0; x < kWidth; ++x)
        onBorder +=
            !isBackground(image.pixelColor(x, 0), black) + !isBackground(image.pixelColor(x, kHeight - 1), black);
    for (int y = 0; y < kHeight; ++y)
        onBorder +=
            !isBackground(image.pixelColor(0, y), black) + !isBackground(image.pixelColor(kWidth - 1, y), black);
    EXPECT_EQ(onBorder, 0);
    // Fitted means large: the box spans most of the smaller image dimension.
    int top = kHeight, bottom = -1;
    // The start values are inverted on purpose: on a blank image bottom - top stays at -1 -
    // kHeight, and the size check below fails.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!isBackground(image.pixelColor(x, y), black)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Multiplying before dividing matters, since 8 / 10 alone would be 0 in integer arithmetic.
    EXPECT_GT(bottom - top, kHeight * 8 / 10);
}

TEST_F(OpenCascadeViewGl, tenInvalidationsInOneTurnGiveOneRedraw)
{
    settle();
    // Drains repaints left over from the setup and drops their count, since a late one would be
    // added to the single redraw expected below.
    paintsUntilQuiet(false);
    // The loop never returns to the event loop, so all ten requests are pending together and can
    // be merged.
    for (int i = 0; i < 10; ++i)
        view->invalidate();
    EXPECT_EQ(paintsUntilQuiet(true), 1);
    // The pending request is cleared, so the next change is drawn again.
    view->invalidate();
    EXPECT_EQ(paintsUntilQuiet(true), 1);
}

TEST(OpenCascadeViewUninitialised, invalidateBeforeInitialisationDrawsNothingAndDoesNotStick)
{
    // The view is never shown, so it has no GL context yet. Both requests have to be dropped
    // without leaving anything behind.
    CountingView view;
    view.invalidate();
    view.invalidate();
    // Delivers whatever the two calls may have queued; without this the zero count would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paints, 0);
    EXPECT_FALSE(view.isInitialised());
    // Requests made before initialisation are not remembered either.
    view.setShowGrid(true);
    EXPECT_FALSE(view.isGridShown());
}

TEST_F(OpenCascadeViewGl, renderImageLeavesOutViewCubeAndGridAndRestoresThem)
{
    view->setShowViewCube(true);
    view->setShowGrid(true);
    settle();
    const QImage withDecorations = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage image = render();
    const QColor black(0, 0, 0);
    // The scene holds no objects of its own, so these pixels belong to the cube and the grid.
    // Seeing them here gives the zero count for the rendered image its meaning.
    EXPECT_GT(countPixels(withDecorations, [&](const QColor& c) { return !isBackground(c, black); }), 100);
    EXPECT_EQ(countPixels(image, [&](const QColor& c) { return !isBackground(c, black); }), 0);
    EXPECT_TRUE(view->isViewCubeShown());
    EXPECT_TRUE(view->isGridShown());
    EXPECT_TRUE(view->context()->IsDisplayed(view->viewCube()));

    // Restoring must bring back the earlier state, not simply switch everything on, so a grid that
    // was off has to stay off.
    view->setShowGrid(false);
    render();
    EXPECT_FALSE(view->isGridShown());
}

TEST_F(OpenCascadeViewGl, zoomOfASinglePointFitsACubeOfEdge200AroundIt)
{
    addBox(gp_Pnt(400, 400, 400), 200, 200, 200, Quantity_NOC_RED);
    // This distant box stretches the scene from -5000 to 600, so fitting the whole scene instead
    // of the given point would leave the red cube tiny.
    addBox(gp_Pnt(-5000, -5000, -5000), 10, 10, 10, Quantity_NOC_GREEN);
    view->view()->SetProj(V3d_Xpos);
    // Minimum and maximum coincide, so the box has no extent. Widened to an edge of 200 around 500
    // it spans 400 to 600 on each axis, exactly the red cube.
    view->zoom(Eigen::AlignedBox3d(Eigen::Vector3d(500, 500, 500), Eigen::Vector3d(500, 500, 500)));
    settle();
    const QImage image = render();
    // The 200 cube fills the height of the picture.
    int redRows = 0;
    for (int y = 0; y < kHeight; ++y)
        redRows += isRed(image.pixelColor(kWidth / 2, y)) ? 1 : 0;
    EXPECT_GT(redRows, kHeight * 9 / 10);
}

TEST_F(OpenCascadeViewGl, sceneBoundsUniteTheDisplayedObjects)
{
    // With nothing displayed the result is an empty box, not a point at the origin.
    EXPECT_TRUE(view->sceneBounds().isEmpty());
    addBox(gp_Pnt(-300, 0, 0), 100, 100, 100, Quantity_NOC_RED);
    addBox(gp_Pnt(600, -50, 10), 100, 100, 100, Quantity_NOC_RED);
    const Eigen::AlignedBox3d bounds = view->sceneBounds();
    // The lower x comes from the first box. The other limits come from the second: 600 + 100 =
    // 700, -50, and 10 + 100 = 110.
    EXPECT_NEAR(bounds.min().x(), -300, 1e-6);
    EXPECT_NEAR(bounds.max().x(), 700, 1e-6);
    EXPECT_NEAR(bounds.min().y(), -50, 1e-6);
    EXPECT_NEAR(bounds.max().z(), 110, 1e-6);
}

TEST_F(OpenCascadeViewGl, screenChangeSizesViewCubeAndManipulators)
{
    opencascade::handle<AIS_Manipulator> manipulator = new AIS_Manipulator();
    // Only the context is given the manipulator, so it has to be displayed before the screen
    // change for the view to find it.
    view->context()->Display(manipulator, false);
    view->screenChanged(view->screen());
    const double ratio = view->devicePixelRatioF();
    EXPECT_DOUBLE_EQ(view->viewCube()->Size(), std::round(50 * ratio));
    EXPECT_FLOAT_EQ(manipulator->Size(), float(100 * ratio));
    const Graphic3d_Vec2i offset = view->viewCube()->TransformPersistence()->Offset2d();
    // The cast truncates after the cube size has been rounded: at ratio 1.5 the size is 75 and the
    // offset 112, not 113.
    EXPECT_EQ(offset.x(), int(std::round(50 * ratio) * 1.5));
    EXPECT_EQ(view->viewCube()->TransformPersistence()->Corner2d(), Aspect_TOTP_RIGHT_UPPER);
}

TEST(OpenCascadeViewWindow, nativeWindowIsTheOwnOrTheNativeAncestorsWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    {
        // Never shown, no native ancestor: no window yet.
        QWidget parent;
        auto* hidden = new OpenCascadeView(&parent);
        // The parent exists but was never shown, so there is no window to return and the answer is
        // null.
        EXPECT_EQ(hidden->nativeWindow(), nullptr);
    }

    QMainWindow window;
    auto* dock = new QDockWidget(QStringLiteral("View"), &window);
    auto* view = new OpenCascadeView();
    dock->setWidget(view);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The view sits inside the dock without a native window of its own, so the answer is the main
    // window's.
    EXPECT_EQ(view->nativeWindow(), window.windowHandle());

    // Floating turns the dock into a top-level window. The same view must now answer with that
    // window, so the earlier answer may not stick.
    dock->setFloating(true);
    dock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    // Without this check two null pointers would compare equal below and the test would pass for
    // nothing.
    ASSERT_NE(dock->windowHandle(), nullptr);
    EXPECT_EQ(view->nativeWindow(), dock->windowHandle());

    // A widget that is a native window itself answers with its own.
    OpenCascadeView topLevel;
    topLevel.resize(100, 80);
    topLevel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&topLevel));
    EXPECT_EQ(topLevel.nativeWindow(), topLevel.windowHandle());
}

} // namespace
} // namespace tamsor::test
