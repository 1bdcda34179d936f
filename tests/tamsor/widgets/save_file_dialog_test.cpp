#include "widgets/save_file_dialog.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace tamsor {
namespace {

TEST(FilterExtension, isTheExtensionOfTheFirstPatternWhenItNamesOne)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Stereolithography (binary) (*.stl *.STL)", "stl"},
        {"Kestrune Cell Files (*.kxmodel)", "kxmodel"},
        {"*.zip", "zip"},
        {"GL Transmission Format v. 2 (*.gltf *.GLTF)", "gltf"},
        {"All Files (*.*)", ""},
        {"All Files (*)", ""},
        {"Sources (*.[ch])", ""},
        {"", ""},
    };
    for (const auto& [filter, extension] : cases)
        EXPECT_EQ(filterExtension(QString::fromLatin1(filter)), QString::fromLatin1(extension)) << filter;
}

// Answers the dialogs of one save question as a user would, one step per dialog shown.
class SaveFileDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    using Step = std::function<void(QWidget&)>;

    QString ask(QString* selectedFilter)
    {
        poll();
        const QString chosen = getSaveFileName(nullptr, QStringLiteral("Save Part"), dir.path(), filters,
                                               selectedFilter, QFileDialog::DontUseNativeDialog);
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps left";
        steps.clear();
        return chosen;
    }

    // Runs the next step on the dialog shown, unless a step is still busy with it (the file
    // dialog waits in accept() while it asks a question). A fresh timer each time: a step that
    // waits in a dialog of its own needs the next poll to run meanwhile.
    void poll()
    {
        QTimer::singleShot(10, &context, [this] {
            if (steps.empty())
                return;
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || busy.contains(modal)) {
                poll();
                return;
            }
            Step step = std::move(steps.front());
            steps.pop_front();
            busy.insert(modal);
            poll();
            step(*modal);
            busy.remove(modal);
        });
    }

    // Types the name into the file dialog, picks the filter at index (when not -1) and accepts.
    Step type(const QString& name, int filterIndex = -1)
    {
        return [this, name, filterIndex](QWidget& modal) {
            auto* files = qobject_cast<QFileDialog*>(&modal);
            ASSERT_NE(files, nullptr) << modal.metaObject()->className();
            if (filterIndex >= 0) {
                auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_NE(types, nullptr);
                // As the user's choice arrives: the index, then its text.
                types->setCurrentIndex(filterIndex);
                emit types->activated(filterIndex);
                emit types->textActivated(types->itemText(filterIndex));
            }
            auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            static_cast<QDialog*>(files)->accept(); // the dialog's own accept, which checks the name
        };
    }
    Step answer(QMessageBox::StandardButton button)
    {
        return [this, button](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            ASSERT_NE(box, nullptr) << modal.metaObject()->className();
            questions << box->text();
            box->button(button)->click();
        };
    }
    static Step cancel()
    {
        return [](QWidget& modal) { qobject_cast<QDialog*>(&modal)->reject(); };
    }

    QString existing(const char* name) const
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
        return file.fileName();
    }

    QTemporaryDir dir;
    const QString filters = QStringLiteral("Alpha (*.a *.A);;Beta (*.b *.B);;All Files (*.*)");
    std::deque<Step> steps;
    QStringList questions;
    QSet<QWidget*> busy;
    QObject context; // ends the polls with the test
};

TEST_F(SaveFileDialogTest, aNameWithoutExtensionGetsThatOfTheFilterChosen)
{
    QString filter;
    steps = {type(QStringLiteral("part"))};
    EXPECT_EQ(ask(&filter), dir.filePath(QStringLiteral("part.a")));
    EXPECT_EQ(filter, QStringLiteral("Alpha (*.a *.A)"));

    filter = QStringLiteral("Beta (*.b *.B)");
    steps = {type(QStringLiteral("part"))};
    EXPECT_EQ(ask(&filter), dir.filePath(QStringLiteral("part.b"))) << "the filter shown first";

    steps = {type(QStringLiteral("part"), 0)};
    EXPECT_EQ(ask(&filter), dir.filePath(QStringLiteral("part.a"))) << "the filter the user switched to";
    EXPECT_EQ(filter, QStringLiteral("Alpha (*.a *.A)"));

    steps = {type(QStringLiteral("part"), 2)};
    EXPECT_EQ(ask(&filter), dir.filePath(QStringLiteral("part"))) << "a filter of every file adds nothing";

    steps = {type(QStringLiteral("part.b"), 0)};
    EXPECT_EQ(ask(&filter), dir.filePath(QStringLiteral("part.b"))) << "a typed extension stays";
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();

    steps = {cancel()};
    EXPECT_EQ(ask(&filter), QString());
}

// Before, the extension was added after the dialog had closed: the file of the completed name
// was replaced without a question.
TEST_F(SaveFileDialogTest, replacingTheFileOfTheCompletedNameIsAskedFirst)
{
    const QString kept = existing("part.a");
    steps = {type(QStringLiteral("part")), answer(QMessageBox::No), cancel()};
    EXPECT_EQ(ask(nullptr), QString());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("part.a already exists."))) << questions[0].toStdString();

    steps = {type(QStringLiteral("part")), answer(QMessageBox::Yes)};
    EXPECT_EQ(ask(nullptr), kept);
    EXPECT_EQ(questions.size(), 2);
}

} // namespace
} // namespace tamsor
