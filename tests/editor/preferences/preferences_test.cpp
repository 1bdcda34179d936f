/*
 * Checks Preferences against a real QSettings file and a credential store that is no more than a
 * map in memory. The fixture builds one store over isolated settings and keeps the secrets map
 * beside it, so a test can look past the store at both places where a value may land. Tests set a
 * value through the store, then read it back through the same store, a second one or a bare
 * QSettings(), and count announcements with QSignalSpy. The test of the shared instance stands
 * outside the fixture, since it is about the thread that object lives on.
 */
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"

#include "constants/editor_settings_keys.h"
#include "preferences/preferences.h"

#include "support/qt_application.h"
#include "viewer/view/background.h"
#include "viewer/view/multisampling.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <functional>

namespace editor {
namespace {

// The members depend on their order: the isolated settings must be in place before the store is
// built, and the secrets map must exist before makeStore() takes its address. Destruction runs the
// other way, so the store goes before the map it points into.
class PreferencesTest : public ::testing::Test
{
protected:
    // Stores made here have a credential object of their own but share the one secrets map and the
    // same settings. A second store therefore stands for the next run of the program.
    std::unique_ptr<Preferences> makeStore()
    {
        return std::make_unique<Preferences>(std::make_unique<testing::MemoryCredentialStore>(&secrets));
    }

    // Every byte the settings store holds on disk.
    QByteArray storedBytes() const
    {
        // Qt may hold changes back in memory. Without the sync the file could lack a value just
        // written, and a check that a secret is not in it would pass for the wrong reason.
        QSettings().sync();
        QFile file(QSettings().fileName());
        // A file that cannot be opened reads as empty, so a check for absence proves something
        // only beside one that finds a value known to be stored.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    testing::IsolatedSettings settings;
    QMap<QString, QString> secrets;
    // Built for each test before its body runs, so changes a test makes to the environment come
    // after the store's construction.
    std::unique_ptr<Preferences> store = makeStore();
};

// An empty settings store must answer a usable value for each getter, and asking must leave no
// trace: a default written down on reading would stick when a later release changes it.
TEST_F(PreferencesTest, freshStoreAnswersTheDefaults)
{
    // No mesh editor anywhere the search looks.
    settings.setEnvironment("PATH", settings.path(QStringLiteral("empty")));
    EXPECT_EQ(store->angleUnit(), 1);
    EXPECT_EQ(store->distanceUnit(), 1);
    EXPECT_TRUE(store->autosaveEnabled());
    EXPECT_EQ(store->autosaveInterval(), 2);
    // No colour chosen is an answer of its own, kept apart from any real colour by the optional.
    EXPECT_FALSE(store->backgroundColour().has_value());
    EXPECT_EQ(store->backgroundType(), tamsor::BackgroundType::Gradient);
    EXPECT_EQ(store->multisampling(), tamsor::Multisampling::Automatic);
    EXPECT_TRUE(store->catkinPaths().isEmpty());
    EXPECT_TRUE(store->disableBetweenFixed());
    EXPECT_EQ(store->maxDecompositions(), 2);
    EXPECT_EQ(store->meshFormatAssimpId(), "glb2");
    EXPECT_EQ(store->updateModelReferences(), UpdateModelRefs());
    EXPECT_TRUE(store->tamsorPath().isEmpty());
    EXPECT_TRUE(store->privateKeyFile().isEmpty());
    EXPECT_TRUE(store->privateKeyPassphrase().isEmpty());
    EXPECT_TRUE(store->recentProjects().isEmpty());
    EXPECT_TRUE(store->recentRobots().isEmpty());
    // The store hands out the placeholders as they are; nothing has replaced %DIR% or %APP% at
    // this point.
    EXPECT_EQ(store->meshEditorCommand(), QStringList{"%DIR%/working.blend"});
    EXPECT_EQ(store->meshEditorWatchFiles(), QStringList{"%DIR%/working.blend"});
    EXPECT_EQ(store->meshEditorPreLaunch(),
              (QStringList{"%APP%", "--background", "--python", "%RW_DIR%/scripts/convert_glb_to_blend.py", "--",
                           "%DIR%/input", "%DIR%/working.blend"}));
    EXPECT_EQ(store->meshEditorPostSave(),
              (QStringList{"%APP%", "%DIR%/working.blend", "--background", "--python",
                           "%RW_DIR%/scripts/export_objects_to_glb.py", "--", "%DIR%/output"}));
    // Nothing was written by reading.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

// USER is taken first, then USERNAME, then a fixed name, and an empty variable counts as unset.
// One store serves the three cases, so the default has to be worked out at each call and not
// remembered from the first.
TEST_F(PreferencesTest, defaultAuthorNamesTheLoginUser)
{
    struct Case
    {
        const char* user;
        const char* userName;
        const char* expectedName;
    };
    // With USER empty and USERNAME "bob" the author starts with "bob <"; with both empty it starts
    // with "Example <".
    for (const Case& c : {Case{"ada", "bob", "ada"}, Case{"", "bob", "bob"}, Case{"", "", "Example"}}) {
        settings.setEnvironment("USER", QString::fromUtf8(c.user));
        settings.setEnvironment("USERNAME", QString::fromUtf8(c.userName));
        // Only the name and the closing bracket are compared, which leaves open what stands
        // between the brackets.
        EXPECT_TRUE(store->author().startsWith(QString::fromUtf8(c.expectedName) + " <"))
            << store->author().toStdString();
        EXPECT_TRUE(store->author().endsWith(">"));
    }
    // Both variables are empty since the last case, yet the stored author is answered whole: the
    // environment matters only while nothing is stored.
    store->setAuthor("Someone <s@example.com>");
    EXPECT_EQ(store->author(), "Someone <s@example.com>");
}

// The first store is still alive when the second reads, so a setter has to hand its value to
// QSettings at once and not when the store is destroyed.
TEST_F(PreferencesTest, valuesWrittenByOneStoreAreReadByAnother)
{
    store->setDistanceUnit(0);
    store->setMeshEditorCommand({"a", "b"});
    store->setUpdateModelReferences(UpdateOnRename | UpdateOnRemove);
    store->setBackgroundColour(QColor(10, 20, 30));
    const auto other = makeStore();
    EXPECT_EQ(other->distanceUnit(), 0);
    EXPECT_EQ(other->meshEditorCommand(), (QStringList{"a", "b"}));
    EXPECT_EQ(other->updateModelReferences(), UpdateOnRename | UpdateOnRemove);
    EXPECT_EQ(other->backgroundColour(), QColor(10, 20, 30));
    // The two flags are saved together as the number 3. Giving the flags other values would change
    // what settings already on disk mean.
    EXPECT_EQ(QSettings().value(settings::updateModelReferences).toUInt(), 3u);
}

// Which setter emits which signal, and when.
TEST_F(PreferencesTest, settersSignalOnlyTheChangesTheirListenersNeed)
{
    QSignalSpy units(store.get(), &Preferences::unitsChanged);
    QSignalSpy autosave(store.get(), &Preferences::autosaveChanged);
    QSignalSpy background(store.get(), &Preferences::backgroundChanged);
    QSignalSpy multisampling(store.get(), &Preferences::multisamplingChanged);

    // The steps run in order on one store, so what a step expects depends on the values the steps
    // before it left behind.
    struct Step
    {
        std::function<void()> set;
        QSignalSpy* spy;
        int expected; // emissions of the step
    };
    // Units announce even an unchanged value; the other setters compare first. An interval of 2 is
    // silent because 2 is the default, and 5 then announces. Red announces, red again does not,
    // blue does, and going back to no colour does too.
    const std::vector<Step> steps = {
        {[&] { store->setAngleUnit(1); }, &units, 1}, // the same value still announces
        {[&] { store->setDistanceUnit(2); }, &units, 1},
        {[&] { store->setAutosaveInterval(2); }, &autosave, 0},
        {[&] { store->setAutosaveInterval(5); }, &autosave, 1},
        {[&] { store->setAutosaveEnabled(true); }, &autosave, 0},
        {[&] { store->setAutosaveEnabled(false); }, &autosave, 1},
        {[&] { store->setBackgroundType(tamsor::BackgroundType::Gradient); }, &background, 0},
        {[&] { store->setBackgroundType(tamsor::BackgroundType::SolidColour); }, &background, 1},
        {[&] { store->setBackgroundColour(std::nullopt); }, &background, 0},
        {[&] { store->setBackgroundColour(QColor(Qt::red)); }, &background, 1},
        {[&] { store->setBackgroundColour(QColor(Qt::red)); }, &background, 0},
        {[&] { store->setBackgroundColour(QColor(Qt::blue)); }, &background, 1},
        {[&] { store->setBackgroundColour(std::nullopt); }, &background, 1},
        {[&] { store->setMultisampling(tamsor::Multisampling::Automatic); }, &multisampling, 0},
        {[&] { store->setMultisampling(tamsor::Multisampling::On); }, &multisampling, 1},
        {[&] { store->setMultisampling(tamsor::Multisampling::On); }, &multisampling, 0},
        {[&] { store->setMultisampling(tamsor::Multisampling::Off); }, &multisampling, 1},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // A spy keeps counting over the whole table, so the step's own share is the difference:
        // the third autosave step starts at 1 and must still be at 1 afterwards.
        const qsizetype before = steps[i].spy->count();
        steps[i].set();
        EXPECT_EQ(steps[i].spy->count() - before, steps[i].expected) << "step " << i;
    }
    // Choosing no colour removes the key, so the settings look as if none had ever been picked.
    EXPECT_FALSE(QSettings().contains(settings::backgroundColour));
    // The last step chose Off, which is saved as 1. As with the flags, the number is what stays on
    // disk, so the enumerators cannot be reordered freely.
    EXPECT_EQ(QSettings().value(settings::multisampling).toInt(), 1);
}

TEST_F(PreferencesTest, atLeastOneDecompositionMayRun)
{
    store->setMaxDecompositions(4);
    EXPECT_EQ(store->maxDecompositions(), 4);
    store->setMaxDecompositions(0);
    EXPECT_EQ(store->maxDecompositions(), 1);
    // Written past the setter, as a hand-edited file would have it. The getter must raise -3 to 1
    // by itself, and must read the settings anew to notice the value at all.
    QSettings().setValue(QStringLiteral("Rigwright/maxDecompositions"), -3);
    EXPECT_EQ(store->maxDecompositions(), 1);
}

// Adding a path that is already listed moves it to the front instead of listing it twice, and an
// eleventh path pushes out the oldest.
TEST_F(PreferencesTest, recentProjectsKeepTenDistinctPathsNewestFirst)
{
    QSignalSpy changed(store.get(), &Preferences::recentProjectsChanged);
    for (int i = 1; i <= 10; ++i)
        store->addRecentProject(QString("p%1").arg(i));
    EXPECT_EQ(store->recentProjects().size(), 10);
    // The order is now p5, p10, p9 and so on down to p1, still ten long. Adding p11 next therefore
    // drops p1 from the end.
    store->addRecentProject("p5");
    EXPECT_EQ(store->recentProjects().front(), "p5");
    EXPECT_EQ(store->recentProjects().count("p5"), 1);
    store->addRecentProject("p11");
    EXPECT_EQ(store->recentProjects().size(), 10);
    EXPECT_FALSE(store->recentProjects().contains("p1"));
    // Ten first additions, the move of p5 and the addition of p11 make 12.
    EXPECT_EQ(changed.count(), 12);

    // An empty path is ignored both ways, with no change and no signal.
    store->addRecentProject(QString());
    store->removeRecentProject(QString());
    EXPECT_EQ(changed.count(), 12);
    // Removing what is not there still announces.
    store->removeRecentProject("missing");
    EXPECT_EQ(changed.count(), 13);
    store->removeRecentProject("p5");
    EXPECT_FALSE(store->recentProjects().contains("p5"));
}

// Unlike the projects, this list takes an empty path as an entry. Six robots and the empty path
// are seven additions and seven signals; with room for five, r1 and r2 fall off the end.
TEST_F(PreferencesTest, recentRobotsKeepFiveAndTakeEmptyPaths)
{
    QSignalSpy changed(store.get(), &Preferences::recentRobotsChanged);
    for (int i = 1; i <= 6; ++i)
        store->addRecentRobot(QString("r%1").arg(i));
    store->addRecentRobot(QString());
    EXPECT_EQ(store->recentRobots(), (QStringList{"", "r6", "r5", "r4", "r3"}));
    EXPECT_EQ(changed.count(), 7);
}

TEST_F(PreferencesTest, catkinPathsDropDuplicatesAndEmptyPieces)
{
    // The colons cut this into six pieces: two are empty and one repeats /ws/a. The three that
    // remain keep the order in which they first appeared.
    store->setCatkinPaths("/ws/a:/ws/b::/ws/a:/ws/c:");
    EXPECT_EQ(store->catkinPaths(), (QStringList{"/ws/a", "/ws/b", "/ws/c"}));
}

// A shortcut bound to an empty text was cleared on purpose and must stay empty, while an action
// the stored map does not mention gets its default.
TEST_F(PreferencesTest, keybindsFallBackToDefaultsUnlessCleared)
{
    QSignalSpy changed(store.get(), &Preferences::keybindsChanged);
    const auto defaults = store->keybinds();
    EXPECT_EQ(defaults.at(ShortcutAction::Copy), "Ctrl+C");

    store->setKeybinds({{ShortcutAction::Copy, ""}, {ShortcutAction::Paste, "Ctrl+Shift+V"}});
    EXPECT_EQ(changed.count(), 1);
    const auto bound = store->keybinds();
    EXPECT_EQ(bound.at(ShortcutAction::Copy), "");
    EXPECT_EQ(bound.at(ShortcutAction::Paste), "Ctrl+Shift+V");
    EXPECT_EQ(bound.at(ShortcutAction::Duplicate), defaults.at(ShortcutAction::Duplicate));

    // A later map replaces the stored one whole.
    store->setKeybinds({{ShortcutAction::Paste, "F2"}});
    // The new map no longer mentions Copy, so the earlier clearing is forgotten and the default is
    // back.
    EXPECT_EQ(store->keybinds().at(ShortcutAction::Copy), "Ctrl+C");
}

// Asking for the path is enough to create the default folder, so a caller can write into it
// straight away.
TEST_F(PreferencesTest, presetsFolderIsCreatedAndAStoredPathWins)
{
    QSignalSpy changed(store.get(), &Preferences::presetsLocationChanged);
    const QString folder = store->presetsPath();
    EXPECT_TRUE(folder.startsWith(settings.path(QStringLiteral("data")))) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith("/presets"));
    EXPECT_TRUE(QDir(folder).exists());

    // Setting the path already in force is silent, even though that path was only the default so
    // far.
    store->setPresetsPath(folder);
    EXPECT_EQ(changed.count(), 0);
    // A stored empty path counts as a choice and is answered as such; it does not bring the
    // default folder back.
    store->setPresetsPath(QString());
    EXPECT_EQ(store->presetsPath(), QString());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PreferencesTest, rosDistributionFollowsLocationAndVersion)
{
    const QString location = settings.path(QStringLiteral("ros"));
    for (const char* distribution : {"noetic", "Melodic"}) {
        QDir().mkpath(location + "/" + distribution);
        // Empty files will do, since a distribution is recognised by the names it holds.
        for (const char* script : {"setup.sh", "local_setup.sh", "setup.bash"}) {
            QFile file(location + "/" + distribution + "/" + script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    store->setRosLocation(location);
    EXPECT_EQ(store->rosVersions(), (QStringList{"Melodic", "noetic"}));
    // No version has been stored yet, so the first in the list is taken.
    EXPECT_EQ(store->rosVersion(), "Melodic");
    EXPECT_EQ(store->rosDistributionPath(), location + "/Melodic");
    store->setRosVersion("noetic");
    EXPECT_EQ(store->rosDistributionPath(), location + "/noetic");
    // A version with no folder at the location gives no path at all, rather than falling back to
    // one that exists.
    store->setRosVersion("humble");
    EXPECT_EQ(store->rosDistributionPath(), QString());
    // A stored empty version differs from none stored: it stands for the location itself, where an
    // unset one picked Melodic.
    store->setRosVersion(QString());
    EXPECT_EQ(store->rosDistributionPath(), location);
}

TEST_F(PreferencesTest, meshEditorPathFallsBackToTheExecutableOnPath)
{
    const QString bin = settings.path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile blender(bin + "/blender");
    ASSERT_TRUE(blender.open(QIODevice::WriteOnly));
    blender.write("#!/bin/sh\n");
    blender.close();
    // The execute bit is what makes the file a program to the search; the text in it is never run
    // here.
    blender.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings.setEnvironment("PATH", bin);

    EXPECT_EQ(store->meshEditorPath(), bin + "/blender");
    // For this setting an empty path means unset, so the search on PATH answers again. That is the
    // opposite of presetsPath(), where a stored empty path is kept.
    store->setMeshEditorPath(QString());
    EXPECT_EQ(store->meshEditorPath(), bin + "/blender");
    // Nothing creates this file: a path the user stored is answered ahead of the program found on
    // PATH.
    store->setMeshEditorPath("/usr/local/bin/other");
    EXPECT_EQ(store->meshEditorPath(), "/usr/local/bin/other");
}

// The key file's path belongs in the settings, its passphrase only in the credential store.
TEST_F(PreferencesTest, passphraseNeverReachesTheSettingsStore)
{
    store->setPrivateKeyFile("/keys/cell.pem");
    ASSERT_TRUE(store->setPrivateKeyPassphrase("s3cret-phrase"));
    EXPECT_EQ(store->privateKeyPassphrase(), "s3cret-phrase");
    EXPECT_EQ(secrets.value(credentials::privateKeyPassphrase), "s3cret-phrase");
    EXPECT_FALSE(storedBytes().contains("s3cret-phrase"));
    // Shows that the file was really read, without which the check before it would say nothing.
    EXPECT_TRUE(storedBytes().contains("cell.pem"));

    // An empty passphrase removes the entry instead of storing an empty secret.
    store->setPrivateKeyPassphrase(QString());
    EXPECT_TRUE(secrets.isEmpty());
}

TEST_F(PreferencesTest, passphraseLeftInClearIsMovedToTheCredentialStore)
{
    QSettings().setValue("Rigwright/privateKeyPassphrase", "old-secret");
    // The fixture's store was built before the clear text was there. A new one meets it as a
    // program starting up would.
    store = makeStore();
    EXPECT_EQ(store->privateKeyPassphrase(), "old-secret");
    EXPECT_FALSE(QSettings().contains("Rigwright/privateKeyPassphrase"));
    // The key being gone is not enough; the bytes on disk must have lost the secret too.
    EXPECT_FALSE(storedBytes().contains("old-secret"));
}

TEST_F(PreferencesTest, resetClearsTheWholeStoreAndThePassphrase)
{
    // A key that none of the setters used here writes, to show that the reset empties the settings
    // as a whole, window layout included.
    QSettings().setValue(settings::mainWindowGeometry, QByteArray("layout"));
    store->setAngleUnit(0);
    store->setPrivateKeyPassphrase("phrase");
    // The spies are made after the setup, so they count what the reset emits and not the earlier
    // setAngleUnit(0).
    QSignalSpy units(store.get(), &Preferences::unitsChanged);
    QSignalSpy background(store.get(), &Preferences::backgroundChanged);

    store->resetToDefaults();
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    EXPECT_EQ(store->angleUnit(), 1);
    EXPECT_TRUE(store->privateKeyPassphrase().isEmpty());
    EXPECT_EQ(background.count(), 1);
    // The angle unit went from 0 back to 1, yet unitsChanged stays silent on a reset. A listener
    // cannot rely on that signal to learn of it.
    EXPECT_EQ(units.count(), 0);
}

// A QObject belongs to the thread that made it. If the instance stayed with a worker that has
// ended, its queued calls would have no event loop to deliver them.
TEST(PreferencesInstance, storeFirstAskedForOnAWorkerLivesOnTheApplicationThread)
{
    testing::IsolatedSettings settings;
    QCoreApplication& app = rw::test::qtApplication();
    Preferences* seen = nullptr;
    QThread* worker = QThread::create([&] { seen = &Preferences::instance(); });
    worker->start();
    // This blocks the application thread without running its event loop, so instance() must not
    // wait for that thread to handle an event, or both would hang. Once it returns, seen can be
    // read without a lock.
    worker->wait();
    delete worker;
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen, &Preferences::instance());
    EXPECT_EQ(seen->thread(), app.thread());
}

} // namespace
} // namespace editor
