/*
 * Exercises opening a cell from a path: serialiserForPath picks a serialiser or throws,
 * startDocumentLoad runs it and returns a future, and a CellLoadWatcher turns that into a
 * CellLoadResult with a document or an error text. The tests cover the choice by suffix, the
 * wording of failures, the thread that ends up with the document, and who deletes it. The result
 * carries a raw document pointer, so a test that expects a document puts it in a unique_ptr at
 * once.
 */
#include "app/cell_loading.h"

#include "editor/app/saved_cells.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "cell/preset_metadata.h"
#include "concurrent/user_file_pool.h"
#include "document/document.h"
#include "models/bodies_model.h"
#include "models/view_state.h"
#include "models/world_model.h"
#include "persistence/save_options.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QException>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace editor {
namespace {

// Runs the event loop until done() holds or a minute has passed: the limit only ends a hang, a
// loaded machine (or a sanitizer build) may take many seconds to load the Panda.
template <typename Done>
bool loadingTestSpinUntil(Done done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as the queue is empty, so the short sleep keeps the wait
        // from taking a whole core that the load could use.
        QThread::msleep(5);
    }
    // done() is asked once more, so a condition that comes true during the last pass before the
    // deadline still counts.
    return done();
}

class CellLoadingTest : public ::testing::Test
{
protected:
    // Loads path to the end on the global pool, as the window does.
    static CellLoadResult load(const std::shared_ptr<urdf::ProjectSerialiser>& serialiser)
    {
        // Nothing here waits between start and take, so the tests rely on takeResult to block
        // until the load is over.
        CellLoadWatcher watcher;
        watcher.setFuture(startDocumentLoad(serialiser));
        return watcher.takeResult();
    }

    // Members are built in this order and each test gets a fresh fixture: the application exists
    // before the settings, the cells and the folder, and work_ with its copies is removed after
    // the test.
    QApplication& app_ = rw::test::qtApplication();
    testing::IsolatedSettings settings_;
    const testing::SavedPandaCells& cells_ = testing::savedPandaCells();
    QTemporaryDir work_;
};

TEST_F(CellLoadingTest, theSuffixChoosesTheSerialiserWhateverItsCase)
{
    // Other names of the saved cells.
    const QString zip = work_.filePath(QStringLiteral("panda.zip"));
    const QString shouting = work_.filePath(QStringLiteral("arm.KXPRESET"));
    // A folder with a dot in its name: its suffix is v2, so it is treated as an archive although
    // it holds the three model files, and the load then fails at extraction.
    const QString dotted = work_.filePath(QStringLiteral("cell.v2"));
    ASSERT_TRUE(QFile::copy(cells_.archive, zip));
    ASSERT_TRUE(QFile::copy(cells_.preset, shouting));
    ASSERT_TRUE(QDir().mkpath(dotted));
    for (const char* name : {"model.urdf", "model.srdf", "model.json"})
        ASSERT_TRUE(QFile::copy(cells_.directory + "/" + name, dotted + "/" + name));

    struct Row
    {
        QString path;
        const char* label;
        const char* failure; // null: loads
    };
    const Row rows[] = {
        {cells_.directory, "Loading Model Directory...", nullptr},
        {cells_.archive, "Loading Model Archive...", nullptr},
        {zip, "Loading Model Archive...", nullptr},
        {shouting, "Loading Preset Archive...", nullptr},
        {dotted, "Loading Model Archive...", "Error extracting cell model file"},
        {work_.filePath(QStringLiteral("missing.kxmodel")), "Loading Model Archive...",
         "Kestrune Model file does not exist"},
        {work_.filePath(QStringLiteral("missing")), "Loading Model Directory...", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const auto serialiser = serialiserForPath(row.path, urdf::SaveOptions{});
        EXPECT_EQ(loadingLabel(*serialiser), QString::fromLatin1(row.label));
        EXPECT_EQ(serialiser->filePath(), row.path.toStdString());
        const CellLoadResult result = load(serialiser);
        // Takes ownership before the first check, since a failed ASSERT_NE returns from the test
        // at once.
        std::unique_ptr<Document> document(result.document);
        if (!row.failure) {
            ASSERT_NE(document, nullptr) << result.error.toStdString();
            EXPECT_EQ(document->serialiser(), serialiser);
            EXPECT_FALSE(document->project()->world()->children().empty());
        } else {
            EXPECT_EQ(document, nullptr);
            EXPECT_TRUE(result.error.startsWith(QString::fromLatin1(row.failure))) << result.error.toStdString();
            EXPECT_FALSE(result.error.isEmpty());
        }
    }
}

// The reason names the path and what is wrong with it; files that are imported, not opened, say
// which import takes them, before any load starts.
TEST_F(CellLoadingTest, whatIsNoCellSaysWhatItIs)
{
    const QString missing = work_.filePath(QStringLiteral("missing"));
    const QString folder = work_.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both paths get a serialiser without complaint; the reason arrives in the result of the load.
    for (const auto& [path, reason] :
         {std::pair{missing, missing + QStringLiteral(" does not exist")},
          std::pair{folder, folder + QStringLiteral(" is not a cell folder: model.json is missing")}}) {
        const CellLoadResult result = load(serialiserForPath(path, urdf::SaveOptions{}));
        EXPECT_EQ(result.document, nullptr);
        EXPECT_EQ(result.error, reason);
    }
    // The variable shares its name with the urdf namespace; urdf:: still finds the namespace,
    // because lookup before :: passes over variables.
    const QString urdf = QString::fromStdString(urdf::testing::pandaUrdf);
    const QString step = QString::fromLatin1(RIGWRIGHT_TESTDATA_DIR) + QStringLiteral("/step/as1-oc-214-mat.stp");
    for (const auto& [path, reason] :
         {std::pair{urdf, urdf + QStringLiteral(" is a URDF file: use File > Import > ROS package")},
          std::pair{step, step + QStringLiteral(" is a STEP file: use File > Import > STEP")}}) {
        try {
            serialiserForPath(path, urdf::SaveOptions{});
            ADD_FAILURE() << path.toStdString() << " chosen";
        } catch (const urdf::ProjectLoadError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), reason);
        }
    }
}

TEST_F(CellLoadingTest, aPresetWithoutMetadataFailsBeforeAnyLoadStarts)
{
    const QString bare = work_.filePath(QStringLiteral("bare.kxpreset"));
    ASSERT_TRUE(QFile::copy(cells_.archive, bare)); // a cell archive: no "preset.json"
    // An archive that lacks the metadata and a file that is absent end in the same exception and
    // text.
    for (const QString& path : {bare, work_.filePath(QStringLiteral("missing.kxpreset"))}) {
        try {
            serialiserForPath(path, urdf::SaveOptions{});
            ADD_FAILURE() << "chosen";
        } catch (const PackageNotExistsException& e) {
            EXPECT_STREQ(e.what(), "Could not open preset metadata");
        }
    }
}

TEST_F(CellLoadingTest, theDocumentAndEveryModelOfItBelongToTheRequestingThread)
{
    const CellLoadResult result = load(serialiserForPath(cells_.archive, urdf::SaveOptions{}));
    std::unique_ptr<Document> document(result.document);
    ASSERT_NE(document, nullptr) << result.error.toStdString();
    QThread* gui = QThread::currentThread();
    EXPECT_EQ(document->thread(), gui);
    // moveToThread takes children along with their parent, so a part without this parent would
    // stay tied to the pool thread that built it, and its queued slots would not run on the GUI
    // thread.
    for (QObject* part : std::initializer_list<QObject*>{document->undoStack(), document->worldModel(),
                                                         document->bodiesModel(), &document->viewState()}) {
        EXPECT_EQ(part->parent(), document.get()) << part->metaObject()->className();
        EXPECT_EQ(part->thread(), gui) << part->metaObject()->className();
    }
    EXPECT_TRUE(document->undoStack()->isClean());
}

TEST_F(CellLoadingTest, eachFailureKeepsItsOwnTextAndAWrappedOneShowsTheOriginal)
{
    auto readerError = std::make_shared<testing::StandInSerialiser>([] { throw std::runtime_error("bad joint"); });
    auto foreign = std::make_shared<testing::StandInSerialiser>([] { throw 42; });
    // Two loads are under way together, each with its own watcher, to show that the texts do not
    // mix. 42 is no std::exception, so it has no text to show.
    CellLoadWatcher first;
    CellLoadWatcher second;
    first.setFuture(startDocumentLoad(readerError));
    second.setFuture(startDocumentLoad(foreign));
    const CellLoadResult one = first.takeResult();
    const CellLoadResult two = second.takeResult();
    EXPECT_EQ(one.document, nullptr);
    EXPECT_EQ(one.error, QStringLiteral("bad joint"));
    EXPECT_EQ(two.document, nullptr);
    EXPECT_EQ(two.error, QStringLiteral("Unknown error"));

    // The task runner wraps what escapes a task; the user sees the wrapped text.
    const QUnhandledException wrapped(std::make_exception_ptr(std::runtime_error("archive is damaged")));
    EXPECT_EQ(failureText(std::make_exception_ptr(wrapped)), QStringLiteral("archive is damaged"));
    // A default QUnhandledException wraps a null exception pointer, which leaves no text to
    // unwrap.
    EXPECT_EQ(failureText(std::make_exception_ptr(QUnhandledException())), QStringLiteral("Unknown error"));
}

TEST_F(CellLoadingTest, aWatcherThatGoesAwayUndeliveredDeletesTheDocument)
{
    for (const bool finishedFirst : {false, true}) {
        SCOPED_TRACE(finishedFirst ? "finished before" : "still loading");
        QSemaphore gate;
        auto serialiser = std::make_shared<testing::StandInSerialiser>([&gate] { gate.acquire(); });
        // The document holds the serialiser: once it is gone, so is the document.
        const std::weak_ptr<testing::StandInSerialiser> alive = serialiser;
        // Moving the pointer in leaves the test with a weak one, so expired() turns true once the
        // load and the document have let go.
        QFuture<CellLoadResult> future = startDocumentLoad(std::move(serialiser));
        auto watcher = std::make_unique<CellLoadWatcher>();
        watcher->setFuture(future);
        if (finishedFirst) {
            // Here the result is ready but its delivery is still pending, as no event loop has run
            // since.
            gate.release();
            future.waitForFinished();
        }
        // In the other round the load still waits at the gate, so it goes on after the watcher is
        // gone. The wait below also keeps gate, captured by reference, alive until the load has
        // left it.
        watcher.reset();
        gate.release();
        future.waitForFinished();
        EXPECT_TRUE(loadingTestSpinUntil([&] { return alive.expired(); }));
    }

    // A result that was taken belongs to the taker.
    auto kept = std::make_shared<testing::StandInSerialiser>();
    const std::weak_ptr<testing::StandInSerialiser> alive = kept;
    std::unique_ptr<Document> document;
    {
        CellLoadWatcher watcher;
        watcher.setFuture(startDocumentLoad(std::move(kept)));
        document.reset(watcher.takeResult().document);
    }
    ASSERT_NE(document, nullptr);
    // Gives a mistaken late deletion time to happen: pool work is drained and posted events are
    // run before the check.
    tamsor::userFilePool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alive.expired());
}

} // namespace
} // namespace editor
