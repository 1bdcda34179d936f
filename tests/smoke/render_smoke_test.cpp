// Proof that OpenCASCADE's OpenGL viewer renders off screen on this machine (run under Xvfb).
#include <AIS_InteractiveContext.hxx>
#include <AIS_Shape.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Image_AlienPixMap.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(RenderSmoke, occtRendersABoxOffScreen)
{
    // This check comes first because opening the display connection fails without an X display.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    Handle(Aspect_DisplayConnection) display = new Aspect_DisplayConnection();
    Handle(OpenGl_GraphicDriver) driver = new OpenGl_GraphicDriver(display, false);
    // Swapping buffers then does not wait for the display's refresh.
    driver->ChangeOptions().swapInterval = 0;
    Handle(V3d_Viewer) viewer = new V3d_Viewer(driver);
    viewer->SetDefaultLights();
    viewer->SetLightOn();
    Handle(AIS_InteractiveContext) context = new AIS_InteractiveContext(viewer);

    Handle(V3d_View) view = viewer->CreateView();
    Handle(Xw_Window) window = new Xw_Window(display, "render smoke", 0, 0, 320, 240);
    // A virtual window is not shown on the screen but still gives the view a surface to draw on.
    window->SetVirtual(true);
    view->SetWindow(window);
    view->SetBackgroundColor(Quantity_NOC_BLACK);

    Handle(AIS_Shape) box = new AIS_Shape(BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape());
    // The last argument puts off redrawing, so the picture is drawn once, by Redraw, after the
    // view has been fitted to the box.
    context->Display(box, AIS_Shaded, 0, false);
    context->SetColor(box, Quantity_NOC_WHITE, false);
    view->SetProj(V3d_XposYnegZpos);
    view->FitAll(0.1, false);
    view->Redraw();

    Image_AlienPixMap image;
    ASSERT_TRUE(view->ToPixMap(image, 320, 240));
    ASSERT_EQ(image.SizeX(), 320u);

    // The box must cover some of the picture: count pixels that are not background black.
    int lit = 0;
    // Sampling every fourth pixel both ways gives 80 * 60 = 4800 samples, so more than 100 lit
    // ones means about 2 % of the picture.
    for (Standard_Size y = 0; y < image.SizeY(); y += 4) {
        for (Standard_Size x = 0; x < image.SizeX(); x += 4) {
            const Quantity_ColorRGBA c = image.PixelColor(int(x), int(y));
            // The three channels sum to at most 3, and the threshold leaves out nearly black
            // pixels.
            if (c.GetRGB().Red() + c.GetRGB().Green() + c.GetRGB().Blue() > 0.1)
                ++lit;
        }
    }
    EXPECT_GT(lit, 100);
}
