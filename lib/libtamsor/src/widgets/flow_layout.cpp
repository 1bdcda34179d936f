#include "widgets/flow_layout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace tamsor {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    for (QLayoutItem* item : items_)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    // A form layout keeps one set of row heights for the last width it was asked about (often its
    // preferred one) and may lay its rows out at another width with it: the wrapped row then got the
    // height of one row. The rows' height is reported as the minimum height instead.
    return false;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    QSize size(0, 0);
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        size.rwidth() += hint.width() + (shown++ > 0 ? horizontalGap() : 0);
        size.setHeight(std::max(size.height(), hint.height()));
    }
    size = size.grownBy(contentsMargins());
    size.setHeight(std::max(size.height(), arrangedHeight_));
    return size;
}

QSize FlowLayout::minimumSize() const
{
    // Items keep their size hints: a narrower one would cut its text.
    QSize size(0, 0);
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    size = size.grownBy(contentsMargins());
    // The rows the items took at the width they were given last.
    size.setHeight(std::max(size.height(), arrangedHeight_));
    return size;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const int height = arrange(rect, true);
    if (height != arrangedHeight_) {
        arrangedHeight_ = height;
        // The rows changed with the width: once this pass is over, the layouts up to the owner and
        // the owner's place in its parent's ask again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (QLayout* layout = this; layout; layout = qobject_cast<QLayout*>(layout->parent()))
                    layout->invalidate();
                if (QWidget* owner = parentWidget())
                    owner->updateGeometry();
            },
            Qt::QueuedConnection);
    }
}

int FlowLayout::horizontalGap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget* owner = parentWidget();
    const QStyle* style = owner ? owner->style() : nullptr;
    return style ? style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner) : 6;
}

int FlowLayout::verticalGap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget* owner = parentWidget();
    const QStyle* style = owner ? owner->style() : nullptr;
    return style ? style->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, owner) : 6;
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    bool rowStarted = false;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int width = std::min(hint.width(), std::max(0, area.width()));
        if (rowStarted && x + horizontalGap() + width > area.right() + 1) {
            x = area.x();
            y += rowHeight + verticalGap();
            rowHeight = 0;
            rowStarted = false;
        }
        if (rowStarted)
            x += horizontalGap();
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        x += width;
        rowHeight = std::max(rowHeight, hint.height());
        rowStarted = true;
    }
    const QMargins margins = contentsMargins();
    return y + rowHeight - rect.y() + margins.bottom();
}

} // namespace tamsor
