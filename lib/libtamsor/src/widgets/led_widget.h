#pragma once

#include <QWidget>

class QTimer;

namespace tamsor {

// A small round status light, optionally blinking between its colour and its
// outline every 500 ms.
class LedWidget : public QWidget
{
    Q_OBJECT

public:
    enum State
    {
        Off = 0,
        Red = 1,
        Green = 2,
        Amber = 3,
    };
    Q_ENUM(State)

    explicit LedWidget(QWidget* parent = nullptr);
    ~LedWidget() override;

    State state() const { return state_; }
    bool isBlinking() const;
    QSize sizeHint() const override;

public slots:
    void setState(tamsor::LedWidget::State state);
    void setBlinking(bool blinking = true);
    void blink();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State state_ = Off;
    bool blinkPhase = false;
    QTimer* timer;
    bool dark; // colour scheme when created
};

} // namespace tamsor
