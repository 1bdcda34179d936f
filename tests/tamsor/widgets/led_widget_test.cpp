/*
 * Paints an LED widget into an off-screen image and judges it by two sampled pixels, the centre
 * and the outline. The tests set a state, render through paint() and compare colours with
 * sameRgb(), which allows for small rounding differences. They cover the fill and outline of each
 * state, blinking through the timer and through direct ticks, the outline under a dark palette,
 * and a state change delivered by the event loop.
 */
#include "widgets/led_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// What a frame of the LED shows: its centre pixel, and the outermost pixel
// that is drawn on the middle row, which the outline's pen alone covers.
struct Frame
{
    QColor centre;
    QColor outline;
};

Frame paint(LedWidget& led)
{
    // The image starts transparent and the empty flags leave out the window background that
    // render() draws by default. A pixel the widget does not paint therefore keeps alpha 0.
    led.resize(20, 20);
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    led.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    Frame frame{image.pixelColor(10, 10), QColor(Qt::transparent)};
    // Scans inwards from the right edge and stops at the first painted pixel, or at x = 11 with a
    // transparent result.
    for (int x = 19; x > 10 && frame.outline.alpha() == 0; --x)
        frame.outline = image.pixelColor(x, 10);
    return frame;
}

bool sameRgb(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
           && std::abs(a.blue() - b.blue()) <= 2;
}

class LedWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }
};

TEST_F(LedWidgetTest, paintsEachStateFilledAndOffAsOutline)
{
    LedWidget led;
    EXPECT_EQ(led.sizeHint(), QSize(9, 14));
    const Frame off = paint(led);
    EXPECT_EQ(off.centre.alpha(), 0);
    EXPECT_TRUE(sameRgb(off.outline, QColor(0x66, 0x66, 0x66))) << off.outline.name().toStdString();

    const std::pair<LedWidget::State, const char*> states[] = {
        {LedWidget::Red, "#DC3545"}, {LedWidget::Green, "#28A745"}, {LedWidget::Amber, "#FFC107"}};
    for (const auto& [state, colour] : states) {
        led.setState(state);
        const Frame frame = paint(led);
        EXPECT_EQ(frame.centre, QColor(colour)) << colour;
        // darker(200) halves the HSV value, so the red state's 220 becomes 110 in the outline.
        EXPECT_TRUE(sameRgb(frame.outline, QColor(colour).darker(200))) << colour;
    }
}

TEST_F(LedWidgetTest, blinksEveryHalfSecondAndAlwaysShowsItsOutlineWhenOff)
{
    LedWidget led;
    led.setState(LedWidget::Green);
    led.setBlinking(true);
    const auto* timer = led.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(led.isBlinking());

    // The first tick shows the outline, the next the colour again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paint(led).centre.alpha() == 0; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return paint(led).centre == QColor("#28A745"); }, 2000));

    led.setState(LedWidget::Off);
    for (int tick = 0; tick < 2; ++tick) {
        // Two direct ticks cover both blink phases without waiting for the timer.
        led.blink();
        EXPECT_EQ(paint(led).centre.alpha(), 0);
        EXPECT_GT(paint(led).outline.alpha(), 0);
    }

    led.setState(LedWidget::Red);
    led.setBlinking(false);
    EXPECT_FALSE(led.isBlinking());
    EXPECT_EQ(paint(led).centre, QColor("#DC3545"));
}

TEST_F(LedWidgetTest, theOutlineIsLightInADarkScheme)
{
    // Declared before the widget, so the palette is in place when the LED is built and outlives
    // it.
    test::DarkPalette dark;
    LedWidget led;
    EXPECT_TRUE(sameRgb(paint(led).outline, QColor(0xAA, 0xAA, 0xAA)));
}

TEST_F(LedWidgetTest, stateTravelsThroughQueuedConnections)
{
    LedWidget receiver;
    // The queued call only posts an event, so the state changes when processEvents() delivers it.
    QMetaObject::invokeMethod(&receiver, "setState", Qt::QueuedConnection,
                              Q_ARG(tamsor::LedWidget::State, LedWidget::Amber));
    QApplication::processEvents();
    EXPECT_EQ(receiver.state(), LedWidget::Amber);
}

} // namespace
} // namespace tamsor
