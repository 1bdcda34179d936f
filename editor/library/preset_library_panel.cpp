// The preset library panel: its form, the synchroniser's signals, the
// presets-folder watcher, the filter popup and file drops.
#include "library/filter_presets_widget.h"
#include "library/preset_library_view.h"
#include "library/preset_library_widget.h"
#include "presets/preset_exception.h"
#include "presets/preset_list_model.h"
#include "presets/preset_remote_sync.h"

#include "ui_preset_library_widget.h"

#include "constants/shortcuts.h"

#include "icons/icons.h"
#include "log/log.h"
#include "concurrent/continuation.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFuture>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace editor {

namespace {

const QString presetFileSuffix = QStringLiteral(".kxpreset");

// toLocalFile() is empty for a URL that is not a local file, so a web link never passes.
bool isPresetFile(const QUrl& url)
{
    return url.toLocalFile().endsWith(presetFileSuffix, Qt::CaseInsensitive);
}

// Why a file could not be added to the presets folder; empty when it was, or
// when the import was cancelled.
QString dropFailure(QFuture<std::string> future)
{
    // A result means the import succeeded, so no exception needs to be looked for.
    if (future.resultCount() > 0)
        return {};
    try {
        // Called for its side effect: it rethrows the exception stored in the future. dropEvent
        // passes in futures that have already finished, so nothing blocks here.
        future.waitForFinished();
    } catch (const PresetException& e) {
        return e.code() == PresetException::ImportCancelled ? QString() : e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // Finished with neither result nor exception, as a cancelled future is; this is not reported
    // as a failure.
    return {};
}

} // namespace

PresetLibraryWidget::PresetLibraryWidget(QWidget* parent) : QWidget(parent), sync_(PresetRemoteSync::instance())
{
    // Without the program's synchroniser (tools, tests) the panel lists an empty library of its own.
    if (!sync_)
        sync_ = new PresetRemoteSync(QString(), QString(), nullptr, this);
    model_ = new PresetSyncListModel(sync_, this);
    form_ = std::make_unique<Ui::PresetLibraryWidget>();
    filter_ = new FilterPresetsWidget(this);
    watcher_ = new QFileSystemWatcher(this);
    shortcut_ = new QShortcut(this);
    form_->setupUi(this);

    // Data runs from the synchroniser through model_ and this proxy to the list. proxy() casts the
    // view's model back to SortFilterModel, so the view must keep this one.
    auto* proxy = new SortFilterModel(this);
    proxy->setFilterWidget(filter_);
    proxy->setSourceModel(model_);
    PresetLibraryView* list = form_->view;
    list->setSynchroniser(sync_);
    list->setModel(proxy);
    list->setItemDelegate(new Delegate(list));
    list->setMouseTracking(true);
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    // The list itself only starts drags; dropped files are taken by the panel, in dragEnterEvent
    // and dropEvent.
    setAcceptDrops(true);

    form_->filter->setIcon(tamsor::icon(tamsor::Icon::Filter));
    form_->refresh->setIcon(tamsor::icon(tamsor::Icon::ArrowRefresh));
    form_->folder->setIcon(tamsor::icon(tamsor::Icon::FolderOpen));

    // A refresh asked for by the user ends what a drop left in the error box.
    connect(form_->refresh, &QToolButton::clicked, this, [this] { dropError_.clear(); });
    // Connected after the lambda above because Qt calls slots in connection order: dropError_ has
    // to be empty before a pass starts, or clearError() would show the old text again.
    connect(form_->refresh, &QToolButton::clicked, sync_, &PresetRemoteSync::synchronise);
    // A change seen while a pass runs gets a pass of its own after it.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, sync_, [this] { sync_->rescanFolder(); });
    connect(form_->filter, &QToolButton::clicked, this, &PresetLibraryWidget::showFilter);
    connect(form_->folder, &QToolButton::clicked, this, &PresetLibraryWidget::openFolder);
    connect(filter_, &FilterPresetsWidget::filterUpdated, proxy, &QSortFilterProxyModel::invalidate);
    connect(form_->sort, &QComboBox::currentIndexChanged, this, &PresetLibraryWidget::sortChanged);
    connect(shortcut_, &QShortcut::activated, this, &PresetLibraryWidget::showFilter);
    connect(sync_, &PresetRemoteSync::synchronising, this, &PresetLibraryWidget::synchronising);
    connect(sync_, &PresetRemoteSync::synchronised, this, &PresetLibraryWidget::synchronised);
    connect(sync_, &PresetRemoteSync::errorOcurred, this, &PresetLibraryWidget::setError);
    // The key works only while the focus is in the panel or one of its children, leaving it free
    // for other parts of the window.
    shortcut_->setContext(Qt::WidgetWithChildrenShortcut);
    updateFromPath();
}

PresetLibraryWidget::~PresetLibraryWidget() = default;

PresetLibraryView* PresetLibraryWidget::view() const
{
    return form_->view;
}

PresetLibraryWidget::SortFilterModel* PresetLibraryWidget::proxy() const
{
    return static_cast<SortFilterModel*>(form_->view->model());
}

// May be called at any time and as often as wanted: it does nothing when there is no path, no such
// directory or an existing watch. The repeated calls matter because QFileSystemWatcher drops a
// directory once it is deleted, so a recreated folder needs adding again.
void PresetLibraryWidget::armWatcher()
{
    const QString folder = sync_->presetsPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || watcher_->directories().contains(folder))
        return;
    if (!watcher_->addPath(folder))
        TAMSOR_LOG(warning) << "Cannot watch the presets folder " << folder.toStdString();
}

void PresetLibraryWidget::updateFromPath()
{
    armWatcher();
    // Queued so that the pass starts from the event loop, after the constructor that calls this
    // has returned.
    QMetaObject::invokeMethod(sync_, &PresetRemoteSync::synchronise, Qt::QueuedConnection);
}

// The text is read in the platform's native notation; an empty string leaves the shortcut without
// a key.
void PresetLibraryWidget::setFindKey(const QString& key)
{
    shortcut_->setKey(QKeySequence::fromString(key, QKeySequence::NativeText));
}

void PresetLibraryWidget::synchronising()
{
    clearError();
    // The synchronisation has made the presets folder by now.
    armWatcher();
    form_->view->hide();
    form_->progress->show();
}

void PresetLibraryWidget::synchronised()
{
    armWatcher();
    form_->view->show();
    form_->progress->hide();
    // The makes on offer follow the library just read. The sort key is applied again below because
    // the constructor never passes the sort box's initial choice to the proxy.
    filter_->setPresets(sync_->allMetadata());
    sortChanged();
}

void PresetLibraryWidget::showFilter()
{
    if (QWidget* dock = parentWidget())
        dock->raise();
    // The popup needs screen coordinates. It opens directly under the button: a button at (100,
    // 200) that is 24 high puts it at (100, 224).
    const QPoint corner = form_->filter->mapToGlobal(QPoint(0, 0));
    filter_->setGeometry(corner.x(), corner.y() + form_->filter->height(), filter_->width(), filter_->height());
    filter_->show();
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->focusNameField();
}

// The row number in the sort box is the key itself, so reordering the entries in the form changes
// what each one sorts by.
void PresetLibraryWidget::sortChanged()
{
    proxy()->setSortKey(form_->sort->currentIndex());
}

void PresetLibraryWidget::openFolder()
{
    const QString folder = sync_->presetsPath();
    if (folder.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

void PresetLibraryWidget::showErrorText(const QString& text)
{
    form_->error->show();
    form_->errorIcon->setPixmap(tamsor::icon(tamsor::Icon::Warning).pixmap(16, QIcon::Normal, QIcon::Off));
    form_->errorLabel->setText(text);
}

// Errors from a drop outlive the pass that the drop starts; only a refresh by the user or another
// drop removes them from dropError_.
void PresetLibraryWidget::clearError()
{
    if (dropError_.isEmpty())
        form_->error->hide();
    else
        showErrorText(dropError_);
}

// The synchroniser's message comes first and the kept drop errors follow on their own lines, so
// neither hides the other.
void PresetLibraryWidget::setError(const QString& message)
{
    showErrorText(dropError_.isEmpty() ? message : message + QLatin1Char('\n') + dropError_);
}

void PresetLibraryWidget::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The empty check is needed because all_of is true for an empty list. A single file of another
    // kind refuses the whole drag.
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), isPresetFile))
        event->acceptProposedAction();
}

void PresetLibraryWidget::dropEvent(QDropEvent* event)
{
    dropError_.clear();
    QList<QFuture<std::string>> imports;
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!isPresetFile(url))
            continue;
        const QString path = url.toLocalFile();
        // names and imports grow together, so index i in the continuation pairs a file name with
        // its own future.
        names << QFileInfo(path).fileName();
        imports << sync_->importFromFilesystem(path);
    }
    // Without any import there is nothing to wait for, but dropFinished still clears the error
    // state and starts a pass.
    if (imports.isEmpty()) {
        dropFinished({});
        return;
    }
    // whenAll finishes once every import has ended, failed ones included, and keeps their order.
    // One bad file therefore does not hide the outcome of the others.
    tamsor::thenIn(this, QtFuture::whenAll(imports.begin(), imports.end()),
                   [this, names](const QList<QFuture<std::string>>& done) {
                       QStringList errors;
                       for (qsizetype i = 0; i < done.size(); ++i) {
                           const QString failure = dropFailure(done.at(i));
                           if (!failure.isEmpty())
                               errors << tr("%1: %2").arg(names.value(i), failure);
                       }
                       dropFinished(errors);
                   });
}

void PresetLibraryWidget::dropFinished(const QStringList& errors)
{
    // Stored before synchronise() because the pass calls clearError(), which shows this text
    // again, or hides the box when it is empty.
    dropError_ = errors.join(QLatin1Char('\n'));
    if (!dropError_.isEmpty()) {
        TAMSOR_LOG(warning) << "Dropped presets not added: " << dropError_.toStdString();
        showErrorText(dropError_);
    }
    sync_->synchronise();
}

} // namespace editor
