#pragma once

#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class QDragEnterEvent;
class QDropEvent;
class QFileSystemWatcher;
class QShortcut;

namespace editor {

class FilterPresetsWidget;
class PresetLibraryView;
class PresetRemoteSync;
class PresetSyncListModel;

namespace Ui {
class PresetLibraryWidget;
}

// The preset library panel of a main window: the presets of the process-wide
// synchroniser, with a filter popup, a sort choice, a refresh button, a button
// that opens the presets folder, an error box and a busy bar. The presets
// folder is watched and rescanned when its entries change; preset files
// dropped on the panel are copied into it. The panel keeps no settings.
class PresetLibraryWidget : public QWidget
{
    Q_OBJECT

public:
    class SortFilterModel;
    class Delegate;

    // On PresetRemoteSync::instance(); without one the panel lists nothing.
    explicit PresetLibraryWidget(QWidget* parent = nullptr);
    ~PresetLibraryWidget() override;

    PresetLibraryView* view() const;
    FilterPresetsWidget* filterWidget() const { return filter_; }
    QFileSystemWatcher* folderWatcher() const { return watcher_; }
    QShortcut* filterShortcut() const { return shortcut_; }
    PresetRemoteSync* synchroniser() const { return sync_; }

public slots:
    // Watches the presets folder and queues the first full synchronisation.
    void updateFromPath();
    // Gives the filter shortcut the key of the "Find" command (the window follows the bindings).
    void setFindKey(const QString& key);
    void synchronising();
    void synchronised();
    // Raises the dock and shows the filter popup below the filter button.
    void showFilter();
    void sortChanged();
    // Hands the presets folder to the desktop as a local-file address.
    void openFolder();
    void clearError();
    void setError(const QString& message);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SortFilterModel* proxy() const;
    // Watches the presets folder once it exists; a folder made later is picked up then.
    void armWatcher();
    void showErrorText(const QString& text);
    // The end of a file drop: the errors of the files that could not be added.
    void dropFinished(const QStringList& errors);

    PresetRemoteSync* sync_;
    PresetSyncListModel* model_;
    std::unique_ptr<Ui::PresetLibraryWidget> form_;
    FilterPresetsWidget* filter_;
    QFileSystemWatcher* watcher_;
    QShortcut* shortcut_;
    // Why dropped files were not added; shown until the next refresh or drop.
    QString dropError_;
};

// Hides the rows the filter popup rejects and sorts the others by name (0),
// type (1), make (2) or author (3); equal keys keep the synchroniser's order.
class PresetLibraryWidget::SortFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SortFilterModel(QObject* parent = nullptr);
    ~SortFilterModel() override;

    // Not owned; without one every row passes.
    void setFilterWidget(FilterPresetsWidget* filter) { filter_ = filter; }
    // Sorts again, ascending, by the key.
    void setSortKey(int key);
    int sortKey() const { return sortKey_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int sortKey_ = 0;
    FilterPresetsWidget* filter_ = nullptr;
};

// Draws a row as a standard item with, at its right end, an action area of
// actionWidth pixels: the download's progress, the label "Parametric", or a
// flat "Edit" or "Download" button. Installed on a PresetLibraryView, whose
// pointer position decides which button looks hovered.
class PresetLibraryWidget::Delegate : public QStyledItemDelegate
{
public:
    static constexpr int actionWidth = 96;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace editor
