/*
 * Drives the preset library panel against a local HTTPS server and a temporary preset folder. The
 * fixture registers its synchroniser as the program's instance, where a newly built panel finds
 * it, so the synchroniser, its limits and the server's answers have to be set up before the panel.
 * The panel then starts a first pass through the event loop, and the tests wait for that pass to
 * end before they look at the list, the error box and the busy bar. Later steps such as a refresh,
 * a drop or a change in the folder start further passes that are waited for in the same way.
 */
#include "library/filter_presets_widget.h"
#include "library/preset_library_view.h"
#include "library/preset_library_widget.h"
#include "presets/preset_list_model.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_https_server.h"
#include "editor/presets/preset_test_archives.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "constants/mime_types.h"
#include "constants/shortcuts.h"
#include "preferences/preferences.h"

#include "icons/icons.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Receives what the panel hands to the desktop for "file" addresses.
class PanelUrlRecorder : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this by name through the meta-object system, so it has to stay a slot
    // with this signature.
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

// The panel with its drop handler reachable, as the drag machinery calls it for a drop on it.
class PanelDropHost : public editor::PresetLibraryWidget
{
public:
    using editor::PresetLibraryWidget::dropEvent;
};

// Owns everything a panel needs, and tears the panel down first. Tests that look at the panel
// before its first pass, or want another synchroniser, build the panel themselves instead of
// calling makePanel().
class PresetLibraryPanelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The theme has to be known before a panel is built, since one test expects the error icon
        // to have a picture.
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
        // The body is read when a request comes in, not when the responder is set, so a test can
        // assign listBody between two passes and change the next answer.
        server.setResponder([this](const QByteArray&) -> std::optional<rw::test::PresetHttpsResponse> {
            return rw::test::PresetHttpsResponse{200, listBody};
        });
        makeSync(presetsPath());
    }

    void TearDown() override
    {
        // The panel goes while its synchroniser is still alive. After that the global pointer is
        // cleared, before the fixture's members, the synchroniser among them, are destroyed.
        panel.reset();
        editor::PresetRemoteSync::setInstance(nullptr);
    }

    void makeSync(const QString& folder)
    {
        // A second call destroys the synchroniser made before, so it has to come before any panel
        // that would use the old one.
        sync = std::make_unique<editor::PresetRemoteSync>(server.origin() + "presets/", folder, &network);
        sync->setSslConfiguration(server.clientConfiguration());
        editor::PresetRemoteSync::setInstance(sync.get());
    }

    // This only joins the names and makes no folder, so a test can start with the folder absent.
    QString presetsPath() const { return dir.filePath(QStringLiteral("presets")); }

    // The file may name a subfolder, as in "sub/a.kxpreset". The listed name comes from the
    // metadata and not from the file name.
    void writePreset(const QString& file, const std::string& name, const std::string& type = "tool")
    {
        rw::test::writePresetTestArchive(QDir(presetsPath()).filePath(file),
                                         rw::test::presetTestMetadataJson(name, "1", type));
    }

    // Makes the panel and waits for its first synchronisation to end.
    void makePanel()
    {
        // The derived type is needed by dropOnPanel(), which casts back to it.
        panel = std::make_unique<PanelDropHost>();
        // Watches the view's model for the rest of the test. In this mode it reports broken model
        // rules as warnings and does not abort.
        tester = std::make_unique<QAbstractItemModelTester>(panel->view()->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        ASSERT_TRUE(waitIdle());
    }

    // Waits until the synchroniser has finished its local pass and its list request.
    bool waitIdle()
    {
        // Gives a pass that is only queued the chance to start; without it both conditions could
        // already hold before the pass begins.
        QTest::qWait(20);
        // isHidden() asks for the widget's own flag, which also works for a panel that is never
        // shown on screen.
        return rw::test::presetTestWaitFor([&] { return !sync->isBusy() && progress()->isHidden(); });
    }

    template <typename T>
    T* part(const char* name) const
    {
        // The lookup goes by object name and type at run time, so renaming a part of the form
        // breaks the tests without a compile error.
        return panel->findChild<T*>(QLatin1String(name));
    }
    QProgressBar* progress() const { return part<QProgressBar>("progress"); }
    QGroupBox* errorBox() const { return part<QGroupBox>("error"); }
    QString errorText() const { return part<QLabel>("errorLabel")->text(); }

    // Reads the model that the view uses, after filtering and sorting, so the order of the names
    // is part of what the tests compare.
    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> names;
        const QAbstractItemModel* model = panel->view()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->index(row, 0).data().toString().toStdString());
        return names;
    }

    // Synthesised drag-enter and drop events on the panel, as a drag from outside delivers them.
    bool panelAcceptsDrag(const QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event starts out refused, so a true result can only come from the panel.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(panel.get(), &enter);
        return enter.isAccepted();
    }
    void dropOnPanel(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The handler is protected in the panel and made public by PanelDropHost. The cast is
        // valid only for a panel built by makePanel(), not for one that a test built directly.
        static_cast<PanelDropHost*>(panel.get())->dropEvent(&drop);
    }

    // Members are built in this order and destroyed in reverse. The application comes first
    // because the Qt objects below need it, and the synchroniser comes after the network manager
    // that it holds a pointer to.
    bool applicationReady = (rw::test::qtApplication(), true);
    editor::testing::IsolatedSettings settings;
    QTemporaryDir dir;
    QNetworkAccessManager network;
    rw::test::PresetHttpsServer server;
    // By default the service offers no presets, so the listed ones come from the folder.
    QByteArray listBody = R"({"items": []})";
    std::unique_ptr<editor::PresetRemoteSync> sync;
    std::unique_ptr<editor::PresetLibraryWidget> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PresetLibraryPanelFixture, TheFirstSynchronisationListsTheFolderSortedByNameAndFillsTheMakes)
{
    writePreset(QStringLiteral("b.kxpreset"), "beta", "robot");
    writePreset(QStringLiteral("z.kxpreset"), "Zeta", "tool");
    writePreset(QStringLiteral("sub/a.kxpreset"), "alpha", "other");
    // Built directly, without waiting, so that the state before the first pass can be seen.
    panel = std::make_unique<editor::PresetLibraryWidget>();

    // Before the event loop runs: the form as built, nothing listed yet.
    EXPECT_EQ(panel->objectName(), QStringLiteral("editor__PresetLibraryWidget"));
    // The panel isn't on screen, so isVisible() would be false throughout. isVisibleTo() tells
    // whether the part would show if the panel did.
    EXPECT_TRUE(errorBox()->isVisibleTo(panel.get()));
    EXPECT_EQ(errorText(), QStringLiteral("TextLabel"));
    EXPECT_TRUE(progress()->isVisibleTo(panel.get()));
    // With a minimum of 0 as well, Qt draws a bar without a percentage, which suits a pass of
    // unknown length.
    EXPECT_EQ(progress()->maximum(), 0);
    EXPECT_TRUE(panel->acceptDrops());
    EXPECT_TRUE(panel->view()->hasMouseTracking());
    EXPECT_EQ(panel->view()->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_TRUE(dynamic_cast<editor::PresetLibraryWidget::Delegate*>(panel->view()->itemDelegate()));
    EXPECT_EQ(panel->view()->model()->rowCount(), 0);

    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(errorBox()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->view()->isVisibleTo(panel.get()));
    // The order is that of the character codes: capital Z comes before small a. The entry from the
    // subfolder is listed too.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zeta", "alpha", "beta"}));

    // The sort box's index is the sort key: by type, Other first.
    part<QComboBox>("sort")->setCurrentIndex(1);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"alpha", "Zeta", "beta"}));

    // The filter popup's make list comes from the synchronised presets.
    auto* make = panel->filterWidget()->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly).at(1);
    EXPECT_NE(make->findText(QStringLiteral("Maker <Co>")), -1);
    // The filter ignores case, so "zeta" leaves "Zeta" alone in the list.
    panel->filterWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).at(0)->setText("zeta");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Zeta"}));
    panel->filterWidget()->clearFilter();
    EXPECT_EQ(shownNames().size(), 3u);
}

TEST_F(PresetLibraryPanelFixture, ServiceErrorsShowInTheErrorBoxUntilTheNextStep)
{
    // A well-formed answer without "items" counts as an error of the service, but the presets
    // already in the folder are still listed.
    listBody = R"({"nothing": []})";
    writePreset(QStringLiteral("a.kxpreset"), "alpha");
    makePanel();
    EXPECT_TRUE(errorBox()->isVisibleTo(panel.get()));
    EXPECT_EQ(errorText(), QStringLiteral("No items in response"));
    EXPECT_FALSE(part<QLabel>("errorIcon")->pixmap().isNull());
    // The list stays shown and the busy bar is gone.
    EXPECT_TRUE(panel->view()->isVisibleTo(panel.get()));
    EXPECT_FALSE(progress()->isVisibleTo(panel.get()));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"alpha"}));

    listBody = R"({"items": []})";
    QSignalSpy steps(sync.get(), &editor::PresetRemoteSync::synchronising);
    // The click starts the step at once. The checks below run before the event loop does and so
    // see the panel in the middle of a pass, with the busy bar in place of the list.
    part<QToolButton>("refresh")->click();
    EXPECT_GE(steps.count(), 1);
    EXPECT_FALSE(errorBox()->isVisibleTo(panel.get())) << "a new step clears the box";
    EXPECT_TRUE(progress()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->view()->isVisibleTo(panel.get()));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(errorBox()->isVisibleTo(panel.get()));
}

// A service that keeps a request busy byte by byte cannot keep the panel busy:
// the pass ends at the deadline and the panel says so.
TEST_F(PresetLibraryPanelFixture, AServiceThatNeverFinishesItsListEndsThePassWithTheReasonShown)
{
    server.setResponder([this](const QByteArray&) -> std::optional<rw::test::PresetHttpsResponse> {
        rw::test::PresetHttpsResponse response{200, listBody};
        // The body has 13 characters; at one for each 200 ms it would take about 2.6 s, well past
        // the deadline of 1 s set below.
        response.trickleMs = 200;
        return response;
    });
    editor::PresetServiceLimits limits;
    limits.deadlineMs = 1000;
    // Has to come before the panel is built, because the panel starts the first pass.
    sync->setLimits(limits);
    makePanel();
    EXPECT_TRUE(errorBox()->isVisibleTo(panel.get()));
    // The deadline of 1000 ms appears in the message as whole seconds.
    EXPECT_EQ(errorText(), QStringLiteral("The preset list could not be fetched: timed out after 1 s"));
    EXPECT_FALSE(progress()->isVisibleTo(panel.get()));
}

TEST_F(PresetLibraryPanelFixture, DragsAreAcceptedOnlyWhenEveryUrlIsAPresetFile)
{
    makePanel();
    struct Case
    {
        const char* label;
        QList<QUrl> urls;
        bool preset;
        bool accepted;
    };
    // None of these files is written, so the answer rests on the address alone.
    const QUrl upper = QUrl::fromLocalFile(dir.filePath(QStringLiteral("A.KXPRESET")));
    const QUrl lower = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.kxpreset")));
    const QUrl text = QUrl::fromLocalFile(dir.filePath(QStringLiteral("c.txt")));
    // One unsuitable address refuses the whole drag. The web address ends like a preset file but
    // isn't local, and a drag that carries the library's own format is refused as well.
    const Case cases[] = {
        {"one upper-case preset file", {upper}, false, true},
        {"two preset files", {upper, lower}, false, true},
        {"a preset and a text file", {lower, text}, false, false},
        {"no address", {}, false, false},
        {"a library drag of its own", {}, true, false},
        {"a web address", {QUrl(QStringLiteral("https://example.com/a.kxpreset"))}, false, false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        // Without addresses the data still carries some text, so it is not simply an empty drag.
        if (!c.urls.isEmpty())
            data.setUrls(c.urls);
        else
            data.setText(QStringLiteral("not a file"));
        if (c.preset)
            data.setData(editor::presetMimeType, "./a");
        EXPECT_EQ(panelAcceptsDrag(data), c.accepted) << c.label;
    }
}

TEST_F(PresetLibraryPanelFixture, DroppedFilesJoinTheFolderUnderFreeNamesAndFailuresShowTheirReason)
{
    writePreset(QStringLiteral("tool.kxpreset"), "Old tool");
    makePanel();
    QTemporaryDir outside;
    // The same file name as the preset in the folder but other metadata, which makes the copy need
    // a new name.
    rw::test::writePresetTestArchive(outside.filePath(QStringLiteral("tool.kxpreset")),
                                     rw::test::presetTestMetadataJson("New tool", "2"));
    rw::test::writePresetTestArchive(outside.filePath(QStringLiteral("Fresh.KXPRESET")),
                                     rw::test::presetTestMetadataJson("Fresh", "1"));
    // Never written, so copying it must fail.
    const QString missing = outside.filePath(QStringLiteral("gone.kxpreset"));

    QSignalSpy passes(sync.get(), &editor::PresetRemoteSync::synchronised);
    // The two bad entries stand between the good ones: a failure must not keep the files after it
    // from being copied.
    dropOnPanel({QUrl::fromLocalFile(outside.filePath(QStringLiteral("tool.kxpreset"))),
                 QUrl::fromLocalFile(QStringLiteral("/not/a/preset.txt")), QUrl::fromLocalFile(missing),
                 QUrl::fromLocalFile(outside.filePath(QStringLiteral("Fresh.KXPRESET")))});
    // Three entries are the old preset and the two files that could be copied.
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return sync->entries().size() == 3u && !sync->isBusy(); }));
    ASSERT_TRUE(waitIdle());

    // The same name with other bytes goes beside the old preset, never over it.
    EXPECT_TRUE(QFile::exists(QDir(presetsPath()).filePath(QStringLiteral("tool_2.kxpreset"))));
    EXPECT_TRUE(QFile::exists(QDir(presetsPath()).filePath(QStringLiteral("Fresh.KXPRESET"))));
    // The same preset file name now stands for two entries, told apart by the names in their
    // metadata.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Fresh", "New tool", "Old tool"}));
    EXPECT_GE(passes.count(), 2) << "the rescan after the drop ran";

    // The file that could not be read names itself and the reason, past the rescan.
    EXPECT_TRUE(errorBox()->isVisibleTo(panel.get()));
    // The text file is passed over without a message; only the preset file that failed is named.
    EXPECT_EQ(errorText(), QStringLiteral("gone.kxpreset: Failed to write preset file"));
    // A refresh asked for by the user ends it.
    part<QToolButton>("refresh")->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(errorBox()->isVisibleTo(panel.get()));

    // A drop of nothing usable still rescans.
    passes.clear();
    dropOnPanel({QUrl::fromLocalFile(QStringLiteral("/not/a/preset.txt"))});
    ASSERT_TRUE(waitIdle());
    EXPECT_GE(passes.count(), 1);
}

TEST_F(PresetLibraryPanelFixture, TheWatcherRescansAFolderThatTheFirstSynchronisationMade)
{
    // Only the parent folder is made below. The preset folder itself has to be missing when the
    // panel is built.
    makeSync(dir.filePath(QStringLiteral("later/presets")));
    QDir().mkpath(dir.filePath(QStringLiteral("later")));
    ASSERT_FALSE(QFileInfo::exists(presetsPath()));
    panel = std::make_unique<editor::PresetLibraryWidget>();
    // QFileSystemWatcher can't watch a path that doesn't exist, so the panel has to add the folder
    // once the first pass has made it. If it didn't, the file written below would never show.
    EXPECT_TRUE(panel->folderWatcher()->directories().isEmpty());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(QFileInfo(sync->presetsPath()).isDir());
    EXPECT_EQ(panel->folderWatcher()->directories(), QStringList{sync->presetsPath()});

    // A file written straight into the folder shows without a refresh.
    rw::test::writePresetTestArchive(QDir(sync->presetsPath()).filePath(QStringLiteral("w.kxpreset")),
                                     rw::test::presetTestMetadataJson("Watched", "1"));
    // Nothing here asks for a refresh, so the entry can only appear through the watcher.
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return shownNames() == std::vector<std::string>{"Watched"}; }));
}

TEST_F(PresetLibraryPanelFixture, TheFindKeyShowsTheFilterBelowItsButton)
{
    makePanel();
    panel->setFindKey(QStringLiteral("Ctrl+F"));
    EXPECT_EQ(panel->filterShortcut()->key(), QKeySequence(QStringLiteral("Ctrl+F")));
    // In this context the shortcut fires only while the panel or one of its children has the
    // focus, which is why the test shows and activates the window and focuses the view before
    // pressing the key.
    EXPECT_EQ(panel->filterShortcut()->context(), Qt::WidgetWithChildrenShortcut);

    panel->resize(300, 400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    panel->view()->setFocus();
    QTest::keyClick(panel->view(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return panel->filterWidget()->isVisible(); }, 2000));
    auto* button = part<QToolButton>("filter");
    // The lower left corner of the button in screen coordinates, since the popup's geometry is
    // given in those.
    const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
    EXPECT_EQ(panel->filterWidget()->geometry().topLeft(), corner);
    // The name field has the focus at once, so the user can type straight after pressing the key.
    EXPECT_TRUE(panel->filterWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).at(0)->hasFocus());
    panel->filterWidget()->hide();

    panel->setFindKey(QStringLiteral("Ctrl+G"));
    EXPECT_EQ(panel->filterShortcut()->key(), QKeySequence(QStringLiteral("Ctrl+G")));
    // An empty text takes the shortcut away.
    panel->setFindKey(QString());
    EXPECT_TRUE(panel->filterShortcut()->key().isEmpty());
}

TEST_F(PresetLibraryPanelFixture, TheFolderButtonHandsTheFolderToTheDesktopAsALocalFileAddress)
{
    makePanel();
    PanelUrlRecorder recorder;
    // Takes the place of the desktop for "file" addresses, so no file manager opens during the
    // test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    part<QToolButton>("folder")->click();
    // Taken away before the assertions, because a failing ASSERT returns from the test at once.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_TRUE(recorder.urls.front().isLocalFile());
    EXPECT_EQ(recorder.urls.front().toLocalFile(), QFileInfo(presetsPath()).absoluteFilePath());
}

TEST_F(PresetLibraryPanelFixture, WithoutTheProgramsSynchroniserThePanelListsNothing)
{
    // The fixture's synchroniser still exists but is no longer registered, so a new panel can't
    // find it.
    editor::PresetRemoteSync::setInstance(nullptr);
    panel = std::make_unique<editor::PresetLibraryWidget>();
    // waitIdle() isn't used here, as it asks the fixture's synchroniser, which this panel doesn't
    // use. The busy bar alone tells that the panel has come to rest.
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return progress()->isHidden(); }));
    EXPECT_EQ(panel->view()->model()->rowCount(), 0);
    EXPECT_NE(panel->synchroniser(), sync.get());
}

} // namespace

#include "preset_library_panel_test.moc"
