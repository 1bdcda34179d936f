/*
 * Exercises the question asked before files are overwritten, using real files in a temporary
 * directory. confirmOverwrite() takes paths and returns one flag per path, in the same order,
 * saying whether it may be written. As the dialog blocks its caller, each test first arranges an
 * answer that lists, unticks and presses a button once the dialog is open. The tests then compare
 * the flags, the listed paths and the accepted result.
 */
#include "widgets/overwrite_files_dialog.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tamsor {
namespace {

// Each test gets its own directory, which is removed with the fixture, so files from one test
// never exist in another.
class OverwriteFilesDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* name) const { return dir.filePath(name); }
    QString existing(const char* name) const
    {
        QFile file(path(name));
        // EXPECT is needed here because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path(name);
    }

    // Answers the dialog: records what it lists, unticks the given rows, then
    // presses the button.
    void answer(QDialogButtonBox::StandardButton button, std::vector<int> untick = {})
    {
        // Has to be set up before confirmOverwrite() is called, since that call does not return
        // until the dialog closes. The button and rows are captured by copy because the callback
        // runs after answer() has returned.
        test::answerModal([this, button, untick](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>("list");
            // Texts are appended, so a test that answers twice collects the rows of both dialogs.
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            for (int row : untick)
                list->item(row)->setCheckState(Qt::Unchecked);
            // The state is read after the unticking, so it shows how Ok reacts to the remaining
            // ticks.
            QPushButton* ok = modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            okEnabled = ok->isEnabled();
            // A disabled Ok cannot be pressed; the user can only cancel then.
            const bool cancel = button == QDialogButtonBox::Cancel || !okEnabled;
            modal->findChild<QDialogButtonBox*>()->button(cancel ? QDialogButtonBox::Cancel : button)->click();
        });
    }

    QTemporaryDir dir;
    QStringList listed;
    bool okEnabled = false;
    bool accepted = false;
};

TEST_F(OverwriteFilesDialogTest, asksOnlyAboutFilesThatExistAndLetsTheRestBeWritten)
{
    // Only the middle file exists, so it alone is listed, yet the result has three flags. The
    // other two are true without being asked about.
    const QStringList paths = {path("a.urdf"), existing("b.srdf"), path("c.json")};
    answer(QDialogButtonBox::Ok);
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite(paths, true, nullptr, &accepted),
              (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(listed, QStringList{paths[1]});
    EXPECT_TRUE(okEnabled);
}

TEST_F(OverwriteFilesDialogTest, okNeedsATickedFileAndCancelForbidsEveryPath)
{
    const QStringList paths = {path("a.urdf"), existing("b.srdf"), path("c.json")};
    // Row 0 is the only row, so unticking it disables Ok and the helper cancels instead.
    // Cancelling forbids even the two paths that do not exist.
    answer(QDialogButtonBox::Ok, {0});
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite(paths, true, nullptr, &accepted),
              (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(accepted);

    answer(QDialogButtonBox::Cancel);
    // Preset to true, so that the false seen afterwards must have been written by the call.
    accepted = true;
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite(paths, true, nullptr, &accepted),
              (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(accepted);
}

TEST_F(OverwriteFilesDialogTest, anUntickedFileIsTheOnlyOneNotWritten)
{
    const QStringList paths = {existing("a.urdf"), existing("b.srdf")};
    answer(QDialogButtonBox::Ok, {1});
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite(paths, true, nullptr, &accepted),
              (std::vector<bool>{true, false}));
    EXPECT_TRUE(accepted);
}

TEST_F(OverwriteFilesDialogTest, withoutOnlyExistingEveryPathIsListed)
{
    const QStringList paths = {path("a.urdf"), existing("b.srdf")};
    // With the second argument false the rows match the path indexes, so row 0 is "a.urdf"
    // although no such file exists.
    answer(QDialogButtonBox::Ok, {0});
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite(paths, false, nullptr, &accepted),
              (std::vector<bool>{false, true}));
    EXPECT_EQ(listed, paths);
}

TEST_F(OverwriteFilesDialogTest, nothingToAskShowsNoDialog)
{
    bool shown = false;
    // The callback refers to the local flag, so the timer must not outlive it. Declared after the
    // flag, the pointer is destroyed first and takes the timer with it.
    std::unique_ptr<QTimer> watch(test::answerModal([&shown](QWidget* modal) {
        shown = true;
        // If a dialog did appear, closing it lets the test fail instead of hanging in the modal
        // loop.
        modal->close();
    }));
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite({path("a"), path("b")}, true, nullptr, &accepted),
              (std::vector<bool>{true, true}));
    EXPECT_TRUE(accepted);
    accepted = false;
    EXPECT_TRUE(OverwriteFilesDialog::confirmOverwrite({}, true, nullptr, &accepted).empty());
    EXPECT_TRUE(accepted);
    // Gives the watcher a chance to run before the flag is checked.
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST_F(OverwriteFilesDialogTest, symbolicLinksCountAsExistingEvenWhenDangling)
{
    const QString target = existing("target.urdf");
    ASSERT_TRUE(QFile::link(target, path("link.urdf")));
    // QFile::exists() follows links and would report this one as missing, so the link itself has
    // to be detected. "free.urdf" has neither file nor link and is not listed, but the cancel
    // forbids it as well.
    ASSERT_TRUE(QFile::link(path("missing.urdf"), path("dangling.urdf")));
    const QStringList paths = {path("link.urdf"), path("dangling.urdf"), path("free.urdf")};
    answer(QDialogButtonBox::Cancel);
    EXPECT_EQ(OverwriteFilesDialog::confirmOverwrite(paths, true, nullptr, &accepted),
              (std::vector<bool>{false, false, false}));
    EXPECT_EQ(listed, (QStringList{paths[0], paths[1]}));
}

TEST_F(OverwriteFilesDialogTest, theDialogListsEveryPathTicked)
{
    OverwriteFilesDialog dialog({"/x/a", "/x/b"});
    EXPECT_EQ(dialog.windowTitle(), "Overwrite Files");
    auto* list = dialog.findChild<QListWidget*>("list");
    ASSERT_EQ(list->count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list->item(i)->checkState(), Qt::Checked);
        // Without this flag the user could not untick a file.
        EXPECT_TRUE(list->item(i)->flags() & Qt::ItemIsUserCheckable);
    }
}

} // namespace
} // namespace tamsor
