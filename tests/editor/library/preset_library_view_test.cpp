/*
 * Tests the preset library list from the synchroniser down to painted rows and mouse releases.
 * Packages are merged into a PresetRemoteSync, pass through the list model and the sort/filter
 * proxy, and reach a view whose delegate paints an action area at the right of the row. The
 * fixture owns this whole chain, so a test fills it with setEntries and then looks at one end: the
 * proxy's row order, the calls made to the style, the effect of a release, or the drag data. Row
 * numbers in the tests are proxy rows, which follow the order of merging until a sort key is set.
 */
#include "library/filter_presets_widget.h"
#include "library/preset_library_view.h"
#include "library/preset_library_widget.h"
#include "presets/preset_list_model.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_https_server.h"
#include "editor/presets/preset_test_archives.h"
#include "support/qt_application.h"

#include "constants/mime_types.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the delegate asked the style to draw.
class LibraryRecordingStyle : public QProxyStyle
{
public:
    // One recorded call. A button leaves progress at -1, and a control leaves role at NoRole,
    // since only drawItemText receives a colour role.
    struct Drawn
    {
        QStyle::ControlElement element;
        QString text;
        QRect rect;
        QStyle::State state;
        int progress = -1;
        bool flat = false;
        QPalette::ColorRole role = QPalette::NoRole;
    };

    // The element is tested as well as the option type because a style draws a push button or
    // progress bar in parts, calling back here with the same option type for bevel, groove or
    // label. Recording those too would give several entries for one control.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
            bar && element == CE_ProgressBar)
            drawn.push_back({element, bar->text, bar->rect, bar->state, bar->progress});
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && element == CE_PushButton)
            drawn.push_back({element, button->text, button->rect, button->state, -1,
                             bool(button->features & QStyleOptionButton::Flat)});
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Plain text is filed under CE_CustomBase, which no search for a button or progress bar
    // matches, and the enabled flag is turned into a State so that both kinds of entry read alike.
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override
    {
        drawn.push_back({CE_CustomBase, text, rect, enabled ? State_Enabled : State_None, -1, false, role});
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }

    // Mutable because the overridden drawing functions are const.
    mutable std::vector<Drawn> drawn;
};

class PresetLibraryViewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sync = std::make_unique<editor::PresetRemoteSync>(server.origin() + "presets/",
                                                          folder.filePath(QStringLiteral("presets")), &network);
        // Must come before a test starts a download, because the server is reached over HTTPS with
        // its own client configuration.
        sync->setSslConfiguration(server.clientConfiguration());
        list = std::make_unique<editor::PresetSyncListModel>(sync.get());
        filter = std::make_unique<editor::FilterPresetsWidget>();
        proxy = std::make_unique<editor::PresetLibraryWidget::SortFilterModel>();
        proxy->setFilterWidget(filter.get());
        proxy->setSourceModel(list.get());
        // Watches the proxy during the whole test. In Warning mode a broken model rule is logged
        // and does not fail the test.
        tester = std::make_unique<QAbstractItemModelTester>(proxy.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        view.setSynchroniser(sync.get());
        view.setModel(proxy.get());
        // The view does not take ownership of a delegate, so the parent passed here is what
        // deletes it.
        view.setItemDelegate(new editor::PresetLibraryWidget::Delegate(&view));
        // Without tracking, the viewport gets move events only while a button is held, and the
        // hover check moves the mouse with none pressed.
        view.setMouseTracking(true);
        view.setDragEnabled(true);
        view.setDragDropMode(QAbstractItemView::DragOnly);
        view.resize(400, 300);
    }

    // Replaces the entries as a synchronisation would.
    void setEntries(const std::vector<editor::PresetPackage>& packages)
    {
        // The merge is bracketed by the two signals, and the states are set only afterwards, by
        // package name. A package with a localPath becomes Local and one without becomes Remote,
        // so a test that needs Downloading has to set it after this call.
        emit sync->synchronising();
        for (const editor::PresetPackage& package : packages)
            sync->mergePackage(package);
        emit sync->synchronised();
        for (const editor::PresetPackage& package : packages)
            sync->setPackageState(package.name, package.localPath ? editor::Local : editor::Remote);
    }

    // The id becomes the package's name, the key used with the synchroniser, while the name
    // argument goes into the metadata. package("1", "alpha") is thus found as "1".
    static editor::PresetPackage package(const std::string& id, const std::string& name, int type = 3,
                                         const std::string& author = "a")
    {
        editor::PresetMetadata metadata;
        metadata.name = name;
        metadata.type = editor::PresetType(type);
        metadata.author = author;
        // Built, then moved in: GCC 12 warns falsely (-Wstringop-overflow) when a literal is
        // assigned to a string member here.
        metadata.manufacturer = std::string("m");
        return editor::PresetPackage(id, metadata);
    }

    // Walks the proxy's rows and maps each back to the source, so the ids come out in the order
    // the view shows them.
    std::vector<std::string> shownIds() const
    {
        std::vector<std::string> ids;
        for (int row = 0; row < proxy->rowCount(); ++row)
            ids.push_back(list->entry(proxy->mapToSource(proxy->index(row, 0))).package.name);
        return ids;
    }

    // Ten pixels in from the row's right edge, inside the action area, in the viewport coordinates
    // that the mouse events use.
    QPoint actionPoint(int row) const
    {
        const QRect rect = view.visualRect(proxy->index(row, 0));
        return QPoint(rect.right() - 10, rect.center().y());
    }

    // Declared first because members are initialised in this order: the application has to exist
    // before the widgets below are built.
    bool applicationReady = (rw::test::qtApplication(), true);
    QTemporaryDir folder;
    QNetworkAccessManager network;
    rw::test::PresetHttpsServer server;
    // From here on each object points at ones declared above it. Destruction runs in reverse, so
    // the view goes before its model and the synchroniser before the server and network manager.
    std::unique_ptr<editor::PresetRemoteSync> sync;
    std::unique_ptr<editor::PresetSyncListModel> list;
    std::unique_ptr<editor::FilterPresetsWidget> filter;
    std::unique_ptr<editor::PresetLibraryWidget::SortFilterModel> proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
    editor::PresetLibraryView view;
};

// Key 0 compares names with capitals first: Zeta, Zeta, alpha, beta. Key 1 gives the types 0, 1,
// 3, 3 and key 3 the authors Al, Eve, Eve, bob. In each case the tied rows keep the order in which
// they were merged, such as 1 before 4 for type 3.
TEST_F(PresetLibraryViewFixture, SortKeysOrderRowsAndEqualKeysKeepTheSynchronisersOrder)
{
    setEntries({package("1", "alpha", 3, "Eve"), package("2", "Zeta", 0, "bob"), package("3", "beta", 1, "Eve"),
                package("4", "Zeta", 3, "Al")});
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"1", "2", "3", "4"})) << "unsorted until the panel sorts";
    proxy->setSortKey(0);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"2", "4", "1", "3"}));
    proxy->setSortKey(1);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"2", "3", "1", "4"}));
    proxy->setSortKey(3);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"4", "1", "3", "2"}));

    // A filter that rejects everything empties the view; clearing brings the sorted rows back.
    filter->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).at(0)->setText("no such preset");
    // Makes the proxy filter again with the current text before the rows are counted.
    proxy->invalidate();
    EXPECT_EQ(proxy->rowCount(), 0);
    filter->clearFilter();
    proxy->invalidate();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"4", "1", "3", "2"}));
}

TEST_F(PresetLibraryViewFixture, TheDelegateDrawsTheActionAreaOfEachState)
{
    // The paths need not exist: the presence of localPath is enough for setEntries to mark the
    // package Local.
    editor::PresetPackage local = package("local", "Local");
    local.localPath = "/nowhere/local.kxpreset";
    editor::PresetPackage parametric = package("param", "Param");
    parametric.localPath = "/nowhere/param.kxpreset";
    parametric.parameterValues["length"] = 1.0;
    editor::PresetPackage remote = package("remote", "Remote");
    remote.remote.emplace(server.origin().toStdString() + "r.kxpreset", server.origin().toStdString() + "r.png");
    editor::PresetPackage downloading = package("down", "Down");
    setEntries({local, parametric, remote, downloading});
    // Has to follow setEntries, which has just marked this package Remote for want of a localPath.
    sync->setPackageState("down", editor::Downloading);

    auto* style = new LibraryRecordingStyle;
    QApplication::setStyle(style); // the application owns it
    editor::PresetLibraryWidget::Delegate delegate;
    QImage canvas(400, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 40);
    option.widget = &view;
    // The first function tells whether a preset can be opened for editing, the second receives the
    // path to open.
    view.setEditor({[] { return true; }, [](const QString&) {}});

    // Clears the record first, so what is returned belongs to this row alone.
    const auto draw = [&](int row) {
        style->drawn.clear();
        delegate.paint(&painter, option, proxy->index(row, 0));
        // The control itself, else the first text drawn (the button's own label comes after it).
        for (const LibraryRecordingStyle::Drawn& item : style->drawn)
            if (item.element == QStyle::CE_PushButton || item.element == QStyle::CE_ProgressBar)
                return item;
        return style->drawn.empty() ? LibraryRecordingStyle::Drawn{} : style->drawn.front();
    };
    // QRect corners are inclusive: the row ends at x = 299, the area starts at 299 - 96 = 203, and
    // its width is 299 - 203 + 1 = 97.
    const QRect area(QPoint(299 - 96, 0), QPoint(299, 39));

    const auto edit = draw(0);
    EXPECT_EQ(edit.element, QStyle::CE_PushButton);
    EXPECT_EQ(edit.text, "Edit");
    EXPECT_TRUE(edit.flat);
    EXPECT_EQ(edit.rect, area);
    EXPECT_EQ(area.width(), 97);
    // This row is Local like the first, but its one parameter value turns the button into a plain
    // label, recorded through drawItemText.
    const auto label = draw(1);
    EXPECT_EQ(label.text, "Parametric");
    EXPECT_EQ(label.role, QPalette::PlaceholderText);
    EXPECT_EQ(draw(2).text, "Download");
    const auto bar = draw(3);
    EXPECT_EQ(bar.element, QStyle::CE_ProgressBar);
    EXPECT_EQ(bar.text, "Downloading");

    // Edit needs a main window to open the preset in.
    view.setEditor({[] { return false; }, [](const QString&) {}});
    EXPECT_FALSE(draw(0).state & QStyle::State_Enabled);
    EXPECT_TRUE(draw(2).state & QStyle::State_Enabled);

    // Replacing the application's style deletes the recording one, so neither style nor draw may
    // be used after this.
    QApplication::setStyle(QStringLiteral("Fusion"));
    EXPECT_EQ(delegate.sizeHint(option, proxy->index(0, 0)),
              QStyledItemDelegate().sizeHint(option, proxy->index(0, 0)) + QSize(96, 0));
}

TEST_F(PresetLibraryViewFixture, ReleasesOverTheActionAreaEditDownloadAndCancel)
{
    // With no reply the download cannot finish by itself, so the return to Remote further down
    // comes from the cancelling release.
    server.setResponder([](const QByteArray&) { return std::nullopt; }); // downloads hang
    editor::PresetPackage local = package("local", "A local");
    local.localPath = folder.filePath(QStringLiteral("presets/local.kxpreset")).toStdString();
    editor::PresetPackage remote = package("remote", "B remote");
    remote.remote.emplace(server.origin().toStdString() + "presets/r.kxpreset",
                          server.origin().toStdString() + "presets/r.png");
    setEntries({local, remote});
    QStringList opened;
    view.setEditor({[] { return true; }, [&](const QString& path) { opened << path; }});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // A press in the row's left part followed by a release elsewhere: only the release place counts.
    const QRect row0 = view.visualRect(proxy->index(0, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(row0.left() + 5, row0.center().y()));
    EXPECT_TRUE(opened.isEmpty());
    // The right button, with no press before it, shows that neither the button nor the press
    // matters.
    QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, actionPoint(0));
    EXPECT_EQ(opened, QStringList{QString::fromStdString(*local.localPath)});

    // The state is read straight after the release, so the download has to be marked as started
    // within the event itself.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, actionPoint(1));
    EXPECT_EQ(sync->entry("remote")->state, editor::Downloading);
    QTest::mouseMove(view.viewport(), actionPoint(1));
    EXPECT_EQ(view.hoveredPresetId(), "remote");
    // The same spot now cancels, because the row is Downloading. The return to Remote is waited
    // for, as it may need the event loop.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, actionPoint(1));
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return sync->entry("remote")->state == editor::Remote; }));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("presets/remote.kxpreset"))));
}

TEST_F(PresetLibraryViewFixture, ADragCarriesOnePresetId)
{
    setEntries({package("./a", "A"), package("./b", "B")});
    // Row 1 is passed before row 0, and the expected id is that of row 1: the first index given
    // decides, not the topmost row. The caller owns the returned data.
    const std::unique_ptr<QMimeData> data(proxy->mimeData({proxy->index(1, 0), proxy->index(0, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(editor::presetMimeType), QByteArray("./b"));
}

} // namespace
