/*
 * Rows reach the view through a sorting and filtering proxy, and the code here turns a row's index
 * into its preset entry to filter, order and draw it. Qt gives the filter and the comparison
 * source indexes but gives the painting code proxy indexes, so they all go through libraryEntry(),
 * which takes either. Painting also asks the view which preset is hovered and whether editing is
 * possible. It only draws the action; the view handles the release of the mouse button.
 */
#include "library/preset_library_widget.h"

#include "library/filter_presets_widget.h"
#include "library/preset_library_view.h"
#include "presets/preset_list_model.h"
#include "presets/preset_remote_sync.h"

#include "icons/icons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace editor {

namespace {

// The result points at the entry the list model returns, not at a copy made here, so use it at
// once and do not keep it across model changes. It is null for an invalid index, another kind of
// model or a row past the end.
const PresetEntry* libraryEntry(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    QModelIndex source = index;
    if (const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model()))
        source = proxy->mapToSource(index);
    const auto* list = qobject_cast<const PresetSyncListModel*>(source.model());
    if (!list || !source.isValid() || source.row() >= list->rowCount())
        return nullptr;
    return &list->entry(source);
}

} // namespace

PresetLibraryWidget::SortFilterModel::SortFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

PresetLibraryWidget::SortFilterModel::~SortFilterModel() = default;

void PresetLibraryWidget::SortFilterModel::setSortKey(int key)
{
    sortKey_ = key;
    // With dynamic sorting, sort() returns early when column and order are unchanged, so a new key
    // alone would not reorder the rows. The sort() call matters the first time, when the proxy has
    // no sort column yet.
    invalidate();
    sort(0, Qt::AscendingOrder);
}

bool PresetLibraryWidget::SortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!filter_ || !sourceModel())
        return true;
    const PresetEntry* entry = libraryEntry(sourceModel()->index(sourceRow, 0));
    return !entry || filter_->accepts(entry->package);
}

bool PresetLibraryWidget::SortFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const PresetEntry* a = libraryEntry(left);
    const PresetEntry* b = libraryEntry(right);
    if (!a || !b)
        return false;
    const PresetMetadata& x = a->package.metadata;
    const PresetMetadata& y = b->package.metadata;
    // std::string compares as unsigned bytes: capitals before small letters.
    switch (sortKey_) {
    case 1:
        // Types are ordered by enumerator value, not by any displayed name.
        return int(x.type) < int(y.type);
    case 2:
        return x.manufacturer < y.manufacturer;
    case 3:
        return x.author < y.author;
    default:
        return x.name < y.name;
    }
}

void PresetLibraryWidget::Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const PresetEntry* entry = libraryEntry(index);
    if (!entry)
        return;
    // Both corners belong to the rectangle: a row whose right edge is 299 gets an area from x 203
    // to 299. In a row narrower than the area, the left edge stops at 0.
    const QRect area(QPoint(std::max(0, option.rect.right() - actionWidth), option.rect.top()),
                     QPoint(option.rect.right(), option.rect.bottom()));
    const auto* view = qobject_cast<const PresetLibraryView*>(option.widget);
    const bool hovered = view && view->hoveredPresetId() == entry->package.name;
    QStyle* style = QApplication::style();

    // Tested first, so a running download shows its bar whether or not the entry also has a local
    // path.
    if (entry->state & Downloading) {
        QStyleOptionProgressBar bar;
        bar.rect = area;
        bar.fontMetrics = QFontMetrics(QApplication::font());
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = entry->progress;
        // Releasing over a running download cancels it.
        bar.text = hovered ? tr("Cancel") : tr("Downloading");
        bar.textAlignment = Qt::AlignCenter;
        bar.textVisible = true;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        return;
    }
    const bool local = entry->package.localPath.has_value();
    if (local && !entry->package.parameterValues.empty()) {
        style->drawItemText(painter, area, Qt::AlignCenter, QApplication::palette(), true, tr("Parametric"),
                            QPalette::PlaceholderText);
        return;
    }
    QStyleOptionButton button;
    // Only editing can be unavailable; a download button is enabled regardless. Without a
    // PresetLibraryView there is nobody to ask, and the button is drawn enabled.
    const bool enabled = !local || !view || view->canEdit();
    button.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    if (hovered && enabled)
        button.state |= QStyle::State_MouseOver;
    button.direction = QApplication::layoutDirection();
    button.rect = area;
    button.fontMetrics = QFontMetrics(QApplication::font());
    button.features = QStyleOptionButton::Flat;
    button.iconSize = QSize(16, 16);
    button.text = local ? tr("Edit") : tr("Download");
    button.icon = tamsor::icon(local ? tamsor::Icon::PageEdit : tamsor::Icon::ArrowDown);
    style->drawControl(QStyle::CE_PushButton, &button, painter);
}

QSize PresetLibraryWidget::Delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QStyledItemDelegate::sizeHint(option, index) + QSize(actionWidth, 0);
}

} // namespace editor

#include "moc_preset_library_widget.cpp"
