#include "widgets/hoverable_pixmap_label.h"

#include <QMouseEvent>

namespace tamsor {

HoverablePixmapLabel::HoverablePixmapLabel(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
    setScaledContents(true);
}

HoverablePixmapLabel::~HoverablePixmapLabel() = default;

void HoverablePixmapLabel::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    const QPixmap picture = pixmap();
    if (picture.isNull() || width() <= 0 || height() <= 0)
        return;
    const QPointF at = event->position();
    emit hovered(static_cast<int>(at.x() * picture.width() / width()),
                 static_cast<int>(at.y() * picture.height() / height()));
}

void HoverablePixmapLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeave();
}

} // namespace tamsor

#include "moc_hoverable_pixmap_label.cpp"
