#pragma once

#include "units/units.h"

#include "support/qt_application.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <numbers>

namespace tamsor::test {

inline constexpr double deg = std::numbers::pi / 180;

// A dark application palette while it lives: window and base dark, text light.
class DarkPalette
{
public:
    DarkPalette() : previous(QApplication::palette())
    {
        QPalette dark(QColor(53, 53, 53));
        dark.setColor(QPalette::Base, QColor::fromHslF(0, 0, 0.1f));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::WindowText, Qt::white);
        QApplication::setPalette(dark);
    }
    ~DarkPalette() { QApplication::setPalette(previous); }
    DarkPalette(const DarkPalette&) = delete;
    DarkPalette& operator=(const DarkPalette&) = delete;

private:
    QPalette previous;
};

// Display units set for a test, the defaults again afterwards.
class DisplayUnits
{
public:
    DisplayUnits(LengthUnit length, AngleUnit angle = AngleUnit::Degree)
    {
        setLengthUnit(length);
        setAngleUnit(angle);
    }
    ~DisplayUnits()
    {
        setLengthUnit(LengthUnit::Millimetre);
        setAngleUnit(AngleUnit::Degree);
    }
    DisplayUnits(const DisplayUnits&) = delete;
    DisplayUnits& operator=(const DisplayUnits&) = delete;
};

// The application, with the C locale as every widget's default, so that
// texts compare the same whatever locale the test runs under.
inline QApplication& qtApplicationInCLocale()
{
    QApplication& app = rw::test::qtApplication();
    QLocale::setDefault(QLocale::c());
    return app;
}

// Shows the window and makes it the active one, so that key presses reach
// the focus widget through the application's shortcut handling.
inline bool showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Gives the widget keyboard focus inside an active window.
inline void focus(QWidget* widget)
{
    widget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
}

// Answers the next modal dialog: once the modal run has started, `answer` gets
// the active modal widget (it presses a button or closes it). Call before the
// code that runs the dialog. Delete the returned timer when no dialog came.
inline QTimer* answerModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
    return timer;
}

} // namespace tamsor::test
