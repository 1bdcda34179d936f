#pragma once

#include "viewer/view/open_cascade_view.h"

#include "support/wait.h"

#include <AIS_Shape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tamsor::test {

// Counts the paints that reach the view.
class CountingView : public OpenCascadeView
{
public:
    int paints = 0;

protected:
    void paintGL() override
    {
        ++paints;
        OpenCascadeView::paintGL();
    }
};

// A shown 3D view on the X server, initialised and drawn once, with the view cube hidden so that
// pixel checks see only the scene.
class ViewFixture : public ::testing::Test
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        view = std::make_unique<CountingView>();
        view->resize(kWidth, kHeight);
        QSignalSpy initialised(view.get(), &OpenCascadeView::initialised);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        if (initialised.isEmpty()) {
            ASSERT_TRUE(initialised.wait(5000));
        }
        ASSERT_TRUE(view->isInitialised());
        view->setShowViewCube(false);
        view->setBackground(QColor(0, 0, 0), BackgroundType::SolidColour);
        settle();
    }

    void TearDown() override { view.reset(); }

    // Runs the event loop until queued redraws and their paints are done.
    static void pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The paints that come until none has come for a while (see countUntilQuiet); a caller
    // counting paints runs alone.
    int paintsUntilQuiet(bool atLeastOne)
    {
        return rw::test::countUntilQuiet([this] { return view->paints; }, atLeastOne);
    }

    // Pumps and then draws once more, so that input buffered by the controller is handled.
    void settle()
    {
        pump();
        view->grabFramebuffer();
        pump();
    }

    void sendMouse(QEvent::Type type, QPoint position, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(position), view->mapToGlobal(QPointF(position)), button, buttons, modifiers);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    void click(QPoint position, Qt::MouseButton button = Qt::LeftButton)
    {
        sendMouse(QEvent::MouseButtonPress, position, button, button);
        sendMouse(QEvent::MouseButtonRelease, position, button, Qt::NoButton);
        settle();
    }

    // A red cube of edge 100 around the origin, looked at from the front and fitted.
    opencascade::handle<AIS_Shape> showRedCube()
    {
        auto box = addBox(gp_Pnt(-50, -50, -50), 100, 100, 100, Quantity_NOC_RED);
        view->view()->SetProj(V3d_Xpos);
        view->fitAll();
        settle();
        return box;
    }

    opencascade::handle<AIS_Shape> addBox(const gp_Pnt& corner, double dx, double dy, double dz,
                                          Quantity_NameOfColor colour)
    {
        opencascade::handle<AIS_Shape> box = new AIS_Shape(BRepPrimAPI_MakeBox(corner, dx, dy, dz).Shape());
        view->context()->Display(box, AIS_Shaded, 0, false);
        view->context()->SetColor(box, colour, false);
        view->invalidate();
        return box;
    }

    QImage render() { return view->renderImage(kWidth, kHeight).convertToFormat(QImage::Format_RGB32); }

    static bool isRed(const QColor& c) { return c.red() > 100 && c.green() < 60 && c.blue() < 60; }
    static bool isBackground(const QColor& c, const QColor& background, int tolerance = 2)
    {
        return std::abs(c.red() - background.red()) <= tolerance
               && std::abs(c.green() - background.green()) <= tolerance
               && std::abs(c.blue() - background.blue()) <= tolerance;
    }

    std::unique_ptr<CountingView> view;
};

} // namespace tamsor::test
