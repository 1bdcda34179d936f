/*
 * Collects STEP files and import options, reads the files on a worker thread and adds the
 * resulting tree to the document. import() saves the options, cancels the current run and starts a
 * new reader on a thread of its own. The reader's signals come back to the dialog, which acts on
 * results and progress only while that reader is still reader_. Success adds the tree and closes
 * the dialog; failure leaves it open with the messages. runs_ keeps each reader and its thread
 * until the reader reports that it has finished, so a cancelled run can wind down beside a new
 * one.
 */
#include "dialogs/import_step_dialog.h"

#include "document/asker.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "step/cad_reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSpacerItem>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace editor {

namespace {

// Serves as the settings group and, in browse(), as the first part of a full key, so both end up
// in the same group.
const char* const importStepGroup = "ImportStepDialog";

// std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes a,
// b, b and then a, b. Names that differ in case both stay.
QStringList sortedUnique(QStringList list)
{
    list.sort(Qt::CaseSensitive);
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// The range and decimals are set before the value, because the box clamps and rounds what it is
// given to those in force. The percentage box is made here too, with its own suffix and a maximum
// of 100.
QDoubleSpinBox* lengthSpinBox(QWidget* parent, const char* name, const QString& suffix, double maximum, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setSuffix(suffix);
    box->setMinimum(0.0);
    box->setMaximum(maximum);
    box->setDecimals(2);
    box->setSingleStep(1.0);
    box->setValue(value);
    return box;
}

// The file list holds whole paths (what the reader gets and an edit in place changes), but shows
// each file by its name, after the part of its folder that tells it from the other folders listed:
// the nearest folders that differ, the ones all of them share beyond that left out ("cell_A/…/"
// for ".../cell_A/exports/step"). Files of one folder show by their names alone. The tool tip
// holds the whole path.
class StepFileListModel : public QStringListModel
{
public:
    // A shown name depends on all the listed folders, so any change to the list recomputes every
    // name. The connections are made here, before a view can connect to the model, so the names
    // are fresh when the view reacts to the same signal.
    explicit StepFileListModel(QObject* parent) : QStringListModel(parent)
    {
        connect(this, &QAbstractItemModel::modelReset, this, &StepFileListModel::updateShownNames);
        connect(this, &QAbstractItemModel::rowsInserted, this, &StepFileListModel::updateShownNames);
        connect(this, &QAbstractItemModel::rowsRemoved, this, &StepFileListModel::updateShownNames);
        connect(this, &QAbstractItemModel::rowsMoved, this, &StepFileListModel::updateShownNames);
        connect(this, &QAbstractItemModel::dataChanged, this, &StepFileListModel::updateShownNames);
    }

    // Only the display and tool tip roles are replaced; editing still gets the whole path from the
    // base class. The check against shown_ covers a moment when the list already has more rows
    // than there are computed names.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.isValid() && index.row() < shown_.size()) {
            if (role == Qt::DisplayRole)
                return shown_.at(index.row());
            if (role == Qt::ToolTipRole)
                return QDir::toNativeSeparators(stringList().at(index.row()));
        }
        return QStringListModel::data(index, role);
    }

private:
    using Folder = QStringList;

    // The last count folders of folder (all of them when it has fewer).
    static Folder lastFolders(const Folder& folder, qsizetype count)
    {
        // The maximum keeps the start from going negative: with three folders, count 2 starts at 1
        // and count 5 starts at 0.
        return folder.mid(std::max<qsizetype>(0, folder.size() - count));
    }

    // Take /w/cell_A/exports/step/a.step and /w/cell_B/exports/step/b.step. Both folders end with
    // exports/step, so shared is 2. One or two nearest folders do not tell them apart, three do,
    // so part is cell_A/exports/step. Dropping the two shared ones and adding the ellipsis shows
    // the first file as "cell_A/…/a.step".
    void updateShownNames()
    {
        const QStringList paths = stringList();
        std::vector<Folder> folders;
        for (const QString& path : paths) {
            Folder folder = QFileInfo(path).absolutePath().split(QLatin1Char('/'));
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(std::move(folder));
        }
        // The folders all of them end with tell nothing apart.
        qsizetype shared = 0;
        // With a single folder there is nothing to tell apart, and shared stays 0.
        if (folders.size() > 1) {
            const Folder& first = folders.front();
            while (shared < first.size()) {
                const QString& name = first[first.size() - 1 - shared];
                // The size is tested before the index, since another folder may have fewer levels
                // than the first.
                const bool all = std::all_of(folders.begin(), folders.end(), [&](const Folder& folder) {
                    return folder.size() > shared && folder[folder.size() - 1 - shared] == name;
                });
                if (!all)
                    break;
                ++shared;
            }
        }
        QStringList shown;
        for (const QString& path : paths) {
            const QFileInfo file(path);
            if (folders.size() < 2) {
                shown << file.fileName();
                continue;
            }
            const Folder folder = file.absolutePath().split(QLatin1Char('/'));
            // As few of its nearest folders as tell it from every other folder.
            qsizetype count = 1;
            // Ends at the latest when the whole folder is taken. Folders are compared by their
            // last parts, so a short folder can match only while it still has as many levels as
            // count asks for.
            while (count < folder.size() && std::any_of(folders.begin(), folders.end(), [&](const Folder& other) {
                       return other != folder && lastFolders(other, count) == lastFolders(folder, count);
                   }))
                ++count;
            Folder part = lastFolders(folder, count);
            // At least one folder always stays in front of the ellipsis.
            const qsizetype dropped = std::min(shared, part.size() - 1);
            part.resize(part.size() - dropped);
            if (dropped > 0)
                part << QStringLiteral("\u2026");
            shown << QDir::toNativeSeparators(part.join(QLatin1Char('/')) + QLatin1Char('/') + file.fileName());
        }
        shown_ = shown;
    }

    // The shown names by row, parallel to stringList().
    QStringList shown_;
};

// Rows as wide as the list and no wider: an entry too long for the list shows elided in the
// middle, where the view elides, instead of making the list scroll sideways and cut every entry
// at the same place.
class ListWideDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width of 1 never exceeds the view; the height stays what the base class works out for
    // the entry.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {1, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

} // namespace

// Looks at the ending only, not at the file itself. An empty path, which QUrl::toLocalFile() gives
// for a URL that is not a local file, does not pass.
bool isStepFile(const QString& path)
{
    return path.endsWith(QStringLiteral(".step"), Qt::CaseInsensitive)
           || path.endsWith(QStringLiteral(".stp"), Qt::CaseInsensitive);
}

// Points to the dialog's widgets without owning them; they are deleted through their Qt parents.
// The pointers are usable only after setup() has run.
struct ImportStepForm
{
    QGroupBox* filesGroup;
    QListView* files;
    QPushButton* browse;
    QPushButton* remove;
    QGroupBox* settingsGroup;
    QGroupBox* filter;
    QDoubleSpinBox* minimumPartSize;
    QGroupBox* hull;
    QComboBox* hullType;
    QLabel* collisionMarginLabel;
    QDoubleSpinBox* margin;
    QGroupBox* group;
    QDoubleSpinBox* boxPercentage;
    QLabel* error;
    QProgressBar* progressBar;
    QDialogButtonBox* buttonBox;

    void setup(QDialog* dialog)
    {
        // A name given to the dialog beforehand is kept.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("editor__ImportStepDialog"));
        dialog->resize(634, 427);
        dialog->setWindowTitle(ImportStepDialog::tr("Import STEP Model"));
        auto* horizontal = new QHBoxLayout(dialog);
        horizontal->setObjectName(QStringLiteral("horizontalLayout"));

        filesGroup = new QGroupBox(ImportStepDialog::tr("Files"), dialog);
        filesGroup->setObjectName(QStringLiteral("filesGroup"));
        auto* filesGrid = new QGridLayout(filesGroup);
        filesGrid->setObjectName(QStringLiteral("gridLayout_4"));
        files = new QListView(filesGroup);
        files->setObjectName(QStringLiteral("files"));
        filesGrid->addWidget(files, 0, 0, 1, 2);
        auto* buttons = new QHBoxLayout();
        buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
        browse = new QPushButton(ImportStepDialog::tr("&Browse..."), filesGroup);
        browse->setObjectName(QStringLiteral("browse"));
        remove = new QPushButton(ImportStepDialog::tr("Remove"), filesGroup);
        remove->setObjectName(QStringLiteral("remove"));
        buttons->addWidget(browse);
        buttons->addWidget(remove);
        filesGrid->addLayout(buttons, 1, 0, 1, 2);
        // The settings take what they need, the file names the rest.
        horizontal->addWidget(filesGroup, 1);

        settingsGroup = new QGroupBox(ImportStepDialog::tr("Settings"), dialog);
        settingsGroup->setObjectName(QStringLiteral("settingsGroup"));
        auto* vertical = new QVBoxLayout(settingsGroup);
        vertical->setObjectName(QStringLiteral("verticalLayout"));

        filter = new QGroupBox(ImportStepDialog::tr("Remove Small Parts (?)"), settingsGroup);
        filter->setObjectName(QStringLiteral("filter"));
        // The checkable group boxes double as switches: unchecking one disables the fields inside
        // it, and import() reads the check mark as the option.
        filter->setCheckable(true);
        filter->setToolTip(ImportStepDialog::tr(
            "<html><head/><body><p>Remove parts from the model where the <span style=\" font-style:italic;\">maximum "
            "dimension </span>is lower than a specified value.</p></body></html>"));
        auto* filterGrid = new QGridLayout(filter);
        filterGrid->setObjectName(QStringLiteral("gridLayout"));
        auto* sizeLabel = new QLabel(ImportStepDialog::tr("Minimum Size"), filter);
        sizeLabel->setObjectName(QStringLiteral("label_3"));
        filterGrid->addWidget(sizeLabel, 0, 0);
        minimumPartSize = lengthSpinBox(filter, "minimumPartSize", ImportStepDialog::tr("mm"), 999999.0, 5.0);
        minimumPartSize->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        filterGrid->addWidget(minimumPartSize, 0, 1);
        vertical->addWidget(filter);

        hull = new QGroupBox(ImportStepDialog::tr("Hull Generation"), settingsGroup);
        hull->setObjectName(QStringLiteral("hull"));
        hull->setCheckable(true);
        hull->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* hullGrid = new QGridLayout(hull);
        hullGrid->setObjectName(QStringLiteral("gridLayout_3"));
        auto* typeLabel = new QLabel(ImportStepDialog::tr("Type"), hull);
        typeLabel->setObjectName(QStringLiteral("label"));
        hullGrid->addWidget(typeLabel, 0, 0);
        hullType = new QComboBox(hull);
        hullType->setObjectName(QStringLiteral("hullType"));
        // The order counts: boundsTypeChanged() takes index 0 for the bounding box, and the index
        // itself is saved in the settings and passed to the reader. A new entry belongs at the
        // end, or saved choices change their meaning.
        hullType->addItem(ImportStepDialog::tr("Bounding Box"));
        hullType->addItem(ImportStepDialog::tr("Convex Hull"));
        hullGrid->addWidget(hullType, 0, 1);
        collisionMarginLabel = new QLabel(ImportStepDialog::tr("Collision Margin"), hull);
        collisionMarginLabel->setObjectName(QStringLiteral("collisionMarginLabel"));
        hullGrid->addWidget(collisionMarginLabel, 1, 0);
        margin = lengthSpinBox(hull, "margin", ImportStepDialog::tr("mm"), 99999999.0, 0.0);
        hullGrid->addWidget(margin, 1, 1);
        vertical->addWidget(hull);

        group = new QGroupBox(ImportStepDialog::tr("Grouping (?)"), settingsGroup);
        group->setObjectName(QStringLiteral("group"));
        group->setFlat(false);
        group->setCheckable(true);
        // A group box becomes checked when it is made checkable, so this one is switched off
        // explicitly.
        group->setChecked(false);
        group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        group->setToolTip(ImportStepDialog::tr(
            "<html><head/><body><p><span style=\" font-style:italic;\">Grouping: </span>Groups objects by percentage "
            "of their overlapping <span style=\" font-weight:600;\">volume</span>.</p></body></html>"));
        auto* groupGrid = new QGridLayout(group);
        groupGrid->setObjectName(QStringLiteral("gridLayout_2"));
        auto* distanceLabel = new QLabel(ImportStepDialog::tr("Group overlap percentage"), group);
        distanceLabel->setObjectName(QStringLiteral("distanceLabel"));
        distanceLabel->setWordWrap(true);
        groupGrid->addWidget(distanceLabel, 0, 0);
        boxPercentage = lengthSpinBox(group, "boxPercentage", ImportStepDialog::tr("%"), 100.0, 50.0);
        groupGrid->addWidget(boxPercentage, 0, 1);
        vertical->addWidget(group);

        // Takes up the spare height, which keeps the message, the progress bar and the buttons at
        // the bottom.
        vertical->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

        // The starting text is not seen, because updateButtons() hides the label in the
        // constructor; later messages replace it.
        error = new QLabel(ImportStepDialog::tr("<html><head/><body><p>Ready</p></body></html>"), settingsGroup);
        error->setObjectName(QStringLiteral("error"));
        error->setStyleSheet(QStringLiteral("color: rgb(255, 55, 55);\nfont-weight: bold;"));
        vertical->addWidget(error);

        progressBar = new QProgressBar(settingsGroup);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setMinimumSize(0, 40);
        progressBar->setValue(0);
        progressBar->setTextVisible(true);
        vertical->addWidget(progressBar);

        buttonBox = new QDialogButtonBox(settingsGroup);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttonBox->setCenterButtons(false);
        vertical->addWidget(buttonBox);
        horizontal->addWidget(settingsGroup);

        // Matches slots to child widgets by object name, so it has to come after all the names are
        // set.
        QMetaObject::connectSlotsByName(dialog);
    }
};

// The widgets must exist before anything else here runs. The signals are connected before the
// stored settings are applied, so that loading them updates the dependent fields as a user's
// change would.
ImportStepDialog::ImportStepDialog(Document* document, QWidget* parent)
    : QDialog(parent), document_(document), settings_(new QSettings(this)), ui_(std::make_unique<ImportStepForm>()),
      model_(new StepFileListModel(this))
{
    ui_->setup(this);
    setAcceptDrops(true);
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("&Import"));
    updateButtons();
    ui_->files->setModel(model_);
    // An entry too long for the list keeps its start and its end, where the file name is.
    ui_->files->setItemDelegate(new ListWideDelegate(ui_->files));
    ui_->files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_->files->setTextElideMode(Qt::ElideMiddle);
    // Ok starts the import instead of accepting the dialog, which stays open while the files are
    // read.
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &ImportStepDialog::import);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &ImportStepDialog::cancel);
    // A stored type other than 0 changes the index below and so disables the margin. A stored 0
    // changes nothing, and the margin is enabled from the start.
    connect(ui_->hullType, &QComboBox::currentIndexChanged, this, &ImportStepDialog::boundsTypeChanged);
    connect(ui_->remove, &QPushButton::clicked, this, &ImportStepDialog::removeCurrent);
    connect(ui_->browse, &QPushButton::clicked, this, &ImportStepDialog::browse);

    settings_->beginGroup(QString::fromLatin1(importStepGroup));
    // The fallbacks given here win over the values set up in the form: without a stored value the
    // overlap percentage becomes 75, not 50.
    const int boundsType = settings_->value(QStringLiteral("boundsType"), 0).toInt();
    ui_->hull->setChecked(settings_->value(QStringLiteral("boundsEnabled"), false).toBool());
    ui_->hullType->setCurrentIndex(boundsType);
    ui_->margin->setValue(settings_->value(QStringLiteral("boundsMargin"), 0.0).toDouble());
    ui_->group->setChecked(settings_->value(QStringLiteral("group"), false).toBool());
    ui_->boxPercentage->setValue(settings_->value(QStringLiteral("groupPercentage"), 75.0).toDouble());
    ui_->filter->setChecked(settings_->value(QStringLiteral("filter"), true).toBool());
    ui_->minimumPartSize->setValue(settings_->value(QStringLiteral("filterMinimumSize"), 5.0).toDouble());
    settings_->endGroup();
}

ImportStepDialog::~ImportStepDialog()
{
    // Only when the application ends with an import under way: its reader stops at its next check.
    reader_ = nullptr;
    // The cancel comes first, because wait() blocks until read() has returned. The reader is
    // deleted through its own thread's event handling. The thread object goes last: destroying a
    // QThread that is still running ends the program.
    for (const Run& run : runs_) {
        run.reader->cancel();
        disconnect(run.reader, nullptr, this, nullptr);
        run.reader->deleteLater();
        run.thread->quit();
        run.thread->wait();
        delete run.thread;
    }
}

// Lets the owner give up the dialog without waiting for a reader. With no run left it is deleted
// from the event loop; otherwise readerFinished() does so once the last run is gone.
void ImportStepDialog::deleteWhenStopped()
{
    deleteWhenStopped_ = true;
    if (runs_.empty())
        deleteLater();
}

QStringList ImportStepDialog::files() const
{
    return model_->stringList();
}

// An empty list returns early, which also leaves a shown message in place, since updateButtons()
// would hide it.
void ImportStepDialog::appendFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    model_->setStringList(sortedUnique(model_->stringList() + paths));
    updateButtons();
}

void ImportStepDialog::import()
{
    saveSettings();
    // Stays off until updateButtons() runs again. Changing the file list does that too, so a
    // second import can be started while the first is still reading.
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui_->progressBar->show();

    // The widgets are read here, on the dialog's thread, because Qt allows no access to them from
    // another one.
    CADReader::Options options;
    options.files = model_->stringList();
    options.boundsEnabled = ui_->hull->isChecked();
    options.boundsType = ui_->hullType->currentIndex();
    options.boundsMargin = ui_->margin->value();
    options.group = ui_->group->isChecked();
    options.groupPercentage = ui_->boxPercentage->value();
    options.filter = ui_->filter->isChecked();
    options.filterMinimumSize = ui_->minimumPartSize->value();
    options.limits = limits_;
    // Messages of an earlier attempt must not show up in this run's result.
    problems_.clear();

    // A new run first ends the one before it.
    cancelReader();
    // Has no parent, because Qt does not move an object with a parent to another thread. The
    // thread has none either; readerFinished() or the destructor deletes it.
    auto* reader = new CADReader(options);
    auto* thread = new QThread();
    reader->moveToThread(thread);
    // Set before the thread starts, so that even the first signal finds its reader to be the
    // current one.
    reader_ = reader;
    runs_.push_back({reader, thread});
    // The reader lives on the new thread by now, so read() runs there and not on the dialog's
    // thread.
    connect(thread, &QThread::started, reader, &CADReader::read);
    // Only the current reader is heard; one that was cancelled only reports that it has finished.
    connect(reader, &CADReader::progressChanged, this, [this, reader](double fraction) {
        // The signal is delivered through the dialog's event loop and may arrive after a cancel or
        // a restart, so the comparison is made on arrival and not when connecting.
        if (reader == reader_)
            setProgress(fraction);
    });
    connect(reader, &CADReader::progressMessage, this, [this, reader](const QString& message) {
        if (reader == reader_)
            setProgressText(message);
    });
    connect(reader, &CADReader::succeeded, this, [this, reader] {
        if (reader == reader_)
            readerSucceeded(reader);
    });
    connect(reader, &CADReader::failed, this, [this, reader](const QString& message) {
        if (reader == reader_)
            readerFailed(message);
    });
    connect(reader, &CADReader::warned, this, [this, reader](const QString& message) {
        if (reader == reader_)
            readerWarned(message);
    });
    // Not compared with reader_: cancelled runs have to be cleaned up as well.
    connect(reader, &CADReader::finished, this, [this, reader] { readerFinished(reader); });
    thread->start(QThread::InheritPriority);
}

void ImportStepDialog::cancel()
{
    reject();
}

// The Cancel button comes here through cancel(), and Escape and closing the window do so through
// QDialog, so each way of dismissing the dialog cancels the reader.
void ImportStepDialog::reject()
{
    // Directly: the reader's thread takes no events while it reads. The dialog does not wait for it.
    cancelReader();
    QDialog::reject();
}

// The margin can be edited only for the bounding box. Its value is kept when disabled and is still
// saved and passed on by import().
void ImportStepDialog::boundsTypeChanged(int)
{
    const bool box = ui_->hullType->currentIndex() == 0;
    ui_->collisionMarginLabel->setEnabled(box);
    ui_->margin->setEnabled(box);
}

// One file of another kind, or a URL that is not local, is enough to leave the whole drag
// unaccepted.
void ImportStepDialog::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    for (const QUrl& url : urls)
        if (!isStepFile(url.toLocalFile()))
            return;
    event->acceptProposedAction();
}

// Filters again file by file; if nothing is left, appendFiles() returns without touching the list.
void ImportStepDialog::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (isStepFile(url.toLocalFile()))
            paths.append(url.toLocalFile());
    appendFiles(paths);
}

// Puts the dialog back to idle and not just its buttons: it also hides the progress bar and the
// message. Whoever wants to show a message has to do so after this call.
void ImportStepDialog::updateButtons()
{
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!model_->stringList().isEmpty());
    ui_->progressBar->hide();
    ui_->error->hide();
}

// The keys have to match those read in the constructor. The file list is not stored, so it starts
// empty each time.
void ImportStepDialog::saveSettings()
{
    settings_->beginGroup(QString::fromLatin1(importStepGroup));
    settings_->setValue(QStringLiteral("boundsEnabled"), ui_->hull->isChecked());
    settings_->setValue(QStringLiteral("boundsType"), ui_->hullType->currentIndex());
    settings_->setValue(QStringLiteral("boundsMargin"), ui_->margin->value());
    settings_->setValue(QStringLiteral("group"), ui_->group->isChecked());
    settings_->setValue(QStringLiteral("groupPercentage"), ui_->boxPercentage->value());
    settings_->setValue(QStringLiteral("filter"), ui_->filter->isChecked());
    settings_->setValue(QStringLiteral("filterMinimumSize"), ui_->minimumPartSize->value());
    settings_->endGroup();
}

void ImportStepDialog::browse()
{
    // No settings group is open here, so the key carries the group name itself.
    const QString key = QString::fromLatin1(importStepGroup) + QStringLiteral("/cadPath");
    const QString remembered = settings_->value(key).toString();
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, tr("Import CAD File"),
        existingFolder(remembered.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                            : remembered),
        tr("STEP files (*.stp *.step *.STP *.STEP)"));
    // Closing the file dialog without a choice keeps the list, the remembered folder and any
    // message.
    if (chosen.isEmpty())
        return;
    // The folder of the first chosen file is where the next browse starts.
    settings_->setValue(key, QFileInfo(chosen.first()).absoluteDir().absolutePath());
    model_->setStringList(sortedUnique(model_->stringList() + chosen));
    updateButtons();
}

// Without a current entry nothing is removed, but the dialog still returns to its idle state.
// Removing a row also makes the model recompute the names of the remaining files.
void ImportStepDialog::removeCurrent()
{
    const QModelIndex current = ui_->files->currentIndex();
    if (current.isValid())
        model_->removeRow(current.row());
    updateButtons();
}

// Runs on the dialog's thread. It takes the tree from the reader, adds it under the world and
// closes the dialog only if that worked.
void ImportStepDialog::readerSucceeded(CADReader* reader)
{
    // A success that crossed a cancel, or that arrives after the dialog was closed, adds nothing.
    if (reader->isCancelled() || !document_) {
        updateButtons();
        return;
    }
    // From now on cancelReader() finds nothing to cancel.
    reader_ = nullptr;
    // From here on the import can no longer be cancelled. Adding many parts keeps the window busy
    // for a while, so the buttons show that before it starts.
    ui_->buttonBox->setEnabled(false);
    // Paints at once; an ordinary update would wait for the event loop, which does not run again
    // until the parts are added.
    repaint();
    std::unique_ptr<urdf::Element> root = reader->takeRootLink();
    // A null root counts as a failure and never reaches the document.
    const bool added = root && document_->addElement(root, document_->project()->world(), -1);
    // Enabled again before the result is looked at, so that a failed attempt leaves usable
    // buttons.
    ui_->buttonBox->setEnabled(true);
    if (!added) {
        // The list and options stay for another attempt.
        updateButtons();
        // Set after updateButtons(), which hides the label.
        ui_->error->setText(tr("The imported parts could not be added to the cell."));
        ui_->error->show();
        return;
    }
    // The dialog closes: what went wrong with some files is told where it outlives it.
    const QStringList skipped = reader->skippedFiles();
    if (!problems_.isEmpty() || !skipped.isEmpty()) {
        // Counted from the reader's own options, because the list in the dialog may have changed
        // since the start. With 5 files and 2 skipped the text says "Imported 3 of 5 files".
        const int total = static_cast<int>(reader->options().files.size());
        const QString summary = skipped.isEmpty() ? tr("The STEP files were imported, with warnings.")
                                                  : tr("Imported %1 of %2 files; skipped: %3.")
                                                        .arg(total - skipped.size())
                                                        .arg(total)
                                                        .arg(skipped.join(QStringLiteral(", ")));
        // The parent is the dialog's parent, so the box survives the dialog. open() does not
        // block, and the box deletes itself when it is closed.
        auto* box =
            new QMessageBox(QMessageBox::Warning, tr("Import STEP Model"), summary, QMessageBox::Ok, parentWidget());
        box->setObjectName(QStringLiteral("importProblems"));
        box->setInformativeText(problems_.join(QLatin1Char('\n')));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // Does not pass through reject(), so nothing is cancelled on this way out.
    done(QDialog::Accepted);
}

// The idle state comes first, because it hides the label that showProblems() then shows. Warnings
// that came earlier in the run stay in the list and appear above the failure.
void ImportStepDialog::readerFailed(const QString& message)
{
    updateButtons();
    problems_.append(message);
    showProblems();
}

// The run goes on after a warning. The message is shown now and kept, so that readerSucceeded()
// can repeat it after the dialog has closed.
void ImportStepDialog::readerWarned(const QString& message)
{
    problems_.append(message);
    showProblems();
}

void ImportStepDialog::showProblems()
{
    // Plain text: file names may hold what rich text would take for markup. Long messages wrap
    // rather than widen the dialog.
    ui_->error->setTextFormat(Qt::PlainText);
    ui_->error->setWordWrap(true);
    // Shows the whole list each time, one message per line, and not just the newest.
    ui_->error->setText(problems_.join(QLatin1Char('\n')));
    ui_->error->show();
}

// Maps a fraction from 0 to 1 onto the bar's range and rounds to the nearest step: on a bar from 0
// to 100, 0.256 gives 26.
void ImportStepDialog::setProgress(double fraction)
{
    const int minimum = ui_->progressBar->minimum();
    const int maximum = ui_->progressBar->maximum();
    ui_->progressBar->setValue(static_cast<int>(std::lround(minimum + fraction * (maximum - minimum))));
}

// QProgressBar itself replaces %p by the current percentage, so the message "Reading" at 26 shows
// as "Reading (26%)" and keeps counting without a new call.
void ImportStepDialog::setProgressText(const QString& message)
{
    ui_->progressBar->setFormat(QStringLiteral("%1 (%p%)").arg(message, 0, QLatin1Char(' ')));
}

// Only asks the reader to stop and forgets it as the current one, so results still on their way
// are ignored. The run stays in runs_ until readerFinished(). cancel() is called from the dialog's
// thread while read() may be running on the other, so it has to cope with that.
void ImportStepDialog::cancelReader()
{
    if (!reader_)
        return;
    reader_->cancel();
    reader_ = nullptr;
}

// Ends one run, whether it succeeded, failed or was cancelled. A reader that is no longer in runs_
// has been dealt with already.
void ImportStepDialog::readerFinished(CADReader* reader)
{
    const auto run = std::find_if(runs_.begin(), runs_.end(), [reader](const Run& r) { return r.reader == reader; });
    if (run == runs_.end())
        return;
    // Copied out first, because erasing the run invalidates the iterator.
    QThread* thread = run->thread;
    runs_.erase(run);
    // After a failure the reader is still the current one and must not be left pointing at a
    // deleted object. A newer reader is not affected.
    if (reader == reader_)
        reader_ = nullptr;
    disconnect(reader, nullptr, this, nullptr);
    // Deleted on its own thread as that thread's event loop ends; read() has returned or is about to.
    reader->deleteLater();
    // The event loop can end only after read() has returned, so wait() lasts just for that
    // remainder. Only then may the thread object be deleted.
    thread->quit();
    thread->wait();
    delete thread;
    // Completes a deletion that deleteWhenStopped() had to put off while runs were left.
    if (deleteWhenStopped_ && runs_.empty())
        deleteLater();
}

} // namespace editor

#include "moc_import_step_dialog.cpp"
