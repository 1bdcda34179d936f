/*
 * Drives the real preferences dialog through its widgets, found by object name, and checks what
 * ends up in QSettings, in the credential store and in the signals of Preferences. A typical test
 * seeds the store, calls open() to build a dialog over it, changes widgets, closes the dialog with
 * OK or otherwise, and reads the result back. Settings, scripted answers and secrets belong to the
 * fixture and live for one test, so several open() calls in a test see what earlier ones stored.
 * Widget pointers belong to the current dialog and must be fetched again after the next open().
 */
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"
#include "editor/support/scripted_asker.h"

#include "dialogs/preferences_dialog.h"
#include "preferences/preferences.h"
#include "preferences/tool_discovery.h"
#include "rm/io/mesh_export.h"
#include "preferences/preferences_page.h"

#include "support/qt_application.h"
#include "viewer/view/background.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace editor {
namespace {

// A credential store that refuses every secret, as one without a running service does.
class PrefDialogRefusingCredentialStore final : public CredentialStore
{
public:
    // Available yet refusing: this returns true while write() returns false, so the failure shows
    // when a write is tried.
    bool available() const override { return true; }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    void remove(const QString&) override {}
};

// Every signal of the store, counted.
struct PrefDialogSignals
{
    // Counting starts at construction. Build this after seeding the store, or the seeding's own
    // signals are counted as well.
    explicit PrefDialogSignals(Preferences& store)
        : units(&store, &Preferences::unitsChanged), keybinds(&store, &Preferences::keybindsChanged),
          presets(&store, &Preferences::presetsLocationChanged), autosave(&store, &Preferences::autosaveChanged),
          background(&store, &Preferences::backgroundChanged), recent(&store, &Preferences::recentProjectsChanged)
    {}
    QSignalSpy units, keybinds, presets, autosave, background, recent;
};

// A fresh settings store in a temporary folder, no mesh editor to be found,
// every question answered by script and the update check kept in a flag.
class PreferencesDialogTest : public ::testing::Test
{
protected:
    PreferencesDialogTest()
    {
        // Widgets need a QApplication. The members are built before this body runs, but dialog is
        // still a null pointer then.
        rw::test::qtApplication();
        // No test creates the "nobin" folder, so a search along PATH finds no program, whatever
        // the machine has installed.
        settings.setEnvironment("PATH", settings.path(QStringLiteral("nobin")));
    }

    // Builds a new dialog from the present state of the store and destroys the one before it, so
    // pointers from earlier child() calls dangle afterwards. With false the dialog gets an empty
    // optional in place of an update check.
    PreferencesDialog& open(bool withUpdateCheck = true)
    {
        std::optional<UpdateCheckSetting> setting;
        if (withUpdateCheck)
            setting = updateCheckSetting();
        // Destroys the old dialog first. The assignment alone would construct the new one while
        // the old one still existed.
        dialog.reset();
        dialog = std::make_unique<PreferencesDialog>(*store, setting);
        return *dialog;
    }
    // Gives the dialog a reader and a writer for the updateCheck flag. Both capture this, so they
    // must not outlive the fixture. Writes are counted because writing an unchanged value would
    // leave no trace in the flag.
    UpdateCheckSetting updateCheckSetting()
    {
        return {[this] { return updateCheck; },
                [this](bool check) {
                    updateCheck = check;
                    ++updateCheckWrites;
                }};
    }

    // Searches the whole widget tree for a name and a type; a base class matches too, which lets
    // click() use QAbstractButton for push buttons and radio buttons alike. A missing widget is
    // reported by name and returned as null. The check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    template <typename T>
    T* child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* button(QDialogButtonBox::StandardButton which) const
    {
        return child<QDialogButtonBox>("buttonBox")->button(which);
    }
    // click() runs the connected slots before it returns, so the stores and dialog->result() can
    // be read on the next line.
    void clickOk() const { button(QDialogButtonBox::Ok)->click(); }
    void click(const char* name) const { child<QAbstractButton>(name)->click(); }
    // Reads QSettings directly, past any default that a getter of Preferences might supply. A
    // missing key gives an invalid QVariant whose toInt() is 0, so check that the key exists where
    // 0 is the expected value.
    QVariant stored(const QString& key) const { return QSettings().value(key); }
    // Creates the folder as well as naming it. Use settings.path() alone for a path that must not
    // exist.
    QString folder(const QString& relative) const
    {
        QDir().mkpath(settings.path(relative));
        return settings.path(relative);
    }
    // Fakes an installation: each name becomes a folder with three empty setup scripts, and the
    // parent folder is returned. With the name "devel" the same layout serves as a catkin
    // workspace, for example ws1/devel/setup.sh.
    QString distributionsIn(const QString& relative, const QStringList& names) const
    {
        for (const QString& name : names) {
            QDir().mkpath(settings.path(relative + "/" + name));
            for (const char* script : {"setup.sh", "local_setup.sh", "setup.bash"}) {
                QFile file(settings.path(relative + "/" + name + "/" + script));
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        return folder(relative);
    }

    // The order of these members matters, as they are destroyed in reverse: the dialog goes first,
    // then the store it was built on, then the secrets map that the credential store points to,
    // and the isolated settings last.
    testing::IsolatedSettings settings;
    testing::ScriptedAnswers answers;
    // Lives outside the credential store so that tests can look at the secrets directly.
    QMap<QString, QString> secrets;
    std::unique_ptr<Preferences> store =
        std::make_unique<Preferences>(std::make_unique<testing::MemoryCredentialStore>(&secrets));
    bool updateCheck = false;
    int updateCheckWrites = 0;
    std::unique_ptr<PreferencesDialog> dialog;
};

TEST_F(PreferencesDialogTest, formHasItsPagesInTabOrder)
{
    open();
    EXPECT_EQ(dialog->objectName(), "editor__PreferencesDialog");
    EXPECT_EQ(dialog->windowTitle(), "Preferences");
    EXPECT_EQ(dialog->size(), QSize(577, 684));
    auto* tabs = child<QTabWidget>("tabWidget");
    const QStringList titles = {"General", "Viewport", "Updates", "Keyboard Shortcuts", "Mesh Editor", "Integrator"};
    // Stops the test on a mismatch, since the loop below would otherwise index past the end of
    // titles.
    ASSERT_EQ(tabs->count(), titles.size());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i), titles[i]);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Pages count from 0, so 4 is "Mesh Editor", the fifth title.
    dialog->setCurrentTab(4);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "meshEditorTab");
    EXPECT_EQ(child<QLineEdit>("privateKeyPassphrase")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>("privateKeyPassphrase")->placeholderText(), "(Same as Previous)");
    EXPECT_EQ(child<QComboBox>("distanceUnitComboBox")->count(), 3);
    EXPECT_EQ(child<QComboBox>("angleUnitComboBox")->count(), 2);
    EXPECT_EQ(child<QComboBox>("backgroundType")->itemText(0), "Gradient");
    EXPECT_EQ(child<QComboBox>("updateModelReferences")->itemText(3), "when renamed or removed");
    EXPECT_GT(child<QComboBox>("meshFormat")->count(), 3);
    // The entries' labels end with their file pattern, so the format is searched for by that
    // ending; -1 would mean no such entry.
    EXPECT_NE(child<QComboBox>("meshFormat")->findText("(*.glb)", Qt::MatchEndsWith), -1);
}

TEST_F(PreferencesDialogTest, okWithoutChangesStoresEveryShownValueAndOnlyTheAlwaysSignals)
{
    // Set up before open(), so a signal sent while the form is being filled would be counted too.
    PrefDialogSignals spies(*store);
    open();
    clickOk();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    const QStringList keys = QSettings().allKeys();
    for (const char* key : {"Rigwright/angleUnit",
                            "Rigwright/author",
                            "Rigwright/autosaveEnabled",
                            "Rigwright/autosaveInterval",
                            "Rigwright/backgroundType",
                            "Rigwright/catkinPath",
                            "Rigwright/disableBetweenFixed",
                            "Rigwright/distanceUnit",
                            "Rigwright/keybinds",
                            "Rigwright/meshEditorCommand",
                            "Rigwright/meshEditorPath",
                            "Rigwright/meshEditorPostSave",
                            "Rigwright/meshEditorPreLaunch",
                            "Rigwright/meshEditorWatchFiles",
                            "Rigwright/meshFormatAssimpId",
                            "Rigwright/multisampling",
                            "Rigwright/presetsPath",
                            "Rigwright/privateKeyFile",
                            "Rigwright/rosLocation",
                            "Rigwright/rosVersion",
                            "Rigwright/updateModelReferences",
                            "Rigwright/tamsorPath"})
        EXPECT_TRUE(keys.contains(key)) << key;
    // Two keys stay away: with the colour taken from the system there is none to store, and the
    // passphrase does not belong in the settings at all.
    EXPECT_FALSE(keys.contains("Rigwright/backgroundColour"));
    EXPECT_FALSE(keys.contains("Rigwright/privateKeyPassphrase"));
    EXPECT_TRUE(secrets.isEmpty());

    // The defaults came back as they were.
    EXPECT_EQ(stored("Rigwright/distanceUnit").toInt(), 1);
    EXPECT_EQ(stored("Rigwright/angleUnit").toInt(), 1);
    EXPECT_EQ(stored("Rigwright/backgroundType").toInt(), 1);
    EXPECT_EQ(stored("Rigwright/multisampling").toInt(), 0);
    EXPECT_EQ(stored("Rigwright/meshFormatAssimpId").toString(), "glb2");
    EXPECT_EQ(store->meshEditorPreLaunch(), Preferences::defaultMeshEditorPreLaunch());
    EXPECT_EQ(store->meshEditorCommand(), Preferences::defaultMeshEditorCommand());
    EXPECT_EQ(store->author(), Preferences::defaultAuthor());
    EXPECT_TRUE(store->autosaveEnabled());
    EXPECT_EQ(store->autosaveInterval(), 2);
    // The first distribution of the default location (Debian's own ROS where it is installed);
    // with none anywhere "(none)" is no version.
    EXPECT_EQ(stored("Rigwright/rosVersion").toString(),
              listRosDistributions(stored("Rigwright/rosLocation").toString()).value(0));
    // One write although the box was not touched: OK passes the shown value on without comparing
    // it with the old one.
    EXPECT_EQ(updateCheckWrites, 1);
    EXPECT_FALSE(updateCheck);

    EXPECT_EQ(spies.units.count(), 2); // distance and angle, each set once
    // Sent once even though no binding changed, unlike the signals below, which stay silent when
    // their values are stored unchanged.
    EXPECT_EQ(spies.keybinds.count(), 1);
    EXPECT_EQ(spies.presets.count(), 0);
    EXPECT_EQ(spies.autosave.count(), 0);
    EXPECT_EQ(spies.background.count(), 0);
    EXPECT_EQ(spies.recent.count(), 0);
    EXPECT_TRUE(answers.log.warnings.isEmpty());
}

TEST_F(PreferencesDialogTest, keyBindingsSurviveTheRoundTrip)
{
    // Copy's key was removed by the user; Paste has one of its own.
    store->setKeybinds({{ShortcutAction::Copy, QString()}, {ShortcutAction::Paste, "Ctrl+Shift+V"}});
    // A copy taken before OK rewrites the bindings, so the loop compares against the earlier
    // state.
    const std::map<ShortcutAction, QString> before = store->keybinds();
    open();
    clickOk();
    // Stored in the editor's portable text ("m" comes back as "M"), the same keys.
    const std::map<ShortcutAction, QString> after = store->keybinds();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [action, keys] : before)
        EXPECT_EQ(QKeySequence(after.at(action)), QKeySequence(keys)) << shortcutId(action).toStdString();
    // The removed key must come back as an empty string, not as the action's default key.
    EXPECT_EQ(after.at(ShortcutAction::Copy), "");
}

TEST_F(PreferencesDialogTest, cancelEscapeAndCloseWriteNothing)
{
    // The three ways to leave without OK. The passes share one settings store, so a value written
    // by one of them would also fail those after it.
    const std::vector<std::pair<const char*, std::function<void(PreferencesDialog&)>>> closers = {
        {"Cancel", [this](PreferencesDialog&) { button(QDialogButtonBox::Cancel)->click(); }},
        {"Escape", [](PreferencesDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close",
         [](PreferencesDialog& d) {
             // QDialog turns a close into a reject while it is visible, so it has to be shown
             // first.
             d.show();
             d.close();
         }},
    };
    for (const auto& [what, closeDialog] : closers) {
        // New spies for each pass, so the counts start at zero again.
        PrefDialogSignals spies(*store);
        open();
        // These edits give OK something to store. The empty stores below therefore show that
        // closing discarded them.
        child<QComboBox>("distanceUnitComboBox")->setCurrentIndex(0);
        child<QLineEdit>("authorNameLineEdit")->setText("Someone <someone@example.com>");
        child<QLineEdit>("privateKeyPassphrase")->setText("secret");
        closeDialog(*dialog);
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << what;
        EXPECT_TRUE(QSettings().allKeys().isEmpty()) << what;
        EXPECT_TRUE(secrets.isEmpty()) << what;
        EXPECT_EQ(spies.units.count() + spies.keybinds.count() + spies.background.count(), 0) << what;
    }
}

TEST_F(PreferencesDialogTest, storedValuesWithoutAnEntryAreKeptUnlessTheUserPicksOne)
{
    struct Case
    {
        const char* key;
        QVariant value;
        const char* combo;
        QVariant picked; // after one step down from no selection: the first entry's data
    };
    // None of these numbers is the data of an entry. The first entry's data is not 0 everywhere:
    // the first background type carries 1.
    const std::vector<Case> cases = {
        {"Rigwright/distanceUnit", 3, "distanceUnitComboBox", 0},
        {"Rigwright/angleUnit", 7, "angleUnitComboBox", 0},
        {"Rigwright/updateModelReferences", 9U, "updateModelReferences", 0U},
        {"Rigwright/backgroundType", 4, "backgroundType", 1},
        {"Rigwright/multisampling", 5, "multisampling", 0},
    };
    for (const Case& c : cases) {
        // Leaves the tested key as the one stored value, without what the previous case's OK
        // wrote.
        QSettings().clear();
        QSettings().setValue(c.key, c.value);
        open();
        // No selection stands for "unknown value", and OK must then leave the stored number alone:
        // a distance unit of 3 is still 3 afterwards.
        EXPECT_EQ(child<QComboBox>(c.combo)->currentIndex(), -1) << c.key;
        clickOk();
        // Compared as numbers, so it does not matter whether the settings return an int, an
        // unsigned or text.
        EXPECT_EQ(stored(c.key).toUInt(), c.value.toUInt()) << c.key;

        open();
        // The kept value is unknown again, so Down moves from row -1 to row 0. For the distance
        // unit, OK then replaces 3 with 0.
        QTest::keyClick(child<QComboBox>(c.combo), Qt::Key_Down);
        ASSERT_EQ(child<QComboBox>(c.combo)->currentIndex(), 0) << c.key;
        clickOk();
        EXPECT_EQ(stored(c.key).toUInt(), c.picked.toUInt()) << c.key;
    }

    // Entries are found by their data, not by the stored number as a row.
    QSettings().setValue("Rigwright/backgroundType", 0);
    QSettings().setValue("Rigwright/updateModelReferences", 2U);
    open();
    // Taken as a row, 0 would be "Gradient", but that entry carries 1. The entry carrying 0 is
    // "Solid Colour".
    EXPECT_EQ(child<QComboBox>("backgroundType")->currentText(), "Solid Colour");
    EXPECT_EQ(child<QComboBox>("updateModelReferences")->currentText(), "when removed");
}

TEST_F(PreferencesDialogTest, meshFormatIsFoundByIdAndAnUnknownOneFallsBackToTheDefault)
{
    store->setMeshFormatAssimpId("stl");
    open();
    EXPECT_TRUE(child<QComboBox>("meshFormat")->currentText().endsWith("(*.stl)"));
    EXPECT_EQ(child<QComboBox>("meshFormat")->currentData().toString(), "stl");

    store->setMeshFormatAssimpId("nonsense");
    open();
    // It starts like an unknown number in the other combo boxes, with no selection, but ends
    // differently: OK replaces the unknown id by the default and does not keep it.
    EXPECT_EQ(child<QComboBox>("meshFormat")->currentIndex(), -1);
    clickOk();
    EXPECT_EQ(store->meshFormatAssimpId(), "glb2");
}

// Meshes are saved only in formats whose files read back; one still stored from
// before that is not among them is shown as none, and OK stores the default.
TEST_F(PreferencesDialogTest, meshFormatOffersOnlyFormatsThatReadBack)
{
    open();
    auto* formats = child<QComboBox>("meshFormat");
    // The combo box must offer what the exporter offers, in the same order and with the format id
    // as each entry's data.
    const std::vector<rm::ExportFormat> offered = rm::offeredExportFormats();
    ASSERT_EQ(formats->count(), static_cast<int>(offered.size()));
    for (int i = 0; i < formats->count(); ++i)
        EXPECT_EQ(formats->itemData(i).toString().toStdString(), offered[static_cast<std::size_t>(i)].id);
    for (const char* refused : {"fbx", "gltf", "glb", "stp", "assxml", "assjson", "pbrt"})
        EXPECT_EQ(formats->findData(QString::fromLatin1(refused)), -1) << refused;
    EXPECT_NE(formats->findData(QStringLiteral("3mf")), -1);

    store->setMeshFormatAssimpId("fbx");
    open();
    EXPECT_EQ(child<QComboBox>("meshFormat")->currentIndex(), -1);
    clickOk();
    EXPECT_EQ(store->meshFormatAssimpId(), "glb2");
}

TEST_F(PreferencesDialogTest, rosVersionListsTheLocationsDistributions)
{
    // Created in the opposite order to the one expected below, so the list has to be sorted by
    // name. With no version stored yet, its first entry is the one selected.
    store->setRosLocation(distributionsIn("ros", {"noetic", "Melodic"}));
    open();
    auto* versions = child<QComboBox>("rosVersion");
    ASSERT_EQ(versions->count(), 2);
    EXPECT_EQ(versions->itemText(0), "Melodic");
    EXPECT_EQ(versions->currentText(), "Melodic");

    store->setRosVersion("noetic");
    open();
    EXPECT_EQ(child<QComboBox>("rosVersion")->currentText(), "noetic");

    // A version that is not installed is kept, not swapped for another by accident.
    store->setRosVersion("galactic");
    open();
    EXPECT_EQ(child<QComboBox>("rosVersion")->currentIndex(), -1);
    clickOk();
    EXPECT_EQ(store->rosVersion(), "galactic");

    // Choosing a location refills the list and takes its first distribution.
    answers.log.directories = {distributionsIn("other", {"jazzy", "humble"})};
    // The stored version is still "galactic" here. Browsing replaces it with "humble", which sorts
    // before "jazzy".
    open();
    click("rosBrowseBtn");
    EXPECT_EQ(child<QLineEdit>("rosLocation")->text(), settings.path("other"));
    EXPECT_EQ(child<QComboBox>("rosVersion")->currentText(), "humble");
    clickOk();
    EXPECT_EQ(store->rosLocation(), settings.path("other"));
    EXPECT_EQ(store->rosVersion(), "humble");

    // A typed location lists its own distributions, as a chosen one does; one without any shows "(none)".
    open();
    auto* location = child<QLineEdit>("rosLocation");
    // Typed keys go in at the cursor, so the old path is cleared first. The list follows each
    // edit, and the checks look at it once the whole path is there.
    location->clear();
    QTest::keyClicks(location, settings.path("ros"));
    EXPECT_EQ(child<QComboBox>("rosVersion")->currentText(), "Melodic");
    location->clear();
    QTest::keyClicks(location, settings.path("nowhere"));
    EXPECT_EQ(child<QComboBox>("rosVersion")->currentText(), "(none)");
    clickOk();
    EXPECT_EQ(store->rosLocation(), settings.path("nowhere"));
    // "(none)" is just what the list displays; an empty string is what gets stored.
    EXPECT_EQ(store->rosVersion(), "");
}

TEST_F(PreferencesDialogTest, passphraseGoesOnlyToTheCredentialStore)
{
    store->setPrivateKeyPassphrase("old");
    ASSERT_EQ(secrets.size(), 1);
    // The entry's name is read from the map, so the test does not depend on how the store names
    // it.
    const QString entry = secrets.firstKey();

    open();
    // The held passphrase is not shown. An empty field can therefore mean "unchanged", as its
    // placeholder text says.
    EXPECT_TRUE(child<QLineEdit>("privateKeyPassphrase")->text().isEmpty());
    clickOk();
    EXPECT_EQ(secrets.value(entry), "old"); // an empty field keeps the held one

    open();
    child<QLineEdit>("privateKeyPassphrase")->setText("new passphrase");
    clickOk();
    EXPECT_EQ(secrets.value(entry), "new passphrase");
    open();
    EXPECT_TRUE(child<QLineEdit>("privateKeyPassphrase")->text().isEmpty());

    // A store that cannot keep it: a warning, and the settings store never sees it.
    dialog.reset();
    // The old dialog has to be gone by now, because this assignment destroys the Preferences
    // object it was built on.
    store = std::make_unique<Preferences>(std::make_unique<PrefDialogRefusingCredentialStore>());
    open();
    child<QLineEdit>("privateKeyPassphrase")->setText("kept nowhere");
    clickOk();
    // An ASSERT, because first() must not be called on an empty list.
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_TRUE(answers.log.warnings.first().startsWith("Passphrase not saved"));
    // Writes pending values to the file. Without it the file could lag behind, and the search
    // below would prove nothing.
    QSettings().sync();
    QFile file(QSettings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes, which would reveal the passphrase under whatever key it was stored.
    EXPECT_FALSE(file.readAll().contains("kept nowhere"));
    EXPECT_FALSE(QSettings().allKeys().contains("Rigwright/privateKeyPassphrase"));
}

TEST_F(PreferencesDialogTest, restoreDefaultsResetsTheStoreAtOnceAndDisablesCancel)
{
    store->setDistanceUnit(0);
    store->setAuthor("Someone <someone@example.com>");
    store->setPrivateKeyPassphrase("old");
    // A key outside the "Rigwright" group: restoring has to empty the whole settings store, not
    // just the dialog's own values.
    QSettings().setValue("EditorMainWindow/geometry", QByteArray("layout"));
    open();

    // Answering no must leave everything as it was, Cancel included.
    answers.log.replies = {false};
    click("restore");
    EXPECT_EQ(answers.log.questions,
              QStringList{"Clear settings?: Are you sure you would like to restore the default settings?"});
    EXPECT_TRUE(button(QDialogButtonBox::Cancel)->isEnabled());
    EXPECT_EQ(store->distanceUnit(), 0);

    answers.log.replies = {true};
    click("restore");
    // The reset has already reached the store, so there is nothing left for Cancel to take back.
    EXPECT_FALSE(button(QDialogButtonBox::Cancel)->isEnabled());
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    EXPECT_TRUE(secrets.isEmpty());
    EXPECT_EQ(child<QComboBox>("distanceUnitComboBox")->currentText(), "millimetre");
    // The same dialog is refilled in place. The counts match those of a new form, so refilling
    // must not append the entries a second time.
    EXPECT_EQ(child<QComboBox>("distanceUnitComboBox")->count(), 3);
    EXPECT_EQ(child<QComboBox>("angleUnitComboBox")->count(), 2);
    EXPECT_EQ(child<QLineEdit>("authorNameLineEdit")->text(), Preferences::defaultAuthor());

    // Escape now keeps the reset store without writing the defaults back.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(PreferencesDialogTest, folderChoosersCheckWhatTheyAreGiven)
{
    const QString presets = store->presetsPath();
    // A workspace is recognised by the scripts in its "devel" folder, while the plain folder below
    // stays empty and passes for nothing.
    const QString workspace = distributionsIn("ws1", {"devel"});
    const QString second = distributionsIn("ws2", {"devel"});
    const QString plain = folder("plain");
    open();

    // Cancelling a chooser changes nothing and says nothing.
    for (const char* chooser : {"tamsorBrowseBtn", "robotBrowseBtn", "catkinBrowseBtn", "rosBrowseBtn"})
        click(chooser);
    EXPECT_TRUE(answers.log.warnings.isEmpty());
    EXPECT_TRUE(answers.log.informations.isEmpty());
    EXPECT_EQ(child<QLineEdit>("robotDirectory")->text(), presets);

    // The presets warning comes at the choice, and only for another folder.
    answers.log.directories = {presets, plain};
    click("robotBrowseBtn");
    EXPECT_TRUE(answers.log.warnings.isEmpty());
    click("robotBrowseBtn");
    EXPECT_EQ(answers.log.warnings,
              QStringList{"Changing presets location: The new presets directory will not take effect until you close "
                          "then re-open Rigwright"});
    EXPECT_EQ(child<QLineEdit>("robotDirectory")->text(), plain);
    // The warning comes with the choice, but the store keeps the old path until OK.
    EXPECT_EQ(store->presetsPath(), presets);

    // Catkin workspaces and folders of packages are appended with ':'; a folder that is neither is refused.
    const QString packages = folder("packages");
    QDir().mkpath(packages + "/robots/arm");
    // The temporary file closes at once and leaves an empty package.xml two levels down. That is
    // enough for "packages" to count as a folder of packages, so neither the file's content nor
    // its depth stands in the way.
    QFile(packages + "/robots/arm/package.xml").open(QIODevice::WriteOnly);
    // One answer for each of the four clicks below; the second, the plain folder, is the one
    // refused.
    answers.log.directories = {workspace, plain, second, packages};
    click("catkinBrowseBtn");
    // The separator is put before the new folder even when the field was empty, hence the leading
    // ':'.
    EXPECT_EQ(child<QLineEdit>("catkinDirectories")->text(), ":" + workspace);
    click("catkinBrowseBtn");
    EXPECT_EQ(answers.log.informations,
              QStringList{"Not a catkin workspace.: The folder you have selected is neither a catkin workspace nor a "
                          "folder of ROS packages."});
    click("catkinBrowseBtn");
    EXPECT_EQ(child<QLineEdit>("catkinDirectories")->text(), ":" + workspace + ":" + second);
    click("catkinBrowseBtn");
    EXPECT_EQ(child<QLineEdit>("catkinDirectories")->text(), ":" + workspace + ":" + second + ":" + packages);

    answers.log.directories = {plain};
    const QString location = child<QLineEdit>("rosLocation")->text();
    click("rosBrowseBtn");
    EXPECT_EQ(answers.log.informations.last(),
              "Not a ROS Directory: The folder you have selected is not a ROS installation.");
    EXPECT_EQ(child<QLineEdit>("rosLocation")->text(), location);

    answers.log.directories = {plain};
    click("tamsorBrowseBtn");
    EXPECT_EQ(child<QLineEdit>("tamsorDirectory")->text(), plain);
    // The log joins the title and the start folder with " | ". The start is empty because no path
    // is set yet.
    EXPECT_EQ(answers.log.directoryQuestions.last(), "Locate Kestrune Tamsor | ");

    clickOk();
    // The leading ':' does not become an empty path: ":ws1:ws2:packages" comes back as three
    // entries.
    EXPECT_EQ(store->catkinPaths(), (QStringList{workspace, second, packages}));
    EXPECT_EQ(store->presetsPath(), plain);
    EXPECT_EQ(store->tamsorPath(), plain);
}

TEST_F(PreferencesDialogTest, fileChoosersStartInTheirFoldersAndCancelChangesNothing)
{
    store->setMeshEditorPath(settings.path("tools/blender"));
    open();
    // Differs from the stored path to show which one counts: the chooser starts in the folder of
    // the stored executable, "tools", not in the folder typed here.
    child<QLineEdit>("meshEditorPath")->setText("/somewhere/else/blender");
    click("meshEditorBrowseBtn");
    EXPECT_EQ(answers.log.fileQuestions.last(), "Locate mesh editor executable | " + settings.path("tools") + " | ");
    EXPECT_EQ(child<QLineEdit>("meshEditorPath")->text(), "/somewhere/else/blender");

    // Nothing creates this file. The chosen name goes into the field without a check that it
    // exists.
    answers.log.openFileNames = {settings.path("keys/cell.pem")};
    click("privateKeyBrowseBtn");
    // Title and filter are checked, while the start folder between them is left open.
    EXPECT_TRUE(answers.log.fileQuestions.last().startsWith("Open a Private Key file | "));
    EXPECT_TRUE(answers.log.fileQuestions.last().endsWith(" | Private Key File (*.pem)"));
    EXPECT_EQ(child<QLineEdit>("privateKeyFile")->text(), settings.path("keys/cell.pem"));
}

TEST_F(PreferencesDialogTest, commandListsSplitAtSemicolonsKeepingEmptyParts)
{
    struct Case
    {
        const char* text;
        QStringList stored;
    };
    // An empty text gives a list with one empty part, not an empty list, and "one;;two" gives
    // three parts. Spaces do not split, so "%DIR%/a b.blend" stays whole.
    const std::vector<Case> cases = {
        {"", {""}},
        {"one;;two", {"one", "", "two"}},
        {"%APP%;%DIR%/a b.blend", {"%APP%", "%DIR%/a b.blend"}},
    };
    for (const Case& c : cases) {
        open();
        // The four fields share one splitting rule, so each text is put through all of them.
        for (const char* field :
             {"meshEditorArguments", "meshEditorPreCommand", "meshEditorPostCommand", "meshEditorWatchFiles"})
            child<QLineEdit>(field)->setText(c.text);
        clickOk();
        EXPECT_EQ(store->meshEditorCommand(), c.stored) << c.text;
        EXPECT_EQ(store->meshEditorPreLaunch(), c.stored) << c.text;
        EXPECT_EQ(store->meshEditorPostSave(), c.stored) << c.text;
        EXPECT_EQ(store->meshEditorWatchFiles(), c.stored) << c.text;
    }
    open();
    // Opening joins the parts with ';' again and gives back the text of the last case.
    EXPECT_EQ(child<QLineEdit>("meshEditorArguments")->text(), "%APP%;%DIR%/a b.blend");
}

TEST_F(PreferencesDialogTest, autosaveIntervalIsStoredWhileDisabled)
{
    store->setAutosaveEnabled(false);
    open();
    EXPECT_FALSE(child<QSpinBox>("autosaveInterval")->isEnabled());
    child<QCheckBox>("autosave")->click();
    EXPECT_TRUE(child<QSpinBox>("autosaveInterval")->isEnabled());
    // Changed while the box is enabled, then autosave is switched off again. OK must still store
    // 7, ready for when autosave is turned back on.
    child<QSpinBox>("autosaveInterval")->setValue(7);
    child<QCheckBox>("autosave")->click();
    EXPECT_FALSE(child<QSpinBox>("autosaveInterval")->isEnabled());
    clickOk();
    EXPECT_FALSE(store->autosaveEnabled());
    EXPECT_EQ(store->autosaveInterval(), 7);
}

TEST_F(PreferencesDialogTest, backgroundColourFollowsTheRadioButtonsAndTheSwatch)
{
    open();
    auto* manual = child<QRadioButton>("backgroundColourManual");
    EXPECT_TRUE(child<QRadioButton>("backgroundColourSystem")->isChecked());
    // The button carries its swatch colour in a dynamic property. This grey is what it shows while
    // no colour is stored.
    EXPECT_EQ(manual->property("selectedColour").value<QColor>(), QColor(64, 64, 64));

    // Cancelled: the swatch stays, "manually" is checked all the same.
    answers.log.colour = QColor();
    // An invalid QColor is the scripted form of a cancelled colour dialog.
    click("backgroundColourManual");
    EXPECT_TRUE(manual->isChecked());
    EXPECT_EQ(manual->property("selectedColour").value<QColor>(), QColor(64, 64, 64));
    // Clicked again while checked: asked again, starting at the swatch.
    answers.log.colour = QColor(200, 10, 10);
    click("backgroundColourManual");
    // Both questions start at the same grey, which confirms that cancelling left the swatch alone.
    EXPECT_EQ(answers.log.colourQuestions, (QList<QColor>{QColor(64, 64, 64), QColor(64, 64, 64)}));
    EXPECT_EQ(manual->property("selectedColour").value<QColor>(), QColor(200, 10, 10));
    // The middle of the icon shows the chosen colour, and its corner belongs to a black border.
    EXPECT_EQ(manual->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(200, 10, 10));
    EXPECT_EQ(manual->icon().pixmap(16, 16).toImage().pixelColor(0, 0), QColor(Qt::black));
    // Id 1 in the group is the "manually" button, so the check agrees with isChecked() above.
    EXPECT_EQ(dialog->findChild<QButtonGroup*>("backgroundColour")->checkedId(), 1);
    clickOk();
    EXPECT_EQ(store->backgroundColour(), QColor(200, 10, 10));

    // "from system" removes the stored colour; the swatch keeps it for the next switch.
    QSignalSpy background(store.get(), &Preferences::backgroundChanged);
    open();
    // The earlier pointer went with the old dialog, so the button is looked up again.
    manual = child<QRadioButton>("backgroundColourManual");
    EXPECT_TRUE(manual->isChecked());
    click("backgroundColourSystem");
    EXPECT_EQ(manual->property("selectedColour").value<QColor>(), QColor(200, 10, 10));
    clickOk();
    EXPECT_FALSE(store->backgroundColour().has_value());
    EXPECT_FALSE(QSettings().contains("Rigwright/backgroundColour"));
    EXPECT_EQ(background.count(), 1);
}

TEST_F(PreferencesDialogTest, updatesPageOnlyWhereTheDeploymentChecksForUpdates)
{
    updateCheck = true;
    open(true);
    EXPECT_TRUE(child<QTabWidget>("tabWidget")->isTabVisible(2));
    EXPECT_TRUE(child<QCheckBox>("automaticUpdates")->isChecked());
    child<QCheckBox>("automaticUpdates")->click();
    clickOk();
    EXPECT_FALSE(updateCheck);

    // The first OK has already written once, so the counter is reset before the dialog without an
    // update check is tried.
    updateCheckWrites = 0;
    open(false);
    EXPECT_FALSE(child<QTabWidget>("tabWidget")->isTabVisible(2));
    // Asking for the hidden page, index 2, must leave the first page showing.
    dialog->setCurrentTab(2);
    EXPECT_EQ(child<QTabWidget>("tabWidget")->currentIndex(), 0);
    clickOk();
    EXPECT_EQ(updateCheckWrites, 0);
}

TEST_F(PreferencesDialogTest, theOpenerHookShowsTheAskedPage)
{
    // The opener is global and this one captures the fixture, so the previous one is kept and put
    // back before the test ends. The page's enum value is passed on as a tab index, so the enum
    // must follow the order of the tabs.
    const PreferencesPageOpener previous = setPreferencesPageOpener(
        [this](PreferencesPage page) { showPreferencesDialog(*store, updateCheckSetting(), static_cast<int>(page)); });
    QStringList pages;
    // Runs in place of a user while the dialog is up: it notes the page shown, and returning false
    // ends the dialog without OK, which is why the settings are still empty at the end.
    answers.log.dialog = [&pages](QDialog& shown) {
        pages << shown.findChild<QTabWidget*>("tabWidget")->currentWidget()->objectName();
        return false;
    };
    openPreferencesPage(PreferencesPage::MeshEditor);
    openPreferencesPage(PreferencesPage::General);
    setPreferencesPageOpener(previous);
    EXPECT_EQ(pages, (QStringList{"meshEditorTab", "generalTab"}));
    EXPECT_EQ(answers.log.dialogs, (QStringList{"Preferences", "Preferences"}));
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

} // namespace
} // namespace editor
