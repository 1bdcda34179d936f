/*
 * Gives each row of the preset list a clickable strip at its end whose action depends on the
 * preset's state. Mouse events go to QListView first, then buttonEntryAt translates the position
 * through the proxy into a preset entry. Moving records the hovered preset and repaints; releasing
 * cancels a download, opens a local preset or starts a download.
 */
#include "library/preset_library_view.h"

#include "library/preset_library_widget.h"
#include "presets/preset_list_model.h"

#include <QMouseEvent>

namespace editor {

PresetLibraryView::PresetLibraryView(QWidget* parent) : QListView(parent) {}

PresetLibraryView::~PresetLibraryView() = default;

// Null when none was set and the program has none, so callers must check.
PresetRemoteSync* PresetLibraryView::synchroniser() const
{
    return sync_ ? sync_ : PresetRemoteSync::instance();
}

// An editor without an availability test counts as available; one without an open function cannot
// edit.
bool PresetLibraryView::canEdit() const
{
    return editor_.open && (!editor_.available || editor_.available());
}

std::optional<PresetEntry> PresetLibraryView::buttonEntryAt(const QMouseEvent* event) const
{
    if (state() == QAbstractItemView::EditingState)
        return std::nullopt;
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    // Only the last actionWidth pixels of the row's width count as the button.
    if (position.x() < visualRect(index).width() - PresetLibraryWidget::Delegate::actionWidth)
        return std::nullopt;
    // The proxy sorts and filters, so its row numbers differ from those of the list model that
    // holds the entries.
    QModelIndex source = index;
    if (const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(model()))
        source = proxy->mapToSource(index);
    const auto* list = qobject_cast<const PresetSyncListModel*>(source.model());
    if (!source.isValid() || !list)
        return std::nullopt;
    return list->entry(source);
}

void PresetLibraryView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const std::optional<PresetEntry> entry = buttonEntryAt(event);
    hovered_ = entry ? entry->package.name : std::string();
    viewport()->update();
}

void PresetLibraryView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    const std::optional<PresetEntry> entry = buttonEntryAt(event);
    PresetRemoteSync* sync = synchroniser();
    if (!entry || !sync)
        return;
    const std::string& id = entry->package.name;
    // Tested first, so a click during a download cancels it even if a local copy exists.
    if (entry->state & Downloading) {
        sync->cancelDownload(id);
    } else if (entry->package.localPath) {
        if (!canEdit())
            return;
        // The opened archive may change: a later import reads it again.
        sync->unloadPreset(id);
        editor_.open(QString::fromStdString(*entry->package.localPath));
    } else if (entry->package.remote) {
        sync->download(id);
    }
}

} // namespace editor

#include "moc_preset_library_view.cpp"
