/*
 * Lets the style draw the whole item, then adds the subtitle on top, since drawing it first would
 * let the item's background cover it.
 */
#include "widgets/subtitle_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace editor {

QPoint SubtitleDelegate::subtitlePosition(const QStyleOptionViewItem& option)
{
    // With top 10, height 40 and a font height of 15, y is 10 + 20 + 22.5, cut to 52.
    const int x = option.rect.left() + 9 + option.decorationSize.width();
    // Summed in floating point and truncated, so the line sits the same on every style.
    const double y = option.rect.top() + option.rect.height() / 2 + 1.5 * option.fontMetrics.height();
    return {x, static_cast<int>(y)};
}

void SubtitleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Saved and restored so that the grey pen doesn't carry over to the next item.
    painter->save();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    painter->setPen(Qt::gray);
    const QString subtitle = index.data(Qt::UserRole).toString();
    if (!subtitle.isEmpty())
        painter->drawText(subtitlePosition(item), subtitle);
    painter->restore();
}

} // namespace editor

#include "moc_subtitle_delegate.cpp"
