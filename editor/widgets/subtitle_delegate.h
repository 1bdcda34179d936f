#pragma once

#include <QStyledItemDelegate>

namespace editor {

// Draws an item as the style does and adds a grey second line under the title,
// taken from the item's Qt::UserRole text (nothing when that is empty).
class SubtitleDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    SubtitleDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Baseline of the subtitle inside an item drawn with option.
    static QPoint subtitlePosition(const QStyleOptionViewItem& option);
};

} // namespace editor
