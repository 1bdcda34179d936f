/*
 * Paints a status circle whose look follows from the state, the blink phase and whether the timer
 * runs. The setters and the timer change these and request a repaint, and paintEvent alone decides
 * between a filled circle and a bare outline.
 */
#include "widgets/led_widget.h"

#include "widgets/colour_scheme.h"

#include <QPainter>
#include <QTimer>

namespace tamsor {

namespace {

QColor fillColour(LedWidget::State state)
{
    switch (state) {
    case LedWidget::Red:
        return QColor(QStringLiteral("#DC3545"));
    case LedWidget::Green:
        return QColor(QStringLiteral("#28A745"));
    case LedWidget::Amber:
        return QColor(QStringLiteral("#FFC107"));
    // Off has no fill; paintEvent takes its outline branch for it and does not ask for a colour.
    case LedWidget::Off:
        break;
    }
    return {};
}

} // namespace

LedWidget::LedWidget(QWidget* parent) : QWidget(parent), timer(new QTimer(this)), dark(isDarkColourScheme())
{
    qRegisterMetaType<LedWidget::State>();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, &LedWidget::blink);
}

LedWidget::~LedWidget() = default;

bool LedWidget::isBlinking() const
{
    return timer->isActive();
}

QSize LedWidget::sizeHint() const
{
    // The circle is 8 pixels across, and its 1-pixel outline makes it 9.
    return {9, 14};
}

void LedWidget::setState(State state)
{
    state_ = state;
    update();
}

void LedWidget::setBlinking(bool blinking)
{
    if (blinking)
        timer->start();
    else
        timer->stop();
    update();
}

void LedWidget::blink()
{
    blinkPhase = !blinkPhase;
    update();
}

void LedWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The phase counts only while the timer runs, so a coloured light stopped in its outline half
    // goes back to its colour.
    if ((timer->isActive() && blinkPhase) || state_ == Off) {
        painter.setPen(QColor(dark ? QStringLiteral("#AAA") : QStringLiteral("#666")));
        painter.setBrush(Qt::NoBrush);
    } else {
        const QColor colour = fillColour(state_);
        painter.setPen(colour.darker(200));
        painter.setBrush(QBrush(colour));
    }
    painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), 4.0, 4.0);
}

} // namespace tamsor

#include "moc_led_widget.cpp"
