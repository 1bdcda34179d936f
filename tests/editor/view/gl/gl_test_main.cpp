// The editor's OpenGL tests need a QApplication on the xcb platform with the view's surface format.
#include "viewer/view/open_cascade_view.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Without a display the fixtures skip; the offscreen platform lets the program start anyway.
    if (std::getenv("DISPLAY") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
