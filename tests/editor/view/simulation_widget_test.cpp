// The 3D view host where OpenGL is not there (the offscreen platform): the window stays usable,
// and drops work the same as on screen.
#include "view/simulation_widget.h"

#include "view/preset_drops.h"
#include "view_test_support.h"

#include "support/qt_application.h"

#include "rm/model/state.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace editor {
namespace {

namespace vt = view_testing;

// Records what the host hands to the preset library.
class RecordingPresetDrops : public PresetDrops
{
public:
    // Records the path and answers with a future that is already finished, so a caller gets the id
    // without waiting for a scan. completeBaseName() cuts just the last suffix:
    // "/tmp/somewhere/Fixture.KXPRESET" becomes "./Fixture".
    QFuture<std::string> importFromFilesystem(const QString& path) override
    {
        imported.append(path);
        QPromise<std::string> promise;
        QFuture<std::string> future = promise.future();
        // The future shares its state with the promise and outlives it. finish() has to run before
        // the promise goes out of scope, because destroying an unfinished QPromise cancels its
        // future.
        promise.start();
        promise.addResult(std::string("./") + QFileInfo(path).completeBaseName().toStdString());
        promise.finish();
        return future;
    }
    void beginDrag(Document* document, SimulationWidget*, const std::string& presetId) override
    {
        drags.push_back({document, presetId});
    }

    QStringList imported;
    // One entry per beginDrag() call, in call order. The document pointers are not owned and serve
    // for comparison.
    std::vector<std::pair<Document*, std::string>> drags;
};

// The drag handlers called as Qt calls them for a widget under a drag.
class DropTestHost : public SimulationWidget
{
public:
    using SimulationWidget::dragEnterEvent;
    using SimulationWidget::dropEvent;
};

class SimulationWidgetOffscreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A QWidget needs a running application object, so this comes before the host is made.
        // When the test is skipped, host stays null and the test body does not run.
        rw::test::qtApplication();
        if (openGlViewsAvailable())
            GTEST_SKIP() << "OpenGL is available here; the on-screen tests cover the view";
        host = std::make_unique<DropTestHost>();
    }

    // Sends one drag-enter straight to the handler and returns its verdict. Work that the handler
    // queues is not run here; tests that look at it call processEvents() themselves.
    bool enter(QMimeData& data)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starting from ignored means that a true result can come only from the handler accepting
        // the event.
        event.ignore();
        host->dragEnterEvent(&event);
        return event.isAccepted();
    }

    // Calls the drop handler without a drag-enter before it. There is no result, so callers watch
    // the host's signals instead.
    void drop(QMimeData& data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        host->dropEvent(&event);
    }

    std::unique_ptr<DropTestHost> host;
    RecordingPresetDrops drops;
};

TEST_F(SimulationWidgetOffscreen, showsANoticeAndKeepsTheDocumentWithoutPresentations)
{
    EXPECT_EQ(host->view(), nullptr);
    EXPECT_EQ(host->manipulatorHelper(), nullptr);
    auto* notice = host->findChild<QLabel*>(QStringLiteral("noViewNotice"));
    // Fatal on purpose, since the next line dereferences the pointer.
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->text().isEmpty());

    auto document = vt::pandaDocument();
    host->setDocument(document.get());
    EXPECT_EQ(host->document(), document.get());
    EXPECT_EQ(host->bodyDisplayCount(), 0u);

    // Every slot and every document change stays harmless.
    host->setViewFlags(127);
    host->setBackgroundType(tamsor::BackgroundType::SolidColour);
    host->setBackgroundColour(QColor(Qt::red));
    host->updateBackground();
    host->setSelectionMode(4);
    host->setSnapSettings(tamsor::SnapSettings{true, 10.0, 0.1});
    host->setManipulatorParts(3);
    // Setting an unchanged copy is enough to go through the document's state setter while the host
    // is attached.
    rm::State state = document->state();
    document->setState(state);
    auto* link3 = vt::findNamed<urdf::Link>(document->project()->world(), "panda_link3");
    document->viewState().setSelection({link3});
    document->viewState().setVisible(link3, false);
    // Removing the joint and undoing it at once takes the attached host through a structural
    // change in both directions.
    document->removeElement(link3->parentJoint());
    document->undoStack()->undo();
    // Nothing can be rendered, so the image is null, but the flags and snap settings given above
    // must still read back unchanged.
    EXPECT_TRUE(host->previewImage(64, 64).isNull());
    EXPECT_EQ(host->viewFlags(), 127u);
    EXPECT_EQ(host->snapSettings().distance, 10.0);

    // The host does not own the document. Destroying it must clear the host's pointer, not leave
    // it dangling.
    document.reset();
    EXPECT_EQ(host->document(), nullptr);
}

TEST_F(SimulationWidgetOffscreen, gradientColoursFollowAnExplicitColourOrThePalette)
{
    host->setBackgroundColour(QColor(200, 100, 50));
    EXPECT_EQ(host->gradientColours().first, QColor(200, 100, 50));
    // darker(200) halves the HSV value, so (200, 100, 50) gives roughly (100, 50, 25).
    EXPECT_EQ(host->gradientColours().second, QColor(200, 100, 50).darker(200));

    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromHsv(200, 40, 60));
    // Base gets a different hue from Window, so the hue check below shows which of the two the
    // gradient follows.
    palette.setColor(QPalette::Base, QColor::fromHsv(100, 30, 250));
    host->setPalette(palette);
    // Clears the explicit colour set above; while one is set, the palette is not what decides the
    // gradient.
    host->setBackgroundColour(std::nullopt);
    const tamsor::ColourPair pair = host->gradientColours();
    // The zenith keeps the window's hue with a value of at least 127; the nadir is at least 32 darker.
    EXPECT_EQ(pair.first.hsvHue(), 200);
    // The window's value of 60 lies under the minimum and is raised to 127.
    EXPECT_EQ(pair.first.value(), 127);
    // The window colour's lightness is about 55, so the nadir's value may be at most about 23.
    EXPECT_LE(pair.second.value(), QColor::fromHsv(200, 40, 60).lightness() - 32);
}

TEST_F(SimulationWidgetOffscreen, decidesDragAcceptanceByContentAndDocument)
{
    QTemporaryDir dir;
    // No file is created behind these URLs, so the verdicts rest on names and MIME formats, not on
    // what is on disk.
    const auto url = [&dir](const QString& name) { return QUrl::fromLocalFile(dir.filePath(name)); };
    auto document = vt::pandaDocument();
    host->setPresetDrops(&drops);

    struct Case
    {
        const char* what;
        bool presetFormat;
        QList<QUrl> urls;
        bool withDocument;
        bool accepted;
    };
    // Presets need a document and must come as exactly one file; STEP files need no document, but
    // every URL has to be one. The first row carries a STEP URL that would be accepted alone, so
    // its refusal shows that the preset format takes precedence.
    const Case cases[] = {
        {"library preset without document", true, {url("a.step")}, false, false},
        {"library preset with document", true, {}, true, true},
        {"one preset file with document", false, {url("p.kxpreset")}, true, true},
        {"one preset file without document", false, {url("p.kxpreset")}, false, false},
        {"two preset files", false, {url("p.kxpreset"), url("q.kxpreset")}, true, false},
        {"preset file and STEP file", false, {url("p.kxpreset"), url("a.step")}, true, false},
        {"STEP files in any case", false, {url("a.STEP"), url("b.Stp"), url("c.step")}, true, true},
        {"STEP files without document", false, {url("a.step")}, false, true},
        {"a suffix before another one", false, {url("a.step.txt")}, true, false},
        {"one non-STEP URL among STEP files", false, {url("a.step"), url("b.obj")}, true, false},
        {"a URL that is no local file", false, {QUrl("https://example.com/a.step")}, true, false},
        {"no URLs", false, {}, true, false},
    };
    for (const Case& c : cases) {
        host->setDocument(c.withDocument ? document.get() : nullptr);
        QMimeData data;
        if (c.presetFormat)
            data.setData(QStringLiteral("application/x-library-kxpreset"), QByteArray("shelf/arm"));
        data.setUrls(c.urls);
        EXPECT_EQ(enter(data), c.accepted) << c.what;
    }
}

TEST_F(SimulationWidgetOffscreen, handsPresetDragsOverFreshOnEveryEntry)
{
    auto document = vt::pandaDocument();
    host->setDocument(document.get());
    host->setPresetDrops(&drops);
    QMimeData data;
    // The explicit length of 9 keeps the embedded null byte and the "b" after it. Without it the
    // id would end at "shelf/a".
    data.setData(QStringLiteral("application/x-library-kxpreset"), QByteArray("shelf/a\0b", 9));
    ASSERT_TRUE(enter(data));
    // Lets a hand-over that the handler put off to the event loop happen before the recorded calls
    // are checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(drops.drags.size(), 1u);
    EXPECT_EQ(drops.drags[0].first, document.get());
    EXPECT_EQ(drops.drags[0].second, std::string("shelf/a\0b", 9));
    // Leaving and entering again starts a new drag context.
    ASSERT_TRUE(enter(data));
    QCoreApplication::processEvents();
    EXPECT_EQ(drops.drags.size(), 2u);

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/somewhere/Fixture.KXPRESET"))});
    ASSERT_TRUE(enter(file));
    QCoreApplication::processEvents();
    // The upper-case suffix is recognised and the path reaches the import unchanged. The id
    // checked below is the one the import's future returned.
    EXPECT_EQ(drops.imported, QStringList{QStringLiteral("/tmp/somewhere/Fixture.KXPRESET")});
    ASSERT_EQ(drops.drags.size(), 3u);
    EXPECT_EQ(drops.drags[2].second, "./Fixture");
}

TEST_F(SimulationWidgetOffscreen, announcesDroppedStepFilesOnlyWithoutPresets)
{
    QSignalSpy dropped(host.get(), &SimulationWidget::stepFilesDropped);
    QMimeData step;
    // Unlike drag-enter, which refuses a mixed list, the drop filters it: b.txt is left out and
    // the two STEP files are announced in their order.
    step.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.step")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/c.STP"))});
    drop(step);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(), (QStringList{QStringLiteral("/tmp/a.step"), QStringLiteral("/tmp/c.STP")}));

    QMimeData preset;
    preset.setData(QStringLiteral("application/x-library-kxpreset"), QByteArray("x"));
    preset.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.step"))});
    drop(preset);
    QMimeData presetFile;
    presetFile.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/p.kxpreset"))});
    drop(presetFile);
    // Still the one signal from the first drop: neither the preset format next to a STEP URL nor a
    // lone preset file adds another.
    EXPECT_EQ(dropped.size(), 1);
}

TEST(PresetFileCopy, copiesRegularFilesIntoTheFolderButNeverOverAnother)
{
    QTemporaryDir outside;
    QTemporaryDir presets;
    const QString source = outside.filePath(QStringLiteral("arm.kxpreset"));
    {
        // The inner scope closes the file, so its content is flushed before the copy reads it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new");
    }
    QString target;
    ASSERT_TRUE(copyPresetFile(source, presets.path(), &target));
    EXPECT_EQ(target, QDir::cleanPath(presets.filePath(QStringLiteral("arm.kxpreset"))));
    EXPECT_TRUE(QFileInfo(target).isFile());

    // An existing file of that name stays as it is.
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Content that differs from the source's "new" makes an overwrite visible.
        file.write("old");
    }
    // A name already taken counts as success, although nothing is copied.
    EXPECT_TRUE(copyPresetFile(source, presets.path()));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));

    // A folder, a missing file and a link are no regular files.
    ASSERT_TRUE(QDir(outside.path()).mkdir(QStringLiteral("folder.kxpreset")));
    EXPECT_FALSE(copyPresetFile(outside.filePath(QStringLiteral("folder.kxpreset")), presets.path()));
    EXPECT_FALSE(copyPresetFile(outside.filePath(QStringLiteral("missing.kxpreset")), presets.path()));
    // The link points to a valid preset, so the refusal can only be due to its being a link.
    ASSERT_TRUE(QFile::link(source, outside.filePath(QStringLiteral("link.kxpreset"))));
    EXPECT_FALSE(copyPresetFile(outside.filePath(QStringLiteral("link.kxpreset")), presets.path()));
    EXPECT_FALSE(QFileInfo::exists(presets.filePath(QStringLiteral("link.kxpreset"))));

    // The id is the path relative to the preset folder, with "./" in front and the suffix removed.
    EXPECT_EQ(localPresetId(presets.path(), target), "./arm");
}

TEST(PresetFileCopy, importYieldsTheIdAfterTheScan)
{
    rw::test::qtApplication();
    QTemporaryDir outside;
    QTemporaryDir presets;
    const QString source = outside.filePath(QStringLiteral("Gripper.kxpreset"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    LocalPresetDrops drops(presets.path());
    QFuture<std::string> future = drops.importFromFilesystem(source);
    // The copy is made at once, the id comes later.
    EXPECT_TRUE(QFileInfo(presets.filePath(QStringLiteral("Gripper.kxpreset"))).isFile());
    // Blocks without running this thread's event loop, so the id has to arrive without help from
    // it.
    future.waitForFinished();
    EXPECT_EQ(future.result(), "./Gripper");
}

} // namespace
} // namespace editor
