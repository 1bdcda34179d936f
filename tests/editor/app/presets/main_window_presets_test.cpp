// Preset import into the main window's cell, with a synchroniser double that
// serves real preset archives (made from the Panda cell the way the preset
// export makes them) through ready, failing, cancelled and slow futures.
#include "app/main_window.h"
#include "app/window_preset_drops.h"

#include "editor/app/saved_cells.h"
#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "cell/body.h"
#include "cell/element.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "dialogs/bulk_rename_dialog.h"
#include "document/document.h"
#include "persistence/preset_package.h"
#include "persistence/preset_serialiser.h"
#include "presets/preset_exception.h"
#include "presets/preset_remote_sync.h"
#include "models/simplified_world_model.h"
#include "panels/urdf_widget.h"
#include "view/preset_drag_context.h"
#include "view/simulation_widget.h"

#include "ids/system_uuid.h"

#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs the event loop until done() holds or the time is up. Timers, future watchers and queued
// calls of this thread only advance while events are processed, so a plain sleep would wait for
// nothing. The predicate is called many times and must have no side effects.
bool presetWindowWaitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met during the very last round still counts as success.
    return done();
}

// Events for a while, for what must not happen.
void presetWindowSettle(int ms = 300)
{
    // The full time is spent even when nothing is pending. A test that passes after this has shown
    // only that nothing happened within that time.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The Panda's arm as a robot preset, written the way the preset export writes
// one: its contents bound to the group, a fresh UUID, the preset serialiser.
void writePandaArmPreset(const QString& path)
{
    const auto cell = editor::urdf::testing::pandaCell();
    editor::PresetData contents;
    tamsor::RobotProps robot;
    robot.name = "panda";
    // The group and the flange link are stored by name and must exist in the Panda cell. The
    // rename test follows these two fields to see whether they are rewritten along with their
    // elements.
    robot.manipulatorGroup = "arm";
    robot.flangeLink = "panda_link7";
    contents.components.push_back(robot);
    contents.metadata.uuid = tamsor::newSystemUuid();
    contents.metadata.name = "Panda arm";
    contents.metadata.author = "Rigwright tests";
    contents.metadata.version = "1";
    contents.metadata.type = editor::PresetType::Robot;
    // The archive goes into a "robots" subfolder that does not exist yet in the fresh temporary
    // folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto preset = editor::urdf::Preset::fromProject(*cell, contents);
    editor::urdf::PresetSerialiser writer(editor::PresetPackage::fromPreset(*preset, path.toStdString()));
    preset->save(writer);
}

// The rail preset is written by hand, as the four texts that writeRailPreset packs. Its type is
// "other", so unlike the arm it adds no robot record.
const QByteArray presetWindowRailMetadata =
    R"({"name": "Rail", "author": "test", "version": "1", "uuid": "0b6a3e0c-9d3f-4f8e-8b43-1f2a6c1d2e3f", "type": "other"})";
const QByteArray presetWindowRailContents =
    R"({"version": 2, "components": [{"other": {"name": "rail", "group": "rail", "uuid": "5f0c6c86-2f57-4a5e-9d1b-6a2d1e9c3b7a"}}]})";
// "base" is the root link, and the tests look it up to see whether and where the rail arrived. The
// 0.25 offset belongs to "carriage", so it does not shift "base".
const QByteArray presetWindowRailUrdf = R"(<robot name="rail"><link name="base"/><link name="carriage"/>
<joint name="slide" type="fixed"><parent link="base"/><child link="carriage"/><origin xyz="0.25 0 0"/></joint></robot>)";
// This group brings the fourth element name, "rail", next to "base", "carriage" and "slide". All
// four count when names clash.
const QByteArray presetWindowRailSrdf =
    R"(<robot name="rail"><group name="rail"><joint name="slide"/></group></robot>)";

// Writes the four parts into a temporary directory and packs that directory as the archive at
// path. The directory is removed when the function returns.
void writeRailPreset(const QString& path)
{
    QTemporaryDir content;
    for (const auto& [name, bytes] :
         {std::pair{"preset.json", presetWindowRailMetadata}, std::pair{"model.json", presetWindowRailContents},
          std::pair{"model.urdf", presetWindowRailUrdf}, std::pair{"model.srdf", presetWindowRailSrdf}}) {
        // Scoped to one pass of the loop, so that the destructor closes and flushes each file
        // before the directory is packed.
        QFile file(content.filePath(QLatin1String(name)));
        // A fatal assertion returns from this function only, which is also why it has to return
        // void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    editor::packDirectory(content.path(), path);
}

// The presets folder written once per program: the Panda arm and a small rail.
const QString& presetWindowFolder()
{
    // Static, so the folder is shared by the tests of this program and removed when it exits. A
    // test that adds something to it has to take it away again.
    static QTemporaryDir folder;
    // The initialiser of a static local runs once, so later calls only return the path.
    static const bool written = [] {
        writePandaArmPreset(folder.filePath("robots/panda-arm.kxpreset"));
        writeRailPreset(folder.filePath("rail.kxpreset"));
        return true;
    }();
    (void)written;
    static const QString path = folder.path();
    return path;
}

} // namespace

namespace editor {

// The synchroniser as the window sees it: download and importPreset futures.
// By default the archive of a known id is "local" and loads on the thread pool.
class PresetWindowSync : public editor::PresetRemoteSync
{
public:
    explicit PresetWindowSync(const QString& folder) : PresetRemoteSync(QString(), folder, nullptr) {}

    // Notes the id, then lets the hook answer if one is set. Otherwise a known id gives a finished
    // future with the archive's path, and an unknown one a future that holds PresetNotFound.
    QFuture<QString> download(const std::string& id) override
    {
        downloads.push_back(id);
        if (downloadHook)
            return downloadHook(id);
        // The error travels inside the future and is not thrown from this call, so the caller
        // meets it where it takes the result.
        if (!archives.count(id))
            return failed<QString>(editor::PresetException(editor::PresetException::PresetNotFound));
        return QtFuture::makeReadyFuture(archives.at(id));
    }

    QFuture<const editor::urdf::Preset*> importPreset(const std::string& id) override
    {
        imports.push_back(id);
        if (importHook)
            return importHook(id);
        // The job uses this object and its archives on a pool thread, so the double must outlive
        // the load.
        return QtConcurrent::run([this, id]() -> const editor::urdf::Preset* { return load(id); });
    }

    // Loads the archive of id; the double keeps every preset it handed out.
    const editor::urdf::Preset* load(const std::string& id)
    {
        // Called on a pool thread by importPreset and directly on the test's thread by hooks that
        // deliver late. An id without an archive makes at() throw std::out_of_range.
        editor::urdf::PresetSerialiser serialiser(
            editor::PresetPackage::fromArchive(id, archives.at(id).toStdString()));
        std::unique_ptr<editor::urdf::Preset> preset = editor::urdf::Preset::load(serialiser);
        // Like a preset imported again: its elements never share UUIDs with an earlier import.
        editor::urdf::rerollUuids(preset->world.get());
        // Guards only the list of loaded presets. The archives are read without the lock, which
        // holds because they are filled in the fixture's constructor, before the window exists.
        const std::lock_guard<std::mutex> lock(mutex);
        loaded.push_back(std::move(preset));
        // The raw pointer stays valid when the vector grows, since only the unique_ptr moves and
        // not the preset it owns.
        return loaded.back().get();
    }

    // Makes a future that has already failed with error. The exception must be set between start
    // and finish, because a finished promise takes no more results or errors. E is the static
    // type, so the error is copied as exactly that type.
    template <typename T, typename E>
    static QFuture<T> failed(const E& error)
    {
        QPromise<T> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(error));
        promise.finish();
        return promise.future();
    }

    std::map<std::string, QString> archives;
    std::vector<std::string> downloads;
    std::vector<std::string> imports;
    // While a hook is empty the default answer applies. Ids are recorded before the hook runs, so
    // downloads and imports also count hooked calls.
    std::function<QFuture<QString>(const std::string&)> downloadHook;
    std::function<QFuture<const editor::urdf::Preset*>(const std::string&)> importHook;
    std::mutex mutex;
    std::vector<std::unique_ptr<editor::urdf::Preset>> loaded;
};

// Gives each test a main window on top of the synchroniser double, with a timer that answers modal
// windows. Dialogs block their caller in a nested event loop, so the answers have to come from
// that loop. Tests steer them through renameAnswer and progressAnswer and afterwards read what was
// recorded in boxes and the rename lists.
class MainWindowPresetImport : public ::testing::Test
{
protected:
    // Copies of the texts, since the message box itself may be gone by the time a test looks.
    struct Box
    {
        QString title;
        QString text;
    };

    MainWindowPresetImport()
    {
        sync.archives["robots/panda-arm"] = QDir(presetWindowFolder()).filePath("robots/panda-arm.kxpreset");
        sync.archives["./rail"] = QDir(presetWindowFolder()).filePath("rail.kxpreset");
        // Installed before the window is built below, so that the window finds the double from its
        // first use on.
        editor::PresetRemoteSync::setInstance(&sync);
        // Every modal window is answered: boxes are noted and closed, the rename
        // dialog and the progress dialog get the test's answer.
        answerer.setInterval(10);
        // Runs every 10 ms, also inside a modal dialog's own loop. The order of the casts matters:
        // a message box is a QDialog too, so the general case must come last.
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back({box->windowTitle(), box->text()});
                box->done(QMessageBox::Ok);
            } else if (auto* rename = qobject_cast<editor::BulkRenameDialog*>(modal)) {
                renameTitles << rename->windowTitle();
                renameConfirmTexts << rename->confirmButton()->text();
                renameRows.push_back(rename->rowCount());
                // Without an answer from the test the dialog is rejected, so an unexpected rename
                // ends the import and does not hang the test.
                if (renameAnswer)
                    renameAnswer(*rename);
                else
                    rename->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                // Called again on each tick while the dialog stays open, which lets tests count
                // ticks. Without an answer the dialog is left to close by itself.
                if (progressAnswer)
                    progressAnswer(*dialog);
            }
        });
        answerer.start();
        window = std::make_unique<editor::MainWindow>();
        // The unique_ptr owns the window. Deletion on close would free it a second time.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The window's preset library panel rescans the folder once; the tests start after it.
        presetWindowSettle(50);
        // An EXPECT, because fatal assertions return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(presetWindowWaitFor([this] { return !sync.isBusy(); }));
    }

    ~MainWindowPresetImport() override
    {
        // The timer goes first, so that no tick runs during the teardown. The window goes before
        // the instance is cleared, so it still has its synchroniser while it is destroyed.
        answerer.stop();
        window.reset();
        editor::PresetRemoteSync::setInstance(nullptr);
    }

    // Needs an open document. Tests that close the cell must not call this or the two lookups
    // below afterwards.
    QUndoStack* undo() const { return window->document()->undoStack(); }
    editor::urdf::World* world() const { return window->document()->project()->world(); }
    editor::urdf::Element* named(const std::string& name) const { return editor::urdf::findByName(world(), name); }

    // A new window cell holding the Panda.
    void openPanda() { window->setDocument(std::make_unique<editor::Document>(editor::urdf::testing::pandaCell())); }

    // Waits for the import's one undo step.
    bool waitForSteps(int count) const
    {
        // The document is checked first because an import may start without a cell. The comparison
        // is "at least", so a test that cares about surplus steps compares the count itself.
        return presetWindowWaitFor([&] { return window->document() && undo()->count() >= count; });
    }

    // A save that leaves the cell's place alone, through the window's save road.
    static bool saveCopyDeferred(MainWindow& target, std::shared_ptr<urdf::ProjectSerialiser> serialiser,
                                 MainWindow::SaveCallback callback)
    {
        return target.saveDeferred(std::move(serialiser), std::move(callback), MainWindow::SaveTarget::Copy);
    }

    // Answers the rename dialog as a user would: one prefix for all rows, then the confirm button.
    static void typePrefix(editor::BulkRenameDialog& dialog, const QString& prefix)
    {
        dialog.mainPrefixField()->setText(prefix);
        dialog.confirmButton()->click();
    }

    // The comma expression creates the application and yields true. It stands first because
    // members are initialised in order, and the timer and the window need the application.
    bool applicationReady = (rw::test::qtApplication(), true);
    editor::testing::IsolatedSettings settings;
    // Declared before window, so the double is also destroyed after it.
    PresetWindowSync sync{presetWindowFolder()};
    QTimer answerer;
    std::vector<Box> boxes;
    QStringList renameTitles;
    QStringList renameConfirmTexts;
    std::vector<int> renameRows;
    std::function<void(editor::BulkRenameDialog&)> renameAnswer;
    std::function<void(QDialog&)> progressAnswer;
    std::unique_ptr<editor::MainWindow> window;
};

TEST_F(MainWindowPresetImport, NewNamesInsertAtOnceAndClashesAreRenamedWithAPrefix)
{
    // No cell yet: one is made first.
    ASSERT_EQ(window->document(), nullptr);
    // No destination is given, so the preset goes under the world.
    window->importPreset("robots/panda-arm");
    ASSERT_TRUE(waitForSteps(1));
    EXPECT_EQ(undo()->count(), 1);
    EXPECT_EQ(undo()->text(0), "Load Preset");
    EXPECT_TRUE(renameTitles.isEmpty()) << "all names were new";
    ASSERT_NE(named("panda_link7"), nullptr);
    // Sorted names of the preset as it was loaded. They serve as the expected number of clashes
    // and later as proof that the synchroniser's preset was not renamed.
    const std::vector<std::string> firstNames = editor::urdf::sortedElementNames(sync.loaded.front()->world.get());

    // The same preset again: every one of its names is taken.
    renameAnswer = [](editor::BulkRenameDialog& dialog) { typePrefix(dialog, "p_"); };
    window->importPreset("robots/panda-arm", named("panda_link7"));
    ASSERT_TRUE(waitForSteps(2));
    EXPECT_EQ(undo()->text(1), "Load Preset");
    EXPECT_EQ(renameTitles, QStringList{"Import preset"});
    EXPECT_EQ(renameConfirmTexts, QStringList{"Add Preset"});
    ASSERT_EQ(renameRows.size(), 1u);
    // The dialog lists one row per clashing name, and here that is each name of the preset.
    EXPECT_EQ(std::size_t(renameRows.front()), firstNames.size());

    // The renamed copy went below the link, and the names the preset's record
    // used follow their elements.
    const std::vector<std::string> names = editor::urdf::sortedElementNames(world());
    // The names are sorted, so equal names would be neighbours and adjacent_find would stop at
    // them.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "no name twice";
    const auto& robots = window->document()->project()->model()->properties.robots;
    ASSERT_EQ(robots.size(), 2u);
    EXPECT_EQ(robots[0].manipulatorGroup, "arm");
    // rfind with position 0 looks only at the start of the string, so a result of 0 means it
    // begins with "p_".
    EXPECT_EQ(robots[1].manipulatorGroup.rfind("p_", 0), 0u) << robots[1].manipulatorGroup;
    // A cast of null stays null, so this fails both when the name leads nowhere and when it leads
    // to something other than a group.
    EXPECT_NE(dynamic_cast<editor::urdf::Group*>(named(robots[1].manipulatorGroup)), nullptr);
    EXPECT_EQ(robots[1].flangeLink.rfind("p_", 0), 0u) << robots[1].flangeLink;
    editor::urdf::Element* renamedFlange = named(robots[1].flangeLink);
    ASSERT_NE(dynamic_cast<editor::urdf::Link*>(renamedFlange), nullptr);
    EXPECT_TRUE(named("panda_link7")->isAncestorOf(renamedFlange));
    // The synchroniser's preset kept its names.
    ASSERT_EQ(sync.loaded.size(), 2u);
    EXPECT_EQ(editor::urdf::sortedElementNames(sync.loaded.back()->world.get()), firstNames);
    EXPECT_TRUE(boxes.empty());

    // Through the meta-object with the id alone: under the world, and rejected here.
    renameAnswer = nullptr;
    // The call by name fails unless the method is invokable with a single std::string, which is
    // the form used by callers that know only the meta-object.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "importPreset", Q_ARG(std::string, "robots/panda-arm")));
    ASSERT_TRUE(presetWindowWaitFor([&] { return renameTitles.size() == 2; }));
    presetWindowSettle();
    EXPECT_EQ(undo()->count(), 2) << "a rejected rename inserts nothing";
    EXPECT_TRUE(boxes.empty());
}

// A preset dropped on the world tree imports once the drop is over, so the drag's
// source never waits for the rename dialog; the destination is found again by its id.
TEST_F(MainWindowPresetImport, TreeDropsImportAfterTheDropBelowTheLink)
{
    openPanda();
    auto* tree = window->findChild<editor::UrdfWidget*>();
    ASSERT_NE(tree, nullptr);
    editor::SimplifiedWorldModel* model = tree->model();
    ASSERT_NE(model, nullptr);
    QMimeData data;
    // The drag carries nothing but the preset's id, under the library's own MIME type.
    data.setData(QStringLiteral("application/x-library-kxpreset"), "robots/panda-arm");
    const QModelIndex link8 = model->indexOf(named("panda_link8"));
    ASSERT_TRUE(link8.isValid());
    renameAnswer = [](editor::BulkRenameDialog& dialog) { typePrefix(dialog, "left_"); };

    // Row -1 names no place between the children, so the drop is on the link itself.
    ASSERT_TRUE(model->dropMimeData(&data, Qt::CopyAction, -1, 0, link8));
    // Checked before any event is processed. The import is queued, so both the undo stack and the
    // dialog list must still be untouched here.
    EXPECT_EQ(undo()->count(), 0) << "nothing imported inside the drop";
    EXPECT_TRUE(renameTitles.isEmpty());
    ASSERT_TRUE(waitForSteps(1));
    EXPECT_EQ(renameTitles, QStringList{"Import preset"});
    const auto& robots = window->document()->project()->model()->properties.robots;
    ASSERT_FALSE(robots.empty());
    EXPECT_EQ(robots.back().flangeLink.rfind("left_", 0), 0u) << robots.back().flangeLink;
    editor::urdf::Element* flange = named(robots.back().flangeLink);
    ASSERT_NE(flange, nullptr);
    EXPECT_TRUE(named("panda_link8")->isAncestorOf(flange));

    // A drop whose cell is replaced before the import runs does nothing.
    const int before = undo()->count();
    ASSERT_TRUE(model->dropMimeData(&data, Qt::CopyAction, -1, 0, model->indexOf(named("panda_link8"))));
    // The cell is replaced before events run again, so the queued import from the line above meets
    // a different document.
    openPanda();
    presetWindowSettle();
    EXPECT_EQ(undo()->count(), 0);
    // Shows that the first cell did hold a step, so the zero above comes from the new cell and not
    // from an undo.
    EXPECT_EQ(before, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowPresetImport, DestinationsOtherThanLinksAndJointsMeanTheWorld)
{
    struct Case
    {
        // In the destination column an empty string stands for the first body found, "-" for no
        // destination at all, and "spare_joint" for a joint the test adds. Other values are looked
        // up by name.
        const char* label;
        std::string destination;
        bool underWorld;
    };
    const std::vector<Case> cases = {
        {"link", "panda_link3", false},
        {"joint", "spare_joint", false},
        {"group", "arm", true},
        {"body", "", true},
        {"none", "-", true},
    };
    for (const Case& row : cases) {
        // A fresh cell for each row keeps the rail's names free, so no rename dialog comes
        // between.
        openPanda();
        editor::urdf::Element* destination = nullptr;
        if (row.destination.empty()) {
            for (editor::urdf::Element* element : editor::urdf::descendantElements(world()))
                if (!destination && dynamic_cast<editor::urdf::Body*>(element))
                    destination = element;
        } else if (row.destination == "spare_joint") {
            // A joint that has no link below it yet.
            std::unique_ptr<editor::urdf::Element> joint = std::make_unique<editor::urdf::Joint>("spare_joint");
            ASSERT_TRUE(window->document()->addElement(joint, named("panda_link3"), -1));
            destination = named("spare_joint");
        } else if (row.destination != "-") {
            destination = named(row.destination);
        }
        // Taken after the setup, so that a step made by adding the spare joint is not mistaken for
        // the import.
        const int before = undo()->count();
        // A lookup that found nothing would pass null, and the row would then silently test the
        // "none" case.
        ASSERT_TRUE(destination || row.destination == "-") << row.label;
        window->importPreset("./rail", destination);
        ASSERT_TRUE(waitForSteps(before + 1)) << row.label;
        editor::urdf::Element* base = named("base");
        ASSERT_NE(base, nullptr) << row.label;
        // Under the world "base" must be a direct child. Below a link or joint only ancestry is
        // checked, as other elements may stand between.
        if (row.underWorld)
            EXPECT_EQ(base->parent(), world()) << row.label;
        else
            EXPECT_TRUE(destination->isAncestorOf(base)) << row.label;
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowPresetImport, ADropOnTheViewImportsAtTheDropPointAndFailuresLeaveTheCell)
{
    openPanda();
    editor::WindowPresetDrops drops;
    // Starts a drag and returns its context, found as a child of the view. The caller deletes it
    // when the drag is over. The check is an EXPECT because a lambda that returns a value cannot
    // hold a fatal assertion, so callers assert again.
    const auto dragOver = [&](const std::string& id) {
        drops.beginDrag(window->document(), window->simulationWidget(), id);
        auto* context = window->simulationWidget()->findChild<editor::PresetDragContext*>();
        EXPECT_NE(context, nullptr);
        return context;
    };

    // Dropped on a chain tip at a point of its XY plane: below the link, at that point.
    editor::PresetDragContext* context = dragOver("./rail");
    ASSERT_NE(context, nullptr);
    // The first link among the points the context offers. The check below confirms that no joint
    // hangs from it, which makes it the end of a chain.
    editor::urdf::Link* tip = nullptr;
    for (const auto& [candidate, point] : context->candidatePoints())
        if (auto* link = dynamic_cast<editor::urdf::Link*>(candidate); link && !tip)
            tip = link;
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->childrenOfType<editor::urdf::Joint>().empty()) << tip->name();
    Eigen::Isometry3d offset = Eigen::Isometry3d::Identity();
    offset.translation() = Eigen::Vector3d(100.0, -50.0, 0.0);
    // The signal is emitted by hand in place of a mouse drop, with the offset given in the tip's
    // frame.
    emit context->dropped(tip, offset);
    // Must go before the next drag, or findChild could return this old context.
    delete context;
    ASSERT_TRUE(waitForSteps(1));
    editor::urdf::Element* base = named("base");
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(tip->isAncestorOf(base));
    const auto* placed = dynamic_cast<editor::urdf::Link*>(base);
    ASSERT_NE(placed, nullptr);
    // The pose of "base" seen from the tip. It should equal the drop offset (100, -50, 0), as
    // "base" is the rail's root. isApprox is relative: at a length of about 111.8 the tolerance
    // 1e-6 allows roughly 0.0001.
    const Eigen::Isometry3d relative =
        tip->transform(window->document()->state()).inverse() * placed->transform(window->document()->state());
    EXPECT_TRUE(relative.translation().isApprox(offset.translation(), 1e-6)) << relative.translation().transpose();

    // A preset the library does not know: the failure is shown and the cell stays as it was.
    context = dragOver("./no-such-preset");
    ASSERT_NE(context, nullptr);
    const int steps = undo()->count();
    emit context->dropped(tip, Eigen::Isometry3d::Identity());
    delete context;
    ASSERT_TRUE(presetWindowWaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.front().title, "Failed to import preset");
    presetWindowSettle(100);
    EXPECT_EQ(undo()->count(), steps);
}

TEST_F(MainWindowPresetImport, FailuresAreShownButCancellationsAreNot)
{
    using editor::PresetException;
    struct Case
    {
        const char* label;
        // Chooses which of the two futures fails, the download or the load that follows it.
        bool inDownload;
        std::exception_ptr error;
        QString shown; // empty: no box
    };
    const std::vector<Case> cases = {
        {"unknown id", true, std::make_exception_ptr(PresetException(PresetException::PresetNotFound)),
         "No preset with the specified ID was found"},
        {"network", true, std::make_exception_ptr(PresetException(PresetException::NetworkError)),
         "Network error when transferring preset"},
        {"refused certificate", true,
         std::make_exception_ptr(PresetException(PresetException::NetworkError,
                                                 QStringLiteral("the certificate of cdn.example.com was refused"))),
         "Network error when transferring preset: the certificate of cdn.example.com was refused"},
        {"cancelled", false, std::make_exception_ptr(PresetException(PresetException::ImportCancelled)), ""},
        {"foreign", false, std::make_exception_ptr(std::runtime_error("the archive is on fire")),
         "the archive is on fire"},
    };
    for (const Case& row : cases) {
        boxes.clear();
        // The argument serves only to name the result type. The stored exception_ptr is passed on
        // as it is, so the window meets the original exception type.
        const auto failed = [&row](auto tag) {
            QPromise<decltype(tag)> promise;
            promise.start();
            promise.setException(row.error);
            promise.finish();
            return promise.future();
        };
        // One hook is set per row and the other is cleared. For a failing load the default
        // download therefore succeeds first. The hooks refer to variables of this pass and are
        // replaced in the next one.
        sync.downloadHook =
            row.inDownload ? std::function([&](const std::string&) { return failed(QString()); }) : nullptr;
        sync.importHook = row.inDownload ? nullptr : std::function([&](const std::string&) {
            return failed(static_cast<const editor::urdf::Preset*>(nullptr));
        });
        window->importPreset("robots/panda-arm");
        // A cancelled import gives no sign to wait for, so time has to pass before the absence of
        // a box means anything.
        if (row.shown.isEmpty())
            presetWindowSettle();
        else
            ASSERT_TRUE(presetWindowWaitFor([&] { return !boxes.empty(); })) << row.label;
        // Leaves time for a second box, which the exact count below would catch.
        presetWindowSettle(100);
        if (row.shown.isEmpty()) {
            EXPECT_TRUE(boxes.empty()) << row.label;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << row.label;
            EXPECT_EQ(boxes.front().title, "Failed to import preset") << row.label;
            EXPECT_EQ(boxes.front().text, row.shown) << row.label;
        }
        // No test cell was opened here: the first import made an empty one, and it must stay
        // without steps.
        EXPECT_EQ(undo()->count(), 0) << row.label;
    }
}

TEST_F(MainWindowPresetImport, CancelInTheProgressDialogStopsTheDownloadSilently)
{
    // Owned by the test and never given a result, so the transfer can end only through Cancel.
    QPromise<QString> transfer;
    sync.downloadHook = [&](const std::string&) {
        transfer.setProgressRange(0, 100);
        transfer.start();
        transfer.setProgressValueAndText(40, "Downloading");
        return transfer.future();
    };
    QString label;
    int value = -1;
    // Limits the wait. At 10 ms a tick, 300 ticks are about three seconds; then Cancel is pressed
    // anyway and the check for 40 fails, where the test would otherwise hang.
    int ticks = 0;
    progressAnswer = [&](QDialog& dialog) {
        label = dialog.findChild<QLabel*>()->text();
        value = dialog.findChild<QProgressBar*>()->value();
        // The dialog follows the transfer; it is cancelled once that is seen (or after a while).
        if (value == 40 || ++ticks > 300)
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    };
    window->importPreset("robots/panda-arm");
    // The dialog blocked until Cancel; the transfer saw the cancellation.
    EXPECT_EQ(label, "Downloading");
    EXPECT_EQ(value, 40);
    EXPECT_TRUE(transfer.isCanceled());
    // The producer still has to finish its promise after a cancellation, so that whoever waits for
    // the future is released.
    transfer.finish();
    presetWindowSettle();
    // The archive was never asked to load, so the cancellation ended the import between the two
    // stages.
    EXPECT_TRUE(sync.imports.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(undo()->count(), 0);
}

TEST_F(MainWindowPresetImport, AChangedOrReplacedCellAbandonsTheImportSilently)
{
    openPanda();
    // The preset loads slowly: the test decides when it is there.
    std::vector<std::shared_ptr<QPromise<const editor::urdf::Preset*>>> loads;
    // The promise is kept in a list and shared with the hook, so that the test can fulfil it long
    // after the window has received the future.
    sync.importHook = [&](const std::string&) {
        auto promise = std::make_shared<QPromise<const editor::urdf::Preset*>>();
        promise->start();
        loads.push_back(promise);
        return promise->future();
    };
    // Hands the next load its preset, once the window has asked for it.
    std::size_t delivered = 0;
    const auto deliver = [&] {
        ASSERT_TRUE(presetWindowWaitFor([&] { return loads.size() > delivered; }));
        // Loads the archive at once on this thread, so the only delay in this test is the one it
        // chooses.
        loads[delivered]->addResult(sync.load("./rail"));
        loads[delivered]->finish();
        ++delivered;
        presetWindowSettle();
    };

    // An edit before the insertion.
    window->importPreset("./rail", named("panda_link3"));
    // The edit comes after the import was requested and touches a link other than the destination.
    // Any change of the cell is enough to abandon the insertion.
    window->document()->renameElement(named("panda_link7"), "wrist");
    deliver();
    EXPECT_EQ(undo()->count(), 1) << "only the edit";
    EXPECT_EQ(named("base"), nullptr);

    // The next import works.
    window->importPreset("./rail", named("panda_link3"));
    deliver();
    // The earlier rename and this insertion. The abandoned import has left nothing behind that
    // blocks the next one.
    EXPECT_EQ(undo()->count(), 2);
    EXPECT_NE(named("base"), nullptr);

    // The cell replaced, then closed, while the preset loads.
    for (const bool close : {false, true}) {
        // The cell in use here already holds "base" in the first pass. The new cell must not,
        // which shows that the preset went into neither the wrong document nor a rename dialog.
        window->importPreset("./rail");
        if (close)
            window->setDocument(nullptr);
        else
            openPanda();
        deliver();
        // After closing there is no document whose undo stack could be read.
        if (!close) {
            EXPECT_EQ(undo()->count(), 0);
            EXPECT_EQ(named("base"), nullptr);
        }
    }
    // The late preset must not open a new cell, although an import started without one does.
    EXPECT_EQ(window->document(), nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(renameTitles.isEmpty());
}

TEST_F(MainWindowPresetImport, AFailingRenameAbandonsWithItsText)
{
    openPanda();
    window->importPreset("./rail");
    ASSERT_TRUE(waitForSteps(1));
    // "base" clashes again; its row is given the name the preset's "carriage"
    // already holds (free in the cell after the cell's carriage is renamed).
    window->document()->renameElement(named("carriage"), "cell_carriage");
    // With these renames three of the four rail names are free again, so the dialog shows exactly
    // one row, for "base".
    window->document()->renameElement(named("slide"), "cell_slide");
    window->document()->renameElement(named("rail"), "cell_rail");
    renameAnswer = [](editor::BulkRenameDialog& dialog) {
        ASSERT_EQ(dialog.rowCount(), 1);
        // The three fields together make the new name. With prefix and suffix emptied it is
        // exactly "carriage".
        dialog.rowField(0, editor::BulkRenameDialog::PrefixField)->setText("");
        dialog.rowField(0, editor::BulkRenameDialog::MiddleField)->setText("carriage");
        dialog.rowField(0, editor::BulkRenameDialog::SuffixField)->setText("");
        // Accepts the dialog directly and not through the confirm button, so the clash has to be
        // found by the rename itself.
        dialog.accept();
    };
    window->importPreset("./rail");
    ASSERT_TRUE(presetWindowWaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.front().title, "Failed to import preset");
    // The text must name both the element being renamed and the name that was already taken.
    EXPECT_TRUE(boxes.front().text.contains("\"base\"") && boxes.front().text.contains("\"carriage\""))
        << boxes.front().text.toStdString();
    EXPECT_EQ(undo()->count(), 4) << "the insertion and three renames";
    // The cell's own carriage was renamed above, so finding one here would mean that part of the
    // preset was inserted.
    EXPECT_EQ(named("carriage"), nullptr);
}

TEST_F(MainWindowPresetImport, LinksNameAPresetOfTheFolderOrNothing)
{
    // Ids that could name something outside the presets folder are refused
    // before the library is asked.
    QFile::link(QDir::tempPath(), QDir(presetWindowFolder()).filePath("outside"));
    // Besides "..", the list covers absolute paths, an encoded backslash, colon and null
    // character, an empty segment, an empty id and a bare "./". The encoded forms show that the
    // check works on the decoded text.
    for (const char* link :
         {"kxpreset:///..%2F..%2Fetc%2Fpasswd", "kxpreset:a/../b", "kxpreset:////etc/passwd", "kxpreset:a%5Cb",
          "kxpreset:c%3Ab", "kxpreset:a%00b", "kxpreset:a//b", "kxpreset:", "kxpreset:outside/x", "kxpreset:./"}) {
        boxes.clear();
        // Returns only after the box has been closed by the timer, so the checks below need no
        // waiting.
        window->openPresetUrl(QUrl(QString::fromLatin1(link)));
        // Refused at once, with the box of an unknown preset.
        ASSERT_EQ(boxes.size(), 1u) << link;
        EXPECT_EQ(boxes.front().title, "Failed to import preset") << link;
        EXPECT_EQ(boxes.front().text, "No preset with the specified ID was found") << link;
    }
    EXPECT_TRUE(sync.downloads.empty());
    // The folder is shared with the other tests of the program, so the link must not stay in it.
    QFile::remove(QDir(presetWindowFolder()).filePath("outside"));

    // Another scheme does nothing at all.
    boxes.clear();
    window->openPresetUrl(QUrl("https://example.org/robots/panda-arm"));
    presetWindowSettle(100);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(sync.downloads.empty());

    // The path fully decoded, without the URL's leading "/", is the id.
    window->openPresetUrl(QUrl("kxpreset:///abc%2Ddef"));
    // "%2D" decodes to "-". The double has no such archive, so the box tells when the import is
    // over and the recorded id shows what was asked for.
    ASSERT_TRUE(presetWindowWaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(sync.downloads, std::vector<std::string>{"abc-def"});
    // An encoded slash counts as a separator too: the id becomes "robots/panda-arm", which the
    // double knows, so this one is imported.
    window->openPresetUrl(QUrl("kxpreset:robots%2Fpanda-arm"));
    ASSERT_TRUE(waitForSteps(1));
    EXPECT_NE(named("panda_link7"), nullptr);
}

TEST_F(MainWindowPresetImport, AnInsertionWaitsForARunningSave)
{
    openPanda();
    // Stays null until the window has asked for the preset, which the wait below relies on.
    std::shared_ptr<QPromise<const editor::urdf::Preset*>> load;
    sync.importHook = [&](const std::string&) {
        load = std::make_shared<QPromise<const editor::urdf::Preset*>>();
        load->start();
        return load->future();
    };
    window->importPreset("./rail");
    ASSERT_TRUE(presetWindowWaitFor([&] { return load != nullptr; }));

    // A save held until the preset has arrived while the busy dialog runs.
    QSemaphore release;
    // A save that blocks until the test releases it. The limit of 20 seconds lets it end even if
    // the release never comes. The semaphore is held by reference and must outlive the save.
    struct HeldSerialiser : testing::StandInSerialiser
    {
        explicit HeldSerialiser(QSemaphore& gate) : gate(gate) {}
        void save(urdf::Project&) override { gate.tryAcquire(1, 20000); }
        QSemaphore& gate;
    };
    bool insertedDuringSave = false;
    int ticks = 0;
    progressAnswer = [&](QDialog&) {
        // The first tick delivers the preset while the save is still blocked. The counter is
        // raised in this test, so the branch below runs on the 30th call, some 290 ms later, when
        // an insertion that did not wait would have happened.
        if (ticks++ == 0) {
            load->addResult(sync.load("./rail"));
            load->finish();
        } else if (ticks == 30) {
            // Looked up before the release, while the save is certainly still running.
            insertedDuringSave = named("base") != nullptr;
            release.release();
        }
    };
    bool saved = false;
    ASSERT_TRUE(saveCopyDeferred(*window, std::make_shared<HeldSerialiser>(release),
                                 [&](bool ok, std::shared_ptr<urdf::ProjectSerialiser>) { saved = ok; }));
    EXPECT_TRUE(saved);
    // Without 30 ticks the look during the save never took place, and the next check would pass
    // without meaning anything.
    EXPECT_GE(ticks, 30);
    EXPECT_FALSE(insertedDuringSave);
    // Once the save is complete the preset goes in.
    EXPECT_TRUE(presetWindowWaitFor([&] { return named("base") != nullptr; }));
    // The insertion alone: saving a copy adds no undo step.
    EXPECT_EQ(undo()->count(), 1);
    EXPECT_TRUE(boxes.empty());
}

} // namespace editor
