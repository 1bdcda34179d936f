#include "app/cell_saving.h"
#include "app/preference_values.h"
#include "app/main_window.h"

#include "app/application.h"
#include "editor/app/saved_cells.h"
#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/lock_holder.h"
#include "support/qt_application.h"
#include "support/rsa_test_keys.h"

#include "cell/project.h"
#include "concurrent/user_file_pool.h"
#include "dialogs/preset_dialog.h"
#include "document/document.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/save_options.h"
#include "preferences/preferences.h"

#include "editor/support/test_files.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace editor {

// Saves of a real main window, with every modal box, file dialog and busy
// dialog answered from a script.
class MainWindowSaveTest : public ::testing::Test
{
protected:
    struct ShownBox
    {
        QString title;
        QString text;
        QString details;
    };

    MainWindowSaveTest()
    {
        answerer_.setInterval(10);
        QObject::connect(&answerer_, &QTimer::timeout, [this] { answer(); });
        answerer_.start();
        Preferences::instance().setPrivateKeyFile(QString());
        Preferences::instance().setTamsorPath(QString());
    }

    ~MainWindowSaveTest() override
    {
        answerer_.stop();
        for (MainWindow* other : Application::mainWindows())
            if (other != window_.get())
                delete other;
    }

    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* busy = qobject_cast<QProgressDialog*>(modal)) {
            if (busyAnswer_) {
                busyAnswer_(busy);
                return;
            }
            if (cancelSaves_) {
                // A user who no longer wants the save, and who may first watch it for a while.
                if (busy != cancelling_) {
                    cancelling_ = busy;
                    busySince_.start();
                }
                auto* cancel = busy->findChild<QPushButton*>(QStringLiteral("cancelButton"));
                if (cancel && cancel->isVisible() && cancel->isEnabled() && busySince_.elapsed() >= cancelAfterMs_) {
                    ++cancelsClicked_;
                    cancelClicked_.start();
                    cancel->click();
                }
                return;
            }
            ++busySeen_;
            // A user trying to get rid of a box whose work cannot be stopped (where it can,
            // Escape asks it to stop).
            auto* cancel = busy->findChild<QPushButton*>(QStringLiteral("cancelButton"));
            if (!cancel || !cancel->isVisible() || !cancel->isEnabled()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(busy, &escape);
                busy->close();
            }
            return;
        }
        if (auto* describe = qobject_cast<PresetDialog*>(modal)) {
            ++presetDialogs_;
            describe->reject();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The test cells are not signed; that warning of every real save is only counted.
            if (box->text().startsWith(QStringLiteral("No cell signing certificate"))) {
                ++unsignedWarnings_;
                unsignedNote_ = box->informativeText();
                box->done(QMessageBox::Ok);
                return;
            }
            boxes_.push_back({box->windowTitle(), box->text(), box->detailedText()});
            QMessageBox::StandardButton choice = QMessageBox::Ok;
            if (!boxAnswers_.empty()) {
                choice = boxAnswers_.front();
                boxAnswers_.pop_front();
            }
            if (QAbstractButton* button = box->button(choice))
                button->click();
            else
                box->done(choice);
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            asked_ << dialog->windowTitle();
            const QString choice = fileAnswers_.empty() ? QString() : fileAnswers_.front();
            if (!fileAnswers_.empty())
                fileAnswers_.pop_front();
            if (choice.isEmpty()) {
                dialog->reject();
                return;
            }
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(choice);
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog refused " << choice.toStdString();
                dialog->reject();
            }
        }
    }

    template <typename Done>
    static bool spinUntil(Done done)
    {
        QDeadlineTimer deadline(120000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // A never-saved copy of the Panda cell in the window.
    Document* newPandaCell()
    {
        window_->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
        return window_->document();
    }

    bool saveDeferred(std::shared_ptr<urdf::ProjectSerialiser> serialiser, MainWindow::SaveCallback callback)
    {
        return window_->saveDeferred(std::move(serialiser), std::move(callback));
    }

    bool maybeSave() { return window_->maybeSave(); }
    bool autosaving() const { return window_->autosaving_; }

    // Every box shown so far, for failure messages.
    std::string shownBoxes() const
    {
        QStringList all;
        for (const ShownBox& box : boxes_)
            all << box.title + QStringLiteral(": ") + box.text + QStringLiteral(" (") + box.details + QLatin1Char(')');
        return all.join(QStringLiteral(" | ")).toStdString();
    }

    QString title(const QString& name) const
    {
        return name + QStringLiteral("[*] - ") + QGuiApplication::applicationDisplayName();
    }

    QApplication& app_ = rw::test::qtApplication();
    testing::IsolatedSettings settings_;
    QTemporaryDir work_;
    QTimer answerer_;
    // Counted on the window's thread, read by the saves of the test serialiser too.
    std::atomic<int> busySeen_{0};
    int unsignedWarnings_ = 0;
    QString unsignedNote_;
    int presetDialogs_ = 0;
    bool cancelSaves_ = false;
    // Answers busy dialogs in place of the above when set.
    std::function<void(QProgressDialog*)> busyAnswer_;
    int cancelsClicked_ = 0;
    // How long the busy dialog is watched before Cancel, and since when.
    int cancelAfterMs_ = 0;
    QPointer<QProgressDialog> cancelling_;
    QElapsedTimer busySince_;
    QElapsedTimer cancelClicked_;
    std::vector<ShownBox> boxes_;
    std::deque<QMessageBox::StandardButton> boxAnswers_;
    std::deque<QString> fileAnswers_;
    QStringList asked_;
    std::unique_ptr<MainWindow> window_ = std::make_unique<MainWindow>();
};

namespace {

class SaveTestMark : public QUndoCommand
{
public:
    void undo() override {}
    void redo() override {}
};

// Writes nothing: waits, then throws or reports warnings as told.
class SaveTestSerialiser : public testing::StandInSerialiser
{
public:
    void save(urdf::Project&) override
    {
        // A save that lasts until the busy dialog has been seen, however late a loaded machine
        // gets round to showing it (bounded all the same).
        QThread::msleep(250);
        QElapsedTimer waited;
        waited.start();
        while (busySeen != nullptr && busySeen->load() == 0 && waited.elapsed() < 60000)
            QThread::msleep(10);
        if (!failure.empty())
            throw std::runtime_error(failure);
    }
    std::vector<std::string> warnings() const override { return notes; }

    std::string failure;
    std::vector<std::string> notes;
    const std::atomic<int>* busySeen = nullptr;
};

TEST_F(MainWindowSaveTest, aSaveReturnsAfterItsCompletionAndReportsItsOwnOutcome)
{
    struct Row
    {
        const char* failure;
        std::vector<std::string> notes;
        bool saved;
        std::vector<QString> boxes; // title: text
    };
    const std::vector<Row> rows = {
        {"disk full", {}, false, {QStringLiteral("Error Saving Cell: disk full")}},
        {"", {"w1", "w2"}, true, {QStringLiteral("Warning: w1, w2")}},
        {"", {}, true, {}},
    };
    Document* document = newPandaCell();
    ASSERT_NE(document, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failure);
        boxes_.clear();
        busySeen_ = 0;
        auto serialiser = std::make_shared<SaveTestSerialiser>();
        serialiser->failure = row.failure;
        serialiser->notes = row.notes;
        serialiser->busySeen = &busySeen_;
        document->setSerialiser(serialiser);
        document->undoStack()->push(new SaveTestMark);
        int calls = 0;
        const bool saved = saveDeferred(serialiser, [&](bool ok, std::shared_ptr<urdf::ProjectSerialiser> used) {
            ++calls;
            EXPECT_TRUE(ok);
            EXPECT_EQ(used, serialiser);
        });
        // Escape and close were sent to the busy dialog, yet the save ran to its end.
        EXPECT_GT(busySeen_.load(), 0);
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
        EXPECT_FALSE(window_->isSaving());
        EXPECT_EQ(saved, row.saved);
        EXPECT_EQ(calls, row.saved ? 1 : 0);
        EXPECT_EQ(document->undoStack()->isClean(), row.saved);
        EXPECT_EQ(window_->isWindowModified(), !row.saved);
        std::vector<QString> shown;
        for (const ShownBox& box : boxes_)
            shown.push_back(box.title + QStringLiteral(": ") + box.text);
        EXPECT_EQ(shown, row.boxes);
        if (!row.saved) {
            EXPECT_EQ(boxes_[0].details, QStringLiteral("disk full"));
            EXPECT_EQ(window_->lastError(), QStringLiteral("disk full"));
        }
    }
}

// A real archive save whose assembled files are changed once they are signed, as a
// stray process might.
class SaveTestTamperingArchive : public urdf::ArchiveModelSerialiser
{
public:
    using ArchiveModelSerialiser::ArchiveModelSerialiser;
    void save(urdf::Project& project) override
    {
        ArchiveModelSerialiser::save(project);
        if (tamper) {
            QFile urdf(QDir(QString::fromStdString(directory())).filePath(QStringLiteral("model.urdf")));
            ASSERT_TRUE(urdf.open(QIODevice::Append));
            urdf.write("<!-- changed -->");
        }
    }
    bool tamper = false;
};

TEST_F(MainWindowSaveTest, aSignatureThatFailsAfterTheSaveIsReportedAndTheSaveStillCounts)
{
    const rw::test::RsaKey key = rw::test::generateRsaKey();
    const QString keyFile = work_.filePath(QStringLiteral("signing.pem"));
    rw::test::writePrivateKey(key.get(), keyFile.toStdString());
    Preferences::instance().setPrivateKeyFile(keyFile);
    MainWindow::setCellVerifyingKey(rw::test::publicKeyPem(key.get()));
    Document* document = newPandaCell();
    for (const bool tamper : {false, true}) {
        SCOPED_TRACE(tamper ? "tampered" : "as written");
        boxes_.clear();
        document->undoStack()->push(new SaveTestMark);
        // The key straight from the test: no credential store is asked for a passphrase.
        urdf::SaveOptions options;
        options.signingKey = [keyFile] {
            return std::optional<urdf::SaveOptions::SigningKey>({keyFile.toStdString(), std::string()});
        };
        auto archive = std::make_shared<SaveTestTamperingArchive>(
            work_.filePath(QStringLiteral("signed.kxmodel")).toStdString(), options);
        archive->tamper = tamper;
        int calls = 0;
        EXPECT_TRUE(saveDeferred(
            archive, [&](bool ok, const std::shared_ptr<urdf::ProjectSerialiser>&) { calls += ok ? 1 : 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(document->undoStack()->isClean());
        if (!tamper) {
            EXPECT_TRUE(boxes_.empty()) << shownBoxes();
            continue;
        }
        ASSERT_EQ(boxes_.size(), 1u) << shownBoxes();
        EXPECT_EQ(boxes_[0].title, QStringLiteral("Invalid cell signature"));
        EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("The signature for this cell failed to validate.")));
        EXPECT_TRUE(boxes_[0].details.contains(QStringLiteral("model.urdf"))) << boxes_[0].details.toStdString();
    }
    Preferences::instance().setPrivateKeyFile(QString());
    MainWindow::setCellVerifyingKey({});
}

// Another program saving the same cell holds its lock: the save waits only
// as long as the preference says, fails naming that program, and the window
// and its cell stay as they were, ready for the next save.
TEST_F(MainWindowSaveTest, aSaveOfACellAnotherProgramIsSavingEndsWithinItsBoundAndTheCellStaysModified)
{
    Preferences::instance().setSaveLockTimeout(1);
    Document* document = newPandaCell();
    const QString folder = work_.filePath(QStringLiteral("busy"));
    auto serialiser =
        std::make_shared<urdf::ModelSerialiser>(folder.toStdString(), saveOptions(Preferences::instance()));
    document->setSerialiser(serialiser);
    document->undoStack()->push(new SaveTestMark);
    ASSERT_TRUE(QDir().mkpath(folder));
    rw::test::LockHolder other((folder + QStringLiteral("/saving.lock")).toStdString());
    ASSERT_TRUE(other.holds());

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(saveDeferred(serialiser, {}));
    EXPECT_LT(clock.elapsed(), 20000);
    const QString message = QStringLiteral("The cell is being saved by another program (process %1)").arg(other.pid());
    ASSERT_EQ(boxes_.size(), 1u) << shownBoxes();
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Error Saving Cell"));
    EXPECT_EQ(boxes_[0].text, message);
    EXPECT_FALSE(document->undoStack()->isClean());
    EXPECT_TRUE(window_->isWindowModified());
    EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr) << "the busy dialog went with its save";
    EXPECT_FALSE(window_->isSaving());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/model.urdf")));

    // Once the other program is done, the same window saves the cell.
    other.release();
    boxes_.clear();
    EXPECT_TRUE(saveDeferred(serialiser, {})) << shownBoxes();
    EXPECT_TRUE(document->undoStack()->isClean());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/model.urdf")));
    Preferences::instance().setSaveLockTimeout(30);
}

// Cancel in the busy dialog stops a save before its commit point, into a cell folder, over an
// archive and into a new archive alike: the cell on disk stays as it was byte for byte and
// nothing of the save is left (no staging folder, no partial archive, no lock file, no new
// file); the cell stays modified, no failure is shown, whoever asked learns it was not saved,
// and the next save writes it. Before, the dialog had no Cancel and the save ran to its end.
TEST_F(MainWindowSaveTest, cancelStopsASaveAndLeavesTheOldCellAndNothingElse)
{
    const auto panda = urdf::testing::pandaCell();
    const QString directory = work_.filePath(QStringLiteral("cells/folder"));
    const QString archive = work_.filePath(QStringLiteral("cells/cell.kxmodel"));
    const QString fresh = work_.filePath(QStringLiteral("cells/new.kxmodel"));
    ASSERT_TRUE(QDir().mkpath(directory));
    for (const QString& place : {directory, archive}) {
        std::unique_ptr<urdf::ModelSerialiser> first;
        if (place == directory)
            first = std::make_unique<urdf::ModelSerialiser>(place.toStdString(), saveOptions(Preferences::instance()));
        else
            first = std::make_unique<urdf::ArchiveModelSerialiser>(place.toStdString(),
                                                                   saveOptions(Preferences::instance()));
        panda->save(*first);
    }
    const QRegularExpression leftOver(QStringLiteral("\\.saving-|saving\\.lock|\\.kxmodel\\.|\\.lock$"));

    Document* document = newPandaCell();
    for (const QString& place : {directory, archive, fresh}) {
        SCOPED_TRACE(place.toStdString());
        const auto before = editor::testing::filesWithBytes(work_.filePath(QStringLiteral("cells")));
        std::shared_ptr<urdf::ModelSerialiser> serialiser;
        if (place == directory)
            serialiser =
                std::make_shared<urdf::ModelSerialiser>(place.toStdString(), saveOptions(Preferences::instance()));
        else
            serialiser = std::make_shared<urdf::ArchiveModelSerialiser>(place.toStdString(),
                                                                        saveOptions(Preferences::instance()));
        // The save waits inside, after its first file, until the user's request reaches it.
        urdf::ModelSerialiser* saving = serialiser.get();
        serialiser->setFileWrittenHook([saving](const std::string& file) {
            if (file != "model.srdf")
                return;
            QElapsedTimer waited;
            waited.start();
            while (!(saving->cancellation() && saving->cancellation()->requested()) && waited.elapsed() < 10000)
                QThread::msleep(10);
        });
        document->setSerialiser(serialiser);
        document->undoStack()->push(new SaveTestMark);
        cancelSaves_ = true;
        cancelsClicked_ = 0;
        boxes_.clear();
        int calls = 0;
        bool told = true;
        EXPECT_FALSE(saveDeferred(serialiser, [&](bool saved, std::shared_ptr<urdf::ProjectSerialiser> used) {
            ++calls;
            told = saved;
            EXPECT_EQ(used, nullptr);
        }));
        EXPECT_EQ(cancelsClicked_, 1);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(told);
        EXPECT_TRUE(boxes_.empty()) << shownBoxes();
        EXPECT_TRUE(window_->isWindowModified());
        EXPECT_FALSE(window_->isSaving());
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
        const auto after = editor::testing::filesWithBytes(work_.filePath(QStringLiteral("cells")));
        EXPECT_TRUE(after == before);
        for (const auto& [name, bytes] : after)
            EXPECT_FALSE(leftOver.match(name).hasMatch()) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(fresh));

        // Without Cancel the same save goes through.
        cancelSaves_ = false;
        serialiser->setFileWrittenHook({});
        EXPECT_TRUE(saveDeferred(serialiser, {})) << shownBoxes();
        EXPECT_FALSE(window_->isWindowModified());
        EXPECT_TRUE(QFileInfo::exists(place));
    }
}

// Another program is saving the cell, so the save waits for its lock (30 s by the preference);
// a second into the wait the user cancels. The save ends at once as cancelled, for a cell folder
// and an archive alike: the busy dialog goes, no error box, the cell stays modified and whoever
// asked learns it was not saved; nothing of the save is left. Before, Cancel said "Cancelling the
// save..." for the whole 30 s and then "The cell is being saved by another program".
TEST_F(MainWindowSaveTest, cancelEndsASaveThatWaitsForAnotherProgramsSave)
{
    const auto panda = urdf::testing::pandaCell();
    const QString directory = work_.filePath(QStringLiteral("cells/folder"));
    const QString archive = work_.filePath(QStringLiteral("cells/cell.kxmodel"));
    ASSERT_TRUE(QDir().mkpath(directory));
    const auto serialiserFor = [](const QString& place) -> std::shared_ptr<urdf::ModelSerialiser> {
        if (place.endsWith(QStringLiteral(".kxmodel")))
            return std::make_shared<urdf::ArchiveModelSerialiser>(place.toStdString(),
                                                                  saveOptions(Preferences::instance()));
        return std::make_shared<urdf::ModelSerialiser>(place.toStdString(), saveOptions(Preferences::instance()));
    };
    for (const QString& place : {directory, archive})
        panda->save(*serialiserFor(place));

    Document* document = newPandaCell();
    for (const auto& [place, lock] : {std::pair(directory, directory + QStringLiteral("/saving.lock")),
                                      std::pair(archive, archive + QStringLiteral(".lock"))}) {
        SCOPED_TRACE(place.toStdString());
        const rw::test::LockHolder other(lock.toStdString());
        ASSERT_TRUE(other.holds());
        const auto before = editor::testing::filesWithBytes(work_.filePath(QStringLiteral("cells")));
        const std::shared_ptr<urdf::ModelSerialiser> serialiser = serialiserFor(place);
        document->setSerialiser(serialiser);
        document->undoStack()->push(new SaveTestMark);
        cancelSaves_ = true;
        cancelAfterMs_ = 1000;
        cancelsClicked_ = 0;
        boxes_.clear();
        bool told = true;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(
            saveDeferred(serialiser, [&](bool saved, std::shared_ptr<urdf::ProjectSerialiser>) { told = saved; }));
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(cancelsClicked_, 1);
        EXPECT_LT(cancelClicked_.elapsed(), 1000) << "the save went on after Cancel";
        EXPECT_FALSE(told);
        EXPECT_TRUE(boxes_.empty()) << shownBoxes();
        EXPECT_TRUE(window_->isWindowModified());
        EXPECT_FALSE(window_->isSaving());
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
        EXPECT_TRUE(editor::testing::filesWithBytes(work_.filePath(QStringLiteral("cells"))) == before);
    }
    cancelSaves_ = false;
    cancelAfterMs_ = 0;
}

// What a user does to the busy dialog as a user would: the key on the focused widget, the close
// button through a close event.
void dismissAsAUser(QProgressDialog* busy, bool escape)
{
    busy->activateWindow();
    if (escape)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : busy, Qt::Key_Escape);
    else
        busy->close();
}

// Escape and the close button of a save's busy dialog ask what its Cancel asks: the save stops
// before its commit point, the dialog staying up ("Cancelling the save...") until it has, and the
// old archive stands. Past the commit point Cancel is grey, and they change nothing. Before,
// Escape did nothing at all: the dialog's two Escape shortcuts cancelled each other out.
TEST_F(MainWindowSaveTest, escapeAndCloseAskASaveToStopAsCancelDoesUntilItsCommitPoint)
{
    const QString archive = work_.filePath(QStringLiteral("cells/cell.kxmodel"));
    ASSERT_TRUE(QDir().mkpath(work_.filePath(QStringLiteral("cells"))));
    {
        urdf::ArchiveModelSerialiser first(archive.toStdString(), saveOptions(Preferences::instance()));
        urdf::testing::pandaCell()->save(first);
    }
    Document* document = newPandaCell();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        const auto before = editor::testing::filesWithBytes(work_.filePath(QStringLiteral("cells")));
        auto serialiser =
            std::make_shared<urdf::ArchiveModelSerialiser>(archive.toStdString(), saveOptions(Preferences::instance()));
        // The save waits after its first file until the request reaches it, and a little longer,
        // so that the dialog can be seen to stay.
        urdf::ModelSerialiser* saving = serialiser.get();
        std::atomic<bool> inside{false};
        serialiser->setFileWrittenHook([saving, &inside](const std::string& file) {
            if (file != "model.srdf")
                return;
            inside = true;
            QElapsedTimer waited;
            waited.start();
            while (!(saving->cancellation() && saving->cancellation()->requested()) && waited.elapsed() < 10000)
                QThread::msleep(10);
            QThread::msleep(200);
        });
        QStringList labels;
        int asked = 0;
        busyAnswer_ = [&](QProgressDialog* busy) {
            if (!labels.contains(busy->labelText()))
                labels << busy->labelText();
            if (inside && asked++ == 0)
                dismissAsAUser(busy, escape);
        };
        document->setSerialiser(serialiser);
        document->undoStack()->push(new SaveTestMark);
        int calls = 0;
        bool told = true;
        EXPECT_FALSE(saveDeferred(serialiser, [&](bool saved, const std::shared_ptr<urdf::ProjectSerialiser>&) {
            ++calls;
            told = saved;
        }));
        EXPECT_GT(asked, 1) << "the dialog stayed while the save stopped";
        EXPECT_TRUE(labels.contains(QStringLiteral("Cancelling the save..."))) << labels.join(" | ").toStdString();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(told);
        EXPECT_TRUE(boxes_.empty()) << shownBoxes();
        EXPECT_TRUE(window_->isWindowModified());
        EXPECT_TRUE(editor::testing::filesWithBytes(work_.filePath(QStringLiteral("cells"))) == before);
    }

    // Past the commit point: the save waits until both were tried with Cancel grey, then completes.
    auto serialiser =
        std::make_shared<urdf::ArchiveModelSerialiser>(archive.toStdString(), saveOptions(Preferences::instance()));
    std::atomic<int> triedGrey{0};
    serialiser->setTransactionStepHook([&triedGrey](const std::string& step) {
        QElapsedTimer waited;
        waited.start();
        while (step == "replaced" && triedGrey.load() == 0 && waited.elapsed() < 10000)
            QThread::msleep(10);
    });
    busyAnswer_ = [&](QProgressDialog* busy) {
        auto* cancel = busy->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_NE(cancel, nullptr);
        if (cancel->isEnabled() || triedGrey.load() > 0)
            return;
        dismissAsAUser(busy, true);
        dismissAsAUser(busy, false);
        ++triedGrey;
    };
    document->setSerialiser(serialiser);
    document->undoStack()->push(new SaveTestMark);
    EXPECT_TRUE(saveDeferred(serialiser, {})) << shownBoxes();
    EXPECT_EQ(triedGrey.load(), 1);
    EXPECT_FALSE(window_->isWindowModified());
    busyAnswer_ = {};
}

TEST_F(MainWindowSaveTest, onlyASaveToTheCellsOwnPlaceMakesItClean)
{
    QSettings().setValue(QStringLiteral("EditorMainWindow/saveLocation"), work_.path());
    Document* document = newPandaCell();
    document->undoStack()->push(new SaveTestMark);

    // Save As without a suffix writes a ".kxmodel" archive and moves the cell there.
    fileAnswers_ = {work_.filePath(QStringLiteral("cellA"))};
    window_->saveAsCommand();
    const QString cellA = work_.filePath(QStringLiteral("cellA.kxmodel"));
    EXPECT_TRUE(QFile::exists(cellA));
    EXPECT_EQ(window_->windowTitle(), title(QStringLiteral("cellA")));
    EXPECT_EQ(window_->windowFilePath(), cellA);
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_EQ(Preferences::instance().recentProjects().value(0), cellA);
    EXPECT_EQ(asked_, QStringList{QStringLiteral("Save Kestrune Cell")});

    // A copy is written but the cell stays where it was, and modified.
    document->undoStack()->push(new SaveTestMark);
    fileAnswers_ = {work_.filePath(QStringLiteral("copy.zip"))};
    window_->saveCopyCommand();
    EXPECT_TRUE(QFile::exists(work_.filePath(QStringLiteral("copy.zip"))));
    EXPECT_FALSE(QFile::exists(work_.filePath(QStringLiteral("copy.zip.kxmodel"))));
    EXPECT_TRUE(window_->isWindowModified());
    EXPECT_EQ(window_->windowFilePath(), cellA);
    EXPECT_EQ(Preferences::instance().recentProjects().value(0), cellA);

    // Save writes the own place again and makes the cell clean; that the cell is not signed was
    // told at its first save.
    unsignedWarnings_ = 0;
    window_->saveCommand();
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_EQ(unsignedWarnings_, 0);
    EXPECT_TRUE(window_->statusBar()->currentMessage().contains(QStringLiteral("not signed")));
    EXPECT_TRUE(boxes_.empty());

    // A cancelled prompt saves nothing and leaves everything as it was.
    document->undoStack()->push(new SaveTestMark);
    fileAnswers_ = {QString()};
    window_->saveAsCommand();
    EXPECT_TRUE(window_->isWindowModified());
    EXPECT_EQ(window_->windowFilePath(), cellA);
}

// A name typed without ".kxmodel" is completed by the dialog, which then asks before replacing the
// archive of that name. Before, the suffix was added after the dialog had closed, and an archive
// of the completed name was replaced unasked.
TEST_F(MainWindowSaveTest, saveAsOfABareNameAsksBeforeReplacingItsArchive)
{
    QSettings().setValue(QStringLiteral("EditorMainWindow/saveLocation"), work_.path());
    const QString archive = work_.filePath(QStringLiteral("cellA.kxmodel"));
    QFile old(archive);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older cell");
    old.close();
    newPandaCell()->undoStack()->push(new SaveTestMark);

    // The dialog asks from inside its accept, where the window's answerer is still busy.
    QStringList questions;
    QTimer replace;
    QObject::connect(&replace, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->text().contains(QStringLiteral("already exists"))) {
            questions << box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    replace.start(10);
    fileAnswers_ = {work_.filePath(QStringLiteral("cellA"))};
    window_->saveAsCommand();
    EXPECT_EQ(questions, QStringList{QStringLiteral("cellA.kxmodel already exists.\nDo you want to replace it?")});
    EXPECT_EQ(window_->windowFilePath(), archive);
    EXPECT_FALSE(window_->isWindowModified());
    QFile written(archive);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_NE(written.readAll(), QByteArray("an older cell"));
}

TEST_F(MainWindowSaveTest, saveAsDirectoryRefusesACellAndAsksBeforeWritingAmongOtherFiles)
{
    newPandaCell();
    struct Row
    {
        const char* name;
        const char* present;
        QMessageBox::StandardButton answer;
        QString box;
        bool written;
    };
    const QString question = QStringLiteral(
        "Directory is not empty: The directory you have selected already has files inside it. Files with the same "
        "names as the cell's files will be replaced. Would you like to continue?");
    const std::vector<Row> rows = {
        {"holdsCell", "model.urdf", QMessageBox::Ok,
         QStringLiteral("Cell already exists: This directory already contains a cell model. Clear the directory or "
                        "save into a new directory."),
         false},
        {"otherNo", "notes.txt", QMessageBox::No, question, false},
        {"otherYes", "notes.txt", QMessageBox::Yes, question, true},
        {"hiddenOnly", ".hidden", QMessageBox::Ok, QString(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = work_.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile marker(QDir(folder).filePath(QString::fromLatin1(row.present)));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("keep");
        marker.close();
        boxes_.clear();
        boxAnswers_ = {row.answer};
        fileAnswers_ = {folder};
        window_->saveAsDirectoryCommand();
        ASSERT_EQ(boxes_.size(), row.box.isEmpty() ? 0u : 1u) << shownBoxes();
        if (!row.box.isEmpty()) {
            EXPECT_EQ(boxes_[0].title + QStringLiteral(": ") + boxes_[0].text, row.box);
        }
        EXPECT_EQ(QFile::exists(QDir(folder).filePath(QStringLiteral("model.json"))), row.written);
        // Nothing else in the folder is touched.
        EXPECT_TRUE(marker.exists());
        if (row.written) {
            EXPECT_EQ(window_->windowFilePath(), folder);
            EXPECT_FALSE(window_->isWindowModified());
            EXPECT_EQ(QSettings().value(QStringLiteral("EditorMainWindow/saveDirectoryLocation")).toString(), folder);
        }
    }
}

TEST_F(MainWindowSaveTest, theClosePromptKeepsTheWindowUnlessTheWorkIsSavedOrDiscarded)
{
    // Without a cell nothing is asked.
    EXPECT_TRUE(maybeSave());
    EXPECT_TRUE(boxes_.empty());

    Document* document = newPandaCell();
    boxAnswers_ = {QMessageBox::Cancel};
    EXPECT_FALSE(maybeSave());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Confirm Quit"));
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Do you want to save your changes?"));

    // Save, then a cancelled file prompt.
    boxAnswers_ = {QMessageBox::Save};
    fileAnswers_ = {QString()};
    EXPECT_FALSE(maybeSave());
    EXPECT_EQ(window_->document(), document);

    // Save to a failing place keeps the window too.
    auto failing = std::make_shared<SaveTestSerialiser>();
    failing->failure = "disk full";
    document->setSerialiser(failing);
    document->undoStack()->push(new SaveTestMark);
    boxAnswers_ = {QMessageBox::Save};
    EXPECT_FALSE(maybeSave());

    // A clean cell with a place closes without asking.
    auto fine = std::make_shared<SaveTestSerialiser>();
    document->setSerialiser(fine);
    boxes_.clear();
    boxAnswers_ = {QMessageBox::Save};
    EXPECT_TRUE(maybeSave());
    EXPECT_EQ(boxes_.size(), 1u); // the question only
    boxes_.clear();
    EXPECT_TRUE(maybeSave());
    EXPECT_TRUE(boxes_.empty());

    // "Close" with Discard leaves the window without a cell.
    document->undoStack()->push(new SaveTestMark);
    boxAnswers_ = {QMessageBox::Discard};
    window_->closeCellCommand();
    EXPECT_EQ(window_->document(), nullptr);
    EXPECT_EQ(window_->windowTitle(), QGuiApplication::applicationDisplayName());
}

// Closing the window asks about saving exactly when its title marks the cell
// as holding unsaved work: never for a new cell nobody changed, always for
// work that lies in no cell file.
TEST_F(MainWindowSaveTest, theCloseQuestionComesExactlyWhenTheTitleMarksUnsavedWork)
{
    QSettings().setValue(QStringLiteral("EditorMainWindow/saveLocation"), work_.path());
    const QString opened = work_.filePath(QStringLiteral("opened.kxmodel"));
    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, opened));
    const auto open = [&](const QString& path) {
        bool loaded = false;
        window_->openPath(path, [&](Document* document) { loaded = document != nullptr; });
        ASSERT_TRUE(spinUntil([&] { return loaded; }));
    };
    const auto edit = [&] { window_->document()->undoStack()->push(new SaveTestMark); };
    const auto undo = [&] { window_->document()->undoStack()->undo(); };
    struct Row
    {
        const char* what;
        std::function<void()> reach;
        bool unsaved;
    };
    const std::vector<Row> rows = {
        {"a new cell", [&] { window_->newCell(); }, false},
        {"a new cell, edited",
         [&] {
             window_->newCell();
             edit();
         },
         true},
        {"a new cell, edited and undone",
         [&] {
             window_->newCell();
             edit();
             undo();
         },
         false},
        {"a new cell, edited and saved",
         [&] {
             window_->newCell();
             edit();
             fileAnswers_ = {work_.filePath(QStringLiteral("edited and saved.kxmodel"))};
             window_->saveAsCommand();
         },
         false},
        {"a new cell, saved and edited",
         [&] {
             window_->newCell();
             fileAnswers_ = {work_.filePath(QStringLiteral("saved and edited.kxmodel"))};
             window_->saveAsCommand();
             edit();
         },
         true},
        {"an opened cell", [&] { open(opened); }, false},
        {"an opened cell, edited",
         [&] {
             open(opened);
             edit();
         },
         true},
        {"an opened cell, edited and undone",
         [&] {
             open(opened);
             edit();
             undo();
         },
         false},
        {"a cell in no file", [&] { newPandaCell(); }, true},
        {"a cell in no file, edited and undone",
         [&] {
             newPandaCell();
             edit();
             undo();
         },
         true},
        {"a recovered cell",
         [&] {
             const QDir folder(MainWindow::autosaveFolder());
             ASSERT_TRUE(QDir().mkpath(folder.path()));
             const QString leftover = folder.filePath(QStringLiteral("rigwright-autosave-dddddd.kxmodel"));
             QFile::remove(leftover);
             ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, leftover));
             boxAnswers_ = {QMessageBox::Yes};
             window_->checkForAutosaveFiles();
             ASSERT_TRUE(spinUntil([&] {
                 return window_->document() && !MainWindow::recoveredAutosavePathOf(*window_->document()).isEmpty();
             }));
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window_ = std::make_unique<MainWindow>();
        window_->show();
        row.reach();
        ASSERT_NE(window_->document(), nullptr);
        EXPECT_EQ(window_->isWindowModified(), row.unsaved);

        // Closed as the user closes it; a question is answered Cancel, which keeps the window.
        boxes_.clear();
        boxAnswers_ = {QMessageBox::Cancel};
        const bool closed = window_->close();
        EXPECT_EQ(closed, !row.unsaved);
        ASSERT_EQ(boxes_.size(), row.unsaved ? 1u : 0u) << shownBoxes();
        if (row.unsaved) {
            EXPECT_EQ(boxes_[0].title + QStringLiteral(": ") + boxes_[0].text,
                      QStringLiteral("Confirm Quit: Do you want to save your changes?"));
        }
        EXPECT_EQ(window_->isVisible(), row.unsaved);
        boxAnswers_.clear();
        fileAnswers_.clear();
    }
}

TEST_F(MainWindowSaveTest, aPresetCellIsDescribedBeforeItIsSavedAndCancellingSavesNothing)
{
    const QString preset = work_.filePath(QStringLiteral("arm.kxpreset"));
    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().preset, preset));
    bool loaded = false;
    window_->openPath(preset, [&](Document* document) { loaded = document != nullptr; });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    const QByteArray before = [&] {
        QFile file(preset);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    window_->document()->undoStack()->push(new SaveTestMark);
    busySeen_ = 0;
    boxAnswers_ = {QMessageBox::Save};
    EXPECT_FALSE(maybeSave());
    EXPECT_EQ(presetDialogs_, 1);
    EXPECT_EQ(busySeen_.load(), 0);
    EXPECT_TRUE(window_->isWindowModified());
    QFile after(preset);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(MainWindowSaveTest, anOpenDuringASaveWaitsUntilTheSaveIsComplete)
{
    Document* document = newPandaCell();
    document->undoStack()->push(new SaveTestMark);
    auto serialiser = std::make_shared<SaveTestSerialiser>();
    document->setSerialiser(serialiser);
    const QString archive = testing::savedPandaCells().archive;
    bool opened = false;
    QTimer::singleShot(50, window_.get(), [&] {
        EXPECT_TRUE(window_->isSaving());
        window_->openPath(archive, [&](Document* loaded) { opened = loaded != nullptr; });
    });
    bool sawOwnDocument = false;
    EXPECT_TRUE(saveDeferred(serialiser, [&](bool, const std::shared_ptr<urdf::ProjectSerialiser>&) {
        sawOwnDocument = window_->document() == document;
    }));
    EXPECT_TRUE(sawOwnDocument);
    EXPECT_EQ(window_->document(), document);
    ASSERT_TRUE(spinUntil([&] { return opened; }));
    // The saved cell is clean and empty of edits, but holds elements: the archive went to a new window.
    EXPECT_EQ(window_->document(), document);
    EXPECT_EQ(Application::mainWindows().size(), 2);
}

TEST_F(MainWindowSaveTest, openInTamsorStartsTheProgramOnTheSavedCellsFolder)
{
    const QString folder = work_.filePath(QStringLiteral("tamsor-bin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = work_.filePath(QStringLiteral("arguments.txt"));
    QFile script(QDir(folder).filePath(QStringLiteral("tamsor")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\n").arg(record).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    Preferences::instance().setTamsorPath(folder);

    // A never-saved cell asks for an archive first; cancelling starts nothing.
    newPandaCell();
    fileAnswers_ = {QString()};
    window_->openInTamsorCommand();
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(record));

    const QString archive = work_.filePath(QStringLiteral("handed.kxmodel"));
    fileAnswers_ = {archive};
    window_->openInTamsorCommand();
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(record) && QFileInfo(record).size() > 0; }));
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("1"));
    EXPECT_NE(lines[1], archive);
    EXPECT_EQ(lines[1], QString::fromStdString(window_->document()->serialiser()->directory()));
    EXPECT_TRUE(QFileInfo(lines[1]).isDir());
    EXPECT_EQ(window_->windowFilePath(), archive);

    // A missing program offers the preferences once; No leaves it at that.
    Preferences::instance().setTamsorPath(work_.filePath(QStringLiteral("nowhere")));
    boxes_.clear();
    boxAnswers_ = {QMessageBox::No};
    window_->openInTamsorCommand();
    ASSERT_EQ(boxes_.size(), 1u) << shownBoxes();
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Could not find Tamsor"));
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Rigwright could not find Tamsor. Configure its location now?"));
}

TEST(ProposedArchiveName, staysOneFileNameInsideItsFolder)
{
    struct Row
    {
        QString name;
        QString version;
        QString expected;
    };
    const std::vector<Row> rows = {
        {QStringLiteral("Panda"), QStringLiteral("2"), QStringLiteral("Panda v2.kxmodel")},
        {QStringLiteral("Panda"), QString(), QStringLiteral("Panda v.kxmodel")},
        {QStringLiteral("../x"), QStringLiteral("1"), QStringLiteral("_x v1.kxmodel")},
        {QStringLiteral("a\\b\nc"), QStringLiteral("1/2"), QStringLiteral("a_b_c v1_2.kxmodel")},
        {QStringLiteral(".."), QStringLiteral(""), QStringLiteral(" v.kxmodel")},
    };
    const QDir folder(QStringLiteral("/tmp/cells"));
    for (const Row& row : rows) {
        const QString name = proposedArchiveName(row.name, row.version);
        EXPECT_EQ(name, row.expected) << row.name.toStdString();
        EXPECT_EQ(QFileInfo(folder.absoluteFilePath(name)).absolutePath(), folder.absolutePath());
    }
    const QString longName = proposedArchiveName(QString(300, QChar(0xe9)), QStringLiteral("1"));
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".kxmodel")));
    EXPECT_TRUE(longName.startsWith(QChar(0xe9)));
}

TEST_F(MainWindowSaveTest, autosaveWritesOnlyEditedCellsToOnePrivateFile)
{
    Document* document = newPandaCell();
    // Clean: nothing.
    window_->autosave();
    EXPECT_TRUE(window_->autosaveFileName().isEmpty());

    document->undoStack()->push(new SaveTestMark);
    window_->autosave();
    const QString file = window_->autosaveFileName();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(autosaving());
    // A second tick while it runs starts nothing.
    window_->autosave();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(QFileInfo(file).absolutePath(), MainWindow::autosaveFolder());
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("rigwright-autosave-")));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".kxmodel")));
    EXPECT_EQ(QFileInfo(file).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(MainWindow::autosaveFolder()).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // Nothing else is left beside it.
    EXPECT_EQ(QDir(MainWindow::autosaveFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // The snapshot loads as a cell.
    urdf::ArchiveModelSerialiser reader(file.toStdString());
    EXPECT_NO_THROW(urdf::Project::load(reader));

    // The next autosave keeps the name; a second window writes its own file.
    document->undoStack()->push(new SaveTestMark);
    window_->autosave();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    EXPECT_EQ(window_->autosaveFileName(), file);
    auto other = std::make_unique<MainWindow>();
    other->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    other->document()->undoStack()->push(new SaveTestMark);
    other->autosave();
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(other->autosaveFileName()); }));
    EXPECT_NE(other->autosaveFileName(), file);
    // A window closed while its autosave runs leaves no file.
    other->document()->undoStack()->push(new SaveTestMark);
    other->autosave();
    const QString otherFile = other->autosaveFileName();
    other.reset();
    tamsor::userFilePool()->waitForDone();
    EXPECT_FALSE(QFile::exists(otherFile));
    window_.reset();
    EXPECT_FALSE(QFile::exists(file));
}

// A cell that is closed, by "Close" or with its window, and whose changes were discarded, leaves
// no autosave of them for the recovery at the next start; a window that goes on with another cell
// autosaves that one to a file of its own. The window closed here is kept, as the start-up one is.
TEST_F(MainWindowSaveTest, aCellClosedWithoutSavingLeavesNoAutosaveBehind)
{
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::vector<std::pair<const char*, std::function<void()>>> closings{
        {"Close", [this] { window_->closeCellCommand(); }},
        {"the window's close",
         [this] {
             window_->show();
             window_->close();
         }},
        {"the window's close while the autosave runs",
         [this] {
             window_->show();
             window_->close();
         }},
    };
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        Document* document = newPandaCell();
        document->undoStack()->push(new SaveTestMark);
        window_->autosave();
        const QString file = window_->autosaveFileName();
        ASSERT_FALSE(file.isEmpty());
        if (std::string(how).find("while") == std::string::npos) {
            ASSERT_TRUE(spinUntil([&] { return !autosaving() && QFile::exists(file); }));
        }
        boxAnswers_ = {QMessageBox::Discard};
        close();
        EXPECT_EQ(window_->document(), nullptr) << shownBoxes();
        ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
        tamsor::userFilePool()->waitForDone();
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(window_->autosaveFileName().isEmpty());

        // The next cell's autosave works as before.
        newPandaCell()->undoStack()->push(new SaveTestMark);
        window_->autosave();
        ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
        EXPECT_TRUE(QFile::exists(window_->autosaveFileName()));
        EXPECT_NE(window_->autosaveFileName(), file);
    }
}

// The autosave file holds the unsaved work of the cell shown, or nothing: it goes when the cell is
// saved, undone to its saved state (also while an autosave runs) or replaced, so that a crash
// after any of these offers no older state than the one on disk. Before, it stayed and the next
// start offered it.
TEST_F(MainWindowSaveTest, anAutosaveGoesOnceItsCellIsSavedUndoneOrReplaced)
{
    Document* document = newPandaCell();
    const auto autosaved = [&] {
        document->undoStack()->push(new SaveTestMark);
        window_->autosave();
        EXPECT_TRUE(spinUntil([&] { return !autosaving(); }));
        return QFile::exists(window_->autosaveFileName());
    };
    ASSERT_TRUE(autosaved());
    fileAnswers_ = {work_.filePath(QStringLiteral("saved.kxmodel"))};
    window_->saveAsCommand();
    ASSERT_TRUE(document->undoStack()->isClean());
    EXPECT_FALSE(QFile::exists(window_->autosaveFileName())) << "saved";

    ASSERT_TRUE(autosaved());
    document->undoStack()->undo();
    EXPECT_FALSE(QFile::exists(window_->autosaveFileName())) << "undone to the saved state";

    document->undoStack()->push(new SaveTestMark);
    window_->autosave();
    ASSERT_TRUE(autosaving());
    document->undoStack()->undo();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    EXPECT_FALSE(QFile::exists(window_->autosaveFileName())) << "undone while the autosave ran";

    ASSERT_TRUE(autosaved());
    window_->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    EXPECT_FALSE(QFile::exists(window_->autosaveFileName())) << "replaced";
    EXPECT_TRUE(recoverableAutosaveFiles(MainWindow::autosaveFolder(), {}).isEmpty());
}

// A recovered cell closed with Discard takes its file along: the run that follows a clean exit
// offers nothing. Before, the discarded cell was offered again at every start.
TEST_F(MainWindowSaveTest, aRecoveredCellThatIsDiscardedIsNotOfferedAgain)
{
    const QDir folder(MainWindow::autosaveFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString leftover = folder.filePath(QStringLiteral("rigwright-autosave-cccccc.kxmodel"));
    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, leftover));
    boxAnswers_ = {QMessageBox::Yes};
    window_->checkForAutosaveFiles();
    ASSERT_TRUE(spinUntil(
        [&] { return window_->document() && !MainWindow::recoveredAutosavePathOf(*window_->document()).isEmpty(); }));
    EXPECT_TRUE(QFile::exists(leftover)) << "kept while the cell is open";
    boxes_.clear();
    boxAnswers_ = {QMessageBox::Discard};
    window_->closeCellCommand();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Confirm Quit"));
    EXPECT_EQ(window_->document(), nullptr);
    EXPECT_FALSE(QFile::exists(leftover));
    boxes_.clear();
    window_->checkForAutosaveFiles();
    EXPECT_TRUE(boxes_.empty()) << "nothing to offer";
}

TEST_F(MainWindowSaveTest, theAutosaveTimerFollowsThePreferencesAndWritesEditedCellsOnItsOwn)
{
    using std::chrono::milliseconds;
    using std::chrono::minutes;
    Preferences& preferences = Preferences::instance();
    struct Row
    {
        bool enabled;
        int minutes;
        milliseconds override;
        milliseconds ticks;
    };
    const std::vector<Row> rows = {
        {true, 3, milliseconds(0), minutes(3)},          {true, 0, milliseconds(0), minutes(1)},
        {false, 3, milliseconds(0), milliseconds(0)},    {false, 3, milliseconds(100), milliseconds(0)},
        {true, 3, milliseconds(100), milliseconds(100)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.minutes);
        SCOPED_TRACE(row.override.count());
        window_->setAutosaveInterval(row.override);
        // A change of the preferences reaches the running window.
        preferences.setAutosaveEnabled(row.enabled);
        preferences.setAutosaveInterval(row.minutes);
        EXPECT_EQ(window_->autosaveInterval(), row.ticks);
    }

    // Ticking every 100 ms: a clean cell is never written, an edited one is, without a call.
    Document* document = newPandaCell();
    QThread::msleep(350);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window_->autosaveFileName().isEmpty());
    document->undoStack()->push(new SaveTestMark);
    ASSERT_TRUE(spinUntil([&] { return !window_->autosaveFileName().isEmpty() && !autosaving(); }));
    EXPECT_TRUE(QFile::exists(window_->autosaveFileName()));
    EXPECT_TRUE(boxes_.empty()) << shownBoxes();
    preferences.setAutosaveEnabled(false);
    window_->setAutosaveInterval(milliseconds(0));
}

TEST_F(MainWindowSaveTest, aFailedAutosaveIsReportedOnceAndTheNextTickTriesAgain)
{
    Document* document = newPandaCell();
    document->undoStack()->push(new SaveTestMark);
    window_->autosave();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    // The folder is taken away: the write fails.
    ASSERT_TRUE(QDir(MainWindow::autosaveFolder()).removeRecursively());
    window_->autosave();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Autosave failed"));
    EXPECT_FALSE(boxes_[0].details.isEmpty());
    EXPECT_FALSE(boxes_[0].text.contains(QStringLiteral("contact")));
    EXPECT_TRUE(document->undoStack()->isClean() == false);
    ASSERT_TRUE(QDir().mkpath(MainWindow::autosaveFolder()));
    window_->autosave();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(QFile::exists(window_->autosaveFileName()));
}

TEST_F(MainWindowSaveTest, recoveredCellsOpenUnsavedAndTheirFilesGoOnlyWhenTheyAreSaved)
{
    // Two leftovers of an earlier run.
    const QDir folder(MainWindow::autosaveFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QString older = folder.filePath(QStringLiteral("rigwright-autosave-aaaaaa.kxmodel"));
    const QString newer = folder.filePath(QStringLiteral("rigwright-autosave-bbbbbb.kxmodel"));
    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, older));
    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, newer));

    // No deletes exactly the files offered.
    boxAnswers_ = {QMessageBox::No};
    window_->checkForAutosaveFiles();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Recover autosave files"));
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("recover 2 automatically saved files")));
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_FALSE(QFile::exists(newer));

    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, older));
    ASSERT_TRUE(QFile::copy(testing::savedPandaCells().archive, newer));
    boxes_.clear();
    boxAnswers_ = {QMessageBox::Yes};
    window_->checkForAutosaveFiles();
    ASSERT_TRUE(spinUntil([&] { return Application::mainWindows().size() == 2 && window_->document(); }));
    ASSERT_TRUE(spinUntil([&] {
        for (MainWindow* shown : Application::mainWindows())
            if (!shown->document() || MainWindow::recoveredAutosavePathOf(*shown->document()).isEmpty())
                return false;
        return true;
    }));
    MainWindow* second = nullptr;
    for (MainWindow* shown : Application::mainWindows())
        if (shown != window_.get())
            second = shown;
    ASSERT_NE(second, nullptr);
    for (MainWindow* shown : {window_.get(), second}) {
        EXPECT_EQ(shown->document()->serialiser(), nullptr);
        EXPECT_EQ(shown->windowTitle(), title(QStringLiteral("Unsaved")));
    }
    // Saving one cell removes only its own leftover.
    const QString mine = MainWindow::recoveredAutosavePathOf(*window_->document());
    const QString theirs = MainWindow::recoveredAutosavePathOf(*second->document());
    EXPECT_NE(mine, theirs);
    fileAnswers_ = {work_.filePath(QStringLiteral("cellB.kxmodel"))};
    window_->saveAsCommand();
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(theirs));
    EXPECT_TRUE(MainWindow::recoveredAutosavePathOf(*window_->document()).isEmpty());
}

// That a cell is not signed is told once per cell while the program runs, in the box with its
// reason and a word that later saves say it in the status bar; those do, with the reason too. A
// copy is the same cell; another cell is told again. Before, the box came after every save.
TEST_F(MainWindowSaveTest, theUnsignedWarningComesOncePerCellAndLaterSavesSayItInTheStatusBar)
{
    for (const char* cell : {"first", "second"}) {
        SCOPED_TRACE(cell);
        unsignedWarnings_ = 0;
        unsignedNote_.clear();
        Document* document = newPandaCell();
        fileAnswers_ = {work_.filePath(QString::fromLatin1(cell) + QStringLiteral(".kxmodel"))};
        window_->saveAsCommand();
        EXPECT_EQ(unsignedWarnings_, 1);
        EXPECT_TRUE(unsignedNote_.contains(QStringLiteral("status bar"))) << unsignedNote_.toStdString();
        for (const bool copy : {false, true}) {
            window_->statusBar()->clearMessage();
            document->undoStack()->push(new SaveTestMark);
            if (copy) {
                fileAnswers_ = {work_.filePath(QString::fromLatin1(cell) + QStringLiteral(" copy.kxmodel"))};
                window_->saveCopyCommand();
            } else {
                window_->saveCommand();
            }
            EXPECT_EQ(unsignedWarnings_, 1) << copy;
            const QString said = window_->statusBar()->currentMessage();
            EXPECT_TRUE(said.contains(QStringLiteral("not signed")) && said.contains(QStringLiteral("Integrator")))
                << said.toStdString();
        }
        EXPECT_TRUE(boxes_.empty()) << shownBoxes();
    }
}

// A recovered cell keeps the name of the cell it was autosaved from, and stays a cell that has
// never been saved: modified, asking where to save. The name travels outside the cell: the
// autosave holds the very files an ordinary save of the cell writes, and the cell's own members
// of its model record, one named as the name once was among them, come back as they were. A cell
// recovered again after a second crash still has its name. The question counts one file in the
// singular. Before, a recovered cell was titled "Unsaved" and the question offered "1
// automatically saved files"; then the name went into the autosave's model record, and a
// member of that name in the cell's own record was lost.
TEST_F(MainWindowSaveTest, aRecoveredCellKeepsItsNameAndStillAsksWhereToSave)
{
    const QDir folder(MainWindow::autosaveFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    Document* document = newPandaCell();
    const QString place = work_.filePath(QStringLiteral("Welding Cell v2.kxmodel"));
    document->setSerialiser(
        std::make_shared<urdf::ArchiveModelSerialiser>(place.toStdString(), saveOptions(Preferences::instance())));
    boost::json::object& members = document->project()->model()->properties.unknownMembers;
    members["autosavedFrom"] = "the cell's own";
    const boost::json::object ownMembers = members;
    ASSERT_EQ(window_->windowTitle(), title(QStringLiteral("Welding Cell v2")));
    for (const char* run : {"eeeeee", "ffffff"}) {
        SCOPED_TRACE(run);
        document->undoStack()->push(new SaveTestMark);
        window_->autosave();
        ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
        const auto autosaved = testing::cellArchiveFiles(window_->autosaveFileName());
        EXPECT_EQ(autosaved.count(QStringLiteral("model.json")), 1u);
        EXPECT_EQ(
            testing::changedFiles(
                testing::normallySavedFiles(*document->project(), saveOptions(Preferences::instance())), autosaved),
            std::vector<std::string>{});
        // What a crash leaves: the file, its window gone.
        const QString leftover = folder.filePath(QStringLiteral("rigwright-autosave-%1.kxmodel").arg(run));
        ASSERT_TRUE(QFile::copy(window_->autosaveFileName(), leftover));
        window_->setDocument(nullptr);
        boxes_.clear();
        boxAnswers_ = {QMessageBox::Yes};
        window_->checkForAutosaveFiles();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("recover 1 automatically saved file from last session?")))
            << boxes_[0].text.toStdString();
        ASSERT_TRUE(spinUntil([&] { return window_->document() != nullptr; }));
        document = window_->document();
        EXPECT_EQ(document->serialiser(), nullptr);
        EXPECT_EQ(window_->windowTitle(), title(QStringLiteral("Welding Cell v2")));
        EXPECT_TRUE(window_->isWindowModified());
        EXPECT_EQ(document->project()->model()->properties.unknownMembers, ownMembers);
    }
    asked_.clear();
    const QString saved = work_.filePath(QStringLiteral("recovered.kxmodel"));
    fileAnswers_ = {saved};
    window_->saveCommand();
    EXPECT_EQ(asked_, QStringList{QStringLiteral("Save Kestrune Cell")});
    EXPECT_EQ(window_->windowTitle(), title(QStringLiteral("recovered")));
    EXPECT_FALSE(window_->isWindowModified());
}

// An autosave file is a cell archive like any other. Opened as one (File > Open on the leftover,
// or on a copy of it) it is the cell of that file, and saving it, in place or elsewhere, writes
// what an ordinary save of the cell writes: nothing of the cell it was autosaved from. Before, the
// name of that cell stayed in the model record of every later save.
TEST_F(MainWindowSaveTest, anAutosaveOpenedAsACellArchiveAndSavedCarriesNothingOfItsOrigin)
{
    Document* document = newPandaCell();
    const QString place = work_.filePath(QStringLiteral("Welding Cell v2.kxmodel"));
    document->setSerialiser(
        std::make_shared<urdf::ArchiveModelSerialiser>(place.toStdString(), saveOptions(Preferences::instance())));
    document->undoStack()->push(new SaveTestMark);
    window_->autosave();
    ASSERT_TRUE(spinUntil([&] { return !autosaving(); }));
    const QString copy = work_.filePath(QStringLiteral("copied autosave.kxmodel"));
    ASSERT_TRUE(QFile::copy(window_->autosaveFileName(), copy));
    window_->setDocument(nullptr);

    bool opened = false;
    window_->openPath(copy, [&](Document* loaded) { opened = loaded != nullptr; });
    ASSERT_TRUE(spinUntil([&] { return opened; }));
    EXPECT_EQ(window_->windowTitle(), title(QStringLiteral("copied autosave")));
    document = window_->document();
    const auto noTraceIn = [](const QString& archive) {
        const auto files = testing::cellArchiveFiles(archive);
        EXPECT_EQ(files.count(QStringLiteral("model.json")), 1u);
        for (const auto& [name, bytes] : files) {
            EXPECT_FALSE(bytes.contains("Welding Cell")) << name.toStdString();
            EXPECT_FALSE(bytes.contains("autosavedFrom")) << name.toStdString();
        }
    };
    EXPECT_TRUE(document->project()->model()->properties.unknownMembers.empty());
    document->undoStack()->push(new SaveTestMark);
    window_->saveCommand();
    ASSERT_FALSE(window_->isWindowModified()) << shownBoxes();
    noTraceIn(copy);
    EXPECT_EQ(
        testing::changedFiles(testing::normallySavedFiles(*document->project(), saveOptions(Preferences::instance())),
                              testing::cellArchiveFiles(copy)),
        std::vector<std::string>{});

    const QString elsewhere = work_.filePath(QStringLiteral("elsewhere.kxmodel"));
    fileAnswers_ = {elsewhere};
    window_->saveAsCommand();
    ASSERT_TRUE(QFile::exists(elsewhere)) << shownBoxes();
    noTraceIn(elsewhere);
}

// The comment an autosave archive carries gives back the name of its cell, whatever the name
// holds, cut between characters when it is very long; a comment that is damaged or another's
// gives no name.
TEST(AutosaveComment, carriesAnyCellNameAndGivesNoneForAnotherComment)
{
    const QString robot = QStringLiteral("\U0001f916");
    const QString longName = QStringLiteral("a") + QString(1000, QChar(0xe9)) + robot.repeated(2000);
    const struct
    {
        const char* what;
        QString name;
    } names[] = {
        {"plain", QStringLiteral("Welding Cell v2")},
        {"any script", QStringLiteral("Zelle \u00fc \u4e2d\u6587 \u0645\u0631\u062d\u0628\u0627 ") + robot},
        {"quotes, braces and backslashes", QStringLiteral("\"}{\\u0041\\\" ../../etc/passwd")},
        {"control characters",
         QStringLiteral("two\nlines\ttab ") + QChar(5) + QChar(6) + QStringLiteral("PK") + QChar(0x7f)},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(row.what);
        const QString comment = autosaveComment(row.name);
        EXPECT_TRUE(std::none_of(comment.begin(), comment.end(), [](QChar c) { return c.unicode() < 0x20; }));
        EXPECT_EQ(autosavedCellName(comment), row.name);
    }
    // 1 + 2000 bytes, then robots of 4 bytes each: cut after whole robots, within 4096 bytes.
    const QString cut = autosavedCellName(autosaveComment(longName));
    EXPECT_LE(cut.toUtf8().size(), 4096);
    EXPECT_GT(cut.toUtf8().size(), 4096 - 4);
    EXPECT_TRUE(longName.startsWith(cut));
    EXPECT_FALSE(cut.back().isHighSurrogate());

    EXPECT_TRUE(autosaveComment(QString()).isEmpty());
    const QString tooLong = QStringLiteral(R"({"kind":"rigwright-autosave","cellName":"%1"})").arg(QString(4097, u'a'));
    for (const QString& comment :
         {QString(), QStringLiteral("made by another zip program"), QStringLiteral("{}"),
          QStringLiteral(R"({"kind":"other","cellName":"x"})"), QStringLiteral(R"({"cellName":"x"})"),
          QStringLiteral(R"({"kind":"rigwright-autosave","cellName":5})"),
          QStringLiteral(R"({"kind":"rigwright-autosave","cellName":"x")"),
          QStringLiteral(R"(["rigwright-autosave","x"])"), tooLong}) {
        SCOPED_TRACE(comment.left(60).toStdString());
        EXPECT_TRUE(autosavedCellName(comment).isEmpty());
    }
    // Archives without a comment of this kind, and files that are no archive, give no name.
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("text.kxmodel"));
    testing::writeFile(text, "not a zip file");
    for (const QString& file : {testing::savedPandaCells().archive, text, folder.filePath(QStringLiteral("none"))})
        EXPECT_TRUE(recoveredCellName(file).isEmpty()) << file.toStdString();
}

TEST(RecoverableAutosaveFiles, offersOnlyTheUsersOwnRegularFiles)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    for (const char* name : {"rigwright-autosave-own111.kxmodel", "rigwright-autosave-other1.kxmodel",
                             "rigwright-autosave-live11.kxmodel", "unrelated.kxmodel"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("unrelated.kxmodel")),
                            dir.filePath(QStringLiteral("rigwright-autosave-link11.kxmodel"))));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("rigwright-autosave-dir111.kxmodel")));
    const QStringList offered = recoverableAutosaveFiles(
        folder.path(), {dir.filePath(QStringLiteral("rigwright-autosave-live11.kxmodel"))},
        [](const QFileInfo& file) { return !file.fileName().contains(QStringLiteral("other")); });
    EXPECT_EQ(offered, QStringList{dir.filePath(QStringLiteral("rigwright-autosave-own111.kxmodel"))});
}

} // namespace
} // namespace editor
