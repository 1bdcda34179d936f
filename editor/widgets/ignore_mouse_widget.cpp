#include "widgets/ignore_mouse_widget.h"

#include <QChildEvent>
#include <QRegion>

namespace editor {

IgnoreMouseWidget::IgnoreMouseWidget(QWidget* parent) : QWidget(parent) {}

void IgnoreMouseWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void IgnoreMouseWidget::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    else if (event->removed())
        updateMask();
}

bool IgnoreMouseWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->parent() == this)
            updateMask();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void IgnoreMouseWidget::updateMask()
{
    // An empty mask would mean "no mask" and take every click; a layer without
    // children keeps a one-pixel mask outside its area instead.
    QRegion region = QRegion(frameGeometry()).subtracted(QRegion(geometry())).united(childrenRegion());
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    setMask(region);
}

} // namespace editor

#include "moc_ignore_mouse_widget.cpp"
