#pragma once

#include <QApplication>

namespace rw::test {

// One QApplication for the whole test program, made on first use; widget and
// icon tests need it, the offscreen platform keeps it headless.
inline QApplication& qtApplication()
{
    static int argc = 1;
    static char name[] = "rigwright_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace rw::test
