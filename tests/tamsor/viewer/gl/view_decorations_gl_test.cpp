/*
 * Checks the grid, the view cube and the background of the 3D view. Grid tests read the values
 * back from the OCCT viewer, while background tests grab the framebuffer and compare pixels, after
 * settle() has let pending redraws finish. Most tests start from the fixture's initialised view;
 * the one about requests made before initialisation builds its own.
 */
#include "view_fixture.h"

#include <QPalette>

namespace tamsor::test {
namespace {

using ViewDecorationsGl = ViewFixture;

// The grid values that differ between tests. The origin is measured in the grid plane's own axes,
// with the opposite sign to the point the grid is centred on.
struct GridValues
{
    double originX, originY, sizeX, sizeY, offset;
};

// Joins the viewer's two grid queries, which fill their arguments by reference. The step of 100 is
// checked here, so each caller checks it too; the rotation is read only because the query returns
// it.
GridValues gridValues(const OpenCascadeView& view)
{
    GridValues values{};
    double stepX = 0, stepY = 0, rotation = 0;
    view.viewer()->RectangularGridValues(values.originX, values.originY, stepX, stepY, rotation);
    view.viewer()->RectangularGridGraphicValues(values.sizeX, values.sizeY, values.offset);
    EXPECT_DOUBLE_EQ(stepX, 100.0);
    EXPECT_DOUBLE_EQ(stepY, 100.0);
    return values;
}

TEST_F(ViewDecorationsGl, gridIsFittedToTheSceneInWholeThousands)
{
    struct Case
    {
        double x0, x1;
        // The origin is the negated snapped centre. For 0..5000 the centre 2500 snaps to 3000,
        // giving -3000; for -7200..-3200 the centre -5200 snaps to -5000, giving 5000.
        double originX, sizeX;
    };
    // The centre snaps to thousands (halves away from zero); sizes are at least 2000.1.
    const Case cases[] = {{-300, 700, 0, 2000.1}, {0, 5000, -3000, 3000.1}, {-7200, -3200, 5000, 2000.1}};
    for (const Case& c : cases) {
        // Without this the earlier boxes would still count towards the scene the grid is fitted
        // to.
        view->context()->RemoveAll(false);
        addBox(gp_Pnt(c.x0, 0, 0), c.x1 - c.x0, 400, 10, Quantity_NOC_RED);
        // From the second case on the grid is still shown, so it is switched off first to make
        // switching it on a real change that fits it again.
        view->setShowGrid(false);
        view->setShowGrid(true);
        const GridValues values = gridValues(*view);
        EXPECT_DOUBLE_EQ(values.originX, c.originX) << c.x0 << ".." << c.x1;
        EXPECT_DOUBLE_EQ(values.sizeX, c.sizeX) << c.x0 << ".." << c.x1;
        // In Y the box always spans 0..400: its centre 200 snaps to 0 and the minimum size
        // applies.
        EXPECT_DOUBLE_EQ(values.originY, 0.0);
        EXPECT_DOUBLE_EQ(values.sizeY, 2000.1);
        EXPECT_DOUBLE_EQ(values.offset, 0.0);
    }
}

TEST_F(ViewDecorationsGl, gridSitsAtTheFloorHeight)
{
    addBox(gp_Pnt(0, 0, 0), 100, 100, 100, Quantity_NOC_RED);
    view->setFloorHeight(1000);
    view->setShowGrid(true);
    // The offset is the negated floor height.
    EXPECT_DOUBLE_EQ(gridValues(*view).offset, -1000.0);
}

TEST_F(ViewDecorationsGl, anEmptySceneKeepsTheInitialGridSize)
{
    view->setShowGrid(true);
    const GridValues values = gridValues(*view);
    // With nothing to fit, the size stays below the 2000.1 minimum of a fitted grid.
    EXPECT_DOUBLE_EQ(values.sizeX, 1000.01);
    EXPECT_DOUBLE_EQ(values.originX, 0.0);
}

TEST_F(ViewDecorationsGl, showingTheGridRedrawsAndHidingItDoesNot)
{
    settle();
    // Uses up paints left over from the set-up, so that the counts below belong to the grid calls
    // alone.
    paintsUntilQuiet(false);
    view->setShowGrid(true);
    EXPECT_EQ(paintsUntilQuiet(true), 1);
    EXPECT_TRUE(view->viewer()->IsGridActive());

    view->setShowGrid(false);
    EXPECT_EQ(paintsUntilQuiet(false), 0);
    EXPECT_FALSE(view->viewer()->IsGridActive());
}

TEST_F(ViewDecorationsGl, gridPlaneFollowsTheSurfaceAndComesBack)
{
    view->setShowGrid(true);
    // The plane z = 250, around the point (300, 400, 250).
    view->setGridPlane(Eigen::Vector3d(300, 400, 250), Eigen::Vector3d(0, 0, 1), 250);
    const gp_Ax3 plane = view->viewer()->PrivilegedPlane();
    EXPECT_NEAR(plane.Location().Z(), 250.0, 1e-9);
    // IsParallel also accepts the opposite direction, so this fixes the plane's tilt but not which
    // way it faces.
    EXPECT_TRUE(plane.Direction().IsParallel(gp_Dir(0, 0, 1), 1e-9));
    const GridValues values = gridValues(*view);
    EXPECT_DOUBLE_EQ(values.sizeX, 1000.01);
    // The normal alone does not determine the plane's X direction, so the expected origin is
    // computed from the one the viewer reports. If that were (1, 0, 0), px would be 300 and the
    // origin -300. Z drops out because the X direction is perpendicular to the normal.
    const double px = 300 * plane.XDirection().X() + 400 * plane.XDirection().Y();
    EXPECT_DOUBLE_EQ(values.originX, -px);

    view->resetGridPlane();
    const gp_Ax3 reset = view->viewer()->PrivilegedPlane();
    EXPECT_NEAR(reset.Location().Distance(gp_Pnt(0, 0, 0)), 0.0, 1e-12);
    // Location and normal would not reveal a plane left turned about Z, so the X direction is
    // checked as well.
    EXPECT_TRUE(reset.XDirection().IsEqual(gp_Dir(1, 0, 0), 1e-12));
}

// Both setters run before show(). The cube's setting has to survive initialisation, whereas the
// grid request has to be dropped, in the reported state as well as in the viewer.
TEST(ViewDecorationsBeforeInitialisation, hiddenViewCubeStaysHiddenAndGridRequestIsForgotten)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    OpenCascadeView view;
    view.setShowViewCube(false);
    view.setShowGrid(true);
    view.resize(200, 150);
    // Connected before show(), since the signal may come while the window is being exposed.
    // Waiting is only right if it has not come yet; otherwise wait() would run into its timeout.
    QSignalSpy initialised(&view, &OpenCascadeView::initialised);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    if (initialised.isEmpty()) {
        ASSERT_TRUE(initialised.wait(5000));
    }
    EXPECT_FALSE(view.context()->IsDisplayed(view.viewCube()));
    EXPECT_FALSE(view.isGridShown());
    EXPECT_FALSE(view.viewer()->IsGridActive());
}

TEST_F(ViewDecorationsGl, solidBackgroundWithoutColourTakesThePaletteWindowColour)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(30, 140, 60));
    view->setPalette(palette);
    // A default-constructed QColor is invalid and stands for no colour given.
    view->setBackground(QColor(), BackgroundType::SolidColour);
    settle();
    // Dark channels lose a few units between the sRGB and linear 8-bit steps; a colour taken as
    // linear would be far brighter (30 would show as 96, 10 as 57).
    const int tolerance = 10;
    const QImage image = view->grabFramebuffer();
    EXPECT_TRUE(isBackground(image.pixelColor(5, 5), QColor(30, 140, 60), tolerance))
        << image.pixelColor(5, 5).name().toStdString();

    view->setBackground(QColor(200, 10, 90), BackgroundType::SolidColour);
    settle();
    // The palette still holds the earlier colour, so this also shows that a given colour takes
    // precedence.
    const QColor shown = view->grabFramebuffer().pixelColor(5, 5);
    EXPECT_TRUE(isBackground(shown, QColor(200, 10, 90), tolerance)) << shown.name().toStdString();
}

TEST_F(ViewDecorationsGl, gradientBackgroundFadesAcrossTheView)
{
    view->setBackground(QColor(220, 220, 230), BackgroundType::Gradient);
    view->view()->SetProj(V3d_Xpos);
    settle();
    const QImage image = view->grabFramebuffer();
    const int top = image.pixelColor(kWidth / 2, 2).lightness();
    const int bottom = image.pixelColor(kWidth / 2, kHeight - 3).lightness();
    // Only the difference counts, not which end is lighter. Both samples lie two rows in from
    // their edge.
    EXPECT_GT(std::abs(top - bottom), 10) << top << " " << bottom;

    // Back and forth with no context current, as after an image capture: the gradient returns.
    view->doneCurrent();
    view->setBackground(QColor(Qt::white), BackgroundType::SolidColour);
    view->doneCurrent();
    view->setBackground(QColor(220, 220, 230), BackgroundType::Gradient);
    view->doneCurrent();
    settle();
    const QImage again = view->grabFramebuffer();
    EXPECT_EQ(again.pixelColor(kWidth / 2, 2).lightness(), top);
    EXPECT_EQ(again.pixelColor(kWidth / 2, kHeight - 3).lightness(), bottom);

    // An unknown type changes nothing.
    view->setBackground(QColor(0, 0, 0), BackgroundType(7));
    settle();
    // Black was passed with the unknown type, so a colour applied in spite of it would show here.
    EXPECT_EQ(view->grabFramebuffer().pixelColor(kWidth / 2, 2).lightness(), top);
}

} // namespace
} // namespace tamsor::test
