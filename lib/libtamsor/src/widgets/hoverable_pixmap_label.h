#pragma once

#include <QLabel>

namespace tamsor {

// A label showing a pixmap scaled to its size that reports where the mouse is
// over the picture, in pixmap pixels, and when the mouse leaves.
class HoverablePixmapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HoverablePixmapLabel(QWidget* parent = nullptr);
    ~HoverablePixmapLabel() override;

signals:
    void hovered(int x, int y);
    void mouseLeave();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace tamsor
