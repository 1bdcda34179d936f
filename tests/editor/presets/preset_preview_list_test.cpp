/*
 * Preset previews are followed from their source to the list: a fetcher takes the image from the
 * local archive or from the preset's preview address, and the list model shows it as a decoration.
 * A loopback HTTPS server supplies the remote images and records the paths requested, which also
 * proves when no request was made. The entries are merged by hand and the synchroniser's signals
 * emitted directly, so no real pass is needed. Remote previews arrive only while the event loop
 * runs.
 */
#include "presets/preset_list_model.h"
#include "presets/preset_preview_fetcher.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_https_server.h"
#include "editor/presets/preset_test_archives.h"
#include "support/qt_application.h"

#include "constants/mime_types.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class PresetPreviewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rw::test::qtApplication();
        server.setResponder([](const QByteArray& path) -> std::optional<rw::test::PresetHttpsResponse> {
            if (path == "/p.png")
                return rw::test::PresetHttpsResponse{200, rw::test::presetTestImage(20, 10, "PNG"), "image/png"};
            // JPEG bytes announced as image/png: the preview must still load, so decoding cannot
            // depend on the declared type.
            if (path == "/p.jpg")
                return rw::test::PresetHttpsResponse{200, rw::test::presetTestImage(30, 15, "JPEG"), "image/png"};
            return rw::test::PresetHttpsResponse{404, "missing", "text/plain"};
        });
        // Built here and not as an initialised member because the address contains the port that
        // the server received when it started listening.
        sync = std::make_unique<editor::PresetRemoteSync>(server.origin() + "prod/preset/",
                                                          folder.filePath(QStringLiteral("presets")), &network);
        // Without these settings the self-signed certificate would be refused and every remote
        // preview would come back empty.
        sync->setSslConfiguration(server.clientConfiguration());
    }

    // The type is a plain int so that a test can also pass a value without a name, such as 9.
    editor::PresetPackage package(const std::string& id, int type = 3) const
    {
        editor::PresetMetadata metadata;
        metadata.name = id;
        metadata.manufacturer = "Maker <Co>";
        metadata.type = editor::PresetType(type);
        return editor::PresetPackage(id, metadata);
    }

    // Fetches and waits; the number of fetched signals goes to count.
    QPixmap fetch(const editor::PresetPackage& preset, int* count = nullptr)
    {
        editor::PresetPreviewFetcher fetcher(preset, sync.get());
        QSignalSpy fetched(&fetcher, &editor::PresetPreviewFetcher::fetched);
        fetcher.fetch();
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(rw::test::presetTestWaitFor([&] { return fetched.count() > 0; }));
        // Gives a second, unwanted signal the chance to arrive before the count is taken.
        QCoreApplication::processEvents();
        if (count)
            *count = int(fetched.count());
        return fetcher.pixmap();
    }

    // The application comes first: the access manager needs it.
    bool applicationReady = (rw::test::qtApplication(), true);
    QTemporaryDir folder;
    QNetworkAccessManager network;
    rw::test::PresetHttpsServer server;
    // Declared last and so destroyed first, while the network manager it points to still exists.
    std::unique_ptr<editor::PresetRemoteSync> sync;
};

TEST_F(PresetPreviewFixture, PreviewsFromArchivesAndAddresses)
{
    const QString withPreview = folder.filePath(QStringLiteral("with.kxpreset"));
    rw::test::writePresetTestArchive(withPreview, rw::test::presetTestMetadataJson("A", "1"),
                                     rw::test::presetTestImage(64, 48, "PNG"));
    const QString without = folder.filePath(QStringLiteral("without.kxpreset"));
    rw::test::writePresetTestArchive(without, rw::test::presetTestMetadataJson("B", "1"));
    const std::string origin = server.origin().toStdString();

    editor::PresetPackage local = package("a");
    local.localPath = withPreview.toStdString();
    local.remote.emplace(origin + "x", origin + "p.jpg"); // both: the archive wins, no request
    // The sizes tell the sources apart: 64 x 48 is the image in the archive, while p.jpg would
    // give 30 x 15.
    EXPECT_EQ(fetch(local).size(), QSize(64, 48));
    EXPECT_TRUE(server.paths().isEmpty());

    // An archive without an image and no address to fall back on: the fetch still ends, with a
    // null pixmap.
    editor::PresetPackage bare = package("b");
    bare.localPath = without.toStdString();
    EXPECT_TRUE(fetch(bare).isNull());

    struct Case
    {
        std::string path;
        QSize size;
    };
    // The last case is answered with 404; it must end like the others, with one signal, but
    // without an image.
    for (const Case& remoteCase : {Case{"p.png", {20, 10}}, Case{"p.jpg", {30, 15}}, Case{"missing", {}}}) {
        editor::PresetPackage remote = package("r");
        remote.remote.emplace(origin + "x", origin + remoteCase.path);
        int count = 0;
        const QPixmap pixmap = fetch(remote, &count);
        // A null pixmap reports 0 x 0 while QSize() is -1 x -1, so the null case is mapped to
        // QSize() to match the empty size in the table.
        EXPECT_EQ(pixmap.isNull() ? QSize() : pixmap.size(), remoteCase.size) << remoteCase.path;
        EXPECT_EQ(count, 1);
    }

    // Neither a file nor a service part: done at once, with nothing.
    editor::PresetPreviewFetcher nothing(package("n"), sync.get());
    QSignalSpy fetched(&nothing, &editor::PresetPreviewFetcher::fetched);
    nothing.fetch();
    // Checked without running the event loop, so the signal has to be emitted inside fetch().
    EXPECT_EQ(fetched.count(), 1);
    EXPECT_TRUE(nothing.pixmap().isNull());
}

// Rows, tool tips, greyed states, 32 x 32 decorations and the drag data.
TEST_F(PresetPreviewFixture, ListModelShowsTheEntries)
{
    // Created before the entries, so its rows come from the signals of the merges below.
    editor::PresetSyncListModel model(sync.get());
    // Watches the model during the whole test and aborts on the first breach of Qt's model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const std::string origin = server.origin().toStdString();
    emit sync->synchronising();
    editor::PresetPackage wide = package("robots/wide", 3);
    const QString archive = folder.filePath(QStringLiteral("presets/robots/wide.kxpreset"));
    rw::test::writePresetTestArchive(archive, rw::test::presetTestMetadataJson("wide", "1"),
                                     rw::test::presetTestImage(256, 128, "PNG"));
    wide.localPath = archive.toStdString();
    sync->mergePackage(wide);
    // Type 1 is shown as "Tool" in the tool tip; type 9 below has no name and leaves that part
    // empty.
    editor::PresetPackage tool = package("tools/t", 1);
    tool.remote.emplace(origin + "x", origin + "missing");
    sync->mergePackage(tool);
    sync->mergePackage(package("odd", 9));
    sync->setPackageState("robots/wide", editor::Local);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    emit sync->synchronised();

    // Rows follow the order of merging: robots/wide is 0, tools/t is 1 and odd is 2.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowCount(model.index(0)), 3);
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("robots/wide"));
    EXPECT_EQ(model.data(model.index(1), Qt::ToolTipRole).toString(), QStringLiteral("<b>Tool</b> - Maker <Co>"));
    EXPECT_EQ(model.data(model.index(2), Qt::ToolTipRole).toString(), QStringLiteral("<b></b> - Maker <Co>"));

    EXPECT_FALSE(model.data(model.index(0), Qt::ForegroundRole).isValid());
    // Presets that are not ready for use are drawn at about half opacity, 127 of 255; Local above
    // and Loaded below return no brush, which leaves the view's own colour.
    for (int state : {editor::Remote, editor::Downloading, editor::Importing, editor::Outdated}) {
        sync->setPackageState("tools/t", state);
        EXPECT_EQ(model.data(model.index(1), Qt::ForegroundRole).value<QBrush>().color().alpha(), 127) << state;
    }
    sync->setPackageState("tools/t", editor::Loaded);
    EXPECT_FALSE(model.data(model.index(1), Qt::ForegroundRole).isValid());

    // The previews arrive on the event loop; the wide one is stretched to 32 x 32.
    ASSERT_TRUE(rw::test::presetTestWaitFor(
        [&] { return !model.data(model.index(0), Qt::DecorationRole).value<QPixmap>().isNull(); }));
    QCoreApplication::processEvents();
    // The source is 256 x 128; keeping its proportions would have given 32 x 16.
    EXPECT_EQ(model.data(model.index(0), Qt::DecorationRole).value<QPixmap>().size(), QSize(32, 32));
    // This entry has neither a file nor an address, so its decoration stays empty.
    EXPECT_TRUE(model.data(model.index(2), Qt::DecorationRole).value<QPixmap>().isNull());

    EXPECT_TRUE(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(QModelIndex()) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(model.mimeTypes(), QStringList{editor::presetMimeType});
    // Two indexes are passed with row 1 first, and the data holds only the id of that first one.
    // The caller owns the returned object.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(1), model.index(0)}));
    EXPECT_EQ(drag->formats(), QStringList{editor::presetMimeType});
    EXPECT_EQ(drag->data(editor::presetMimeType), QByteArray("tools/t"));

    const qsizetype before = changed.count();
    // An id that is not in the list must be ignored without announcing a change.
    model.presetChanged("nobody");
    EXPECT_EQ(changed.count(), before);
    // There are only three rows, so row 5 has no entry, and entry() has to throw instead of
    // returning a reference to nothing.
    EXPECT_THROW(model.entry(model.index(0).siblingAtRow(5)), std::out_of_range);
}

} // namespace
