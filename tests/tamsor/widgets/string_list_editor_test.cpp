/*
 * Drives the editor through its own child widgets, found by type or by button text, and reads the
 * outcome back from stringList(). The fixture covers adding and removing with mouse clicks on a
 * bare editor. The last test puts the editor into a dialog with a Save button to see who gets the
 * Return key.
 */
#include "widgets/string_list_editor.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class StringListEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }

    QPushButton* button(const QString& text) const
    {
        // The text is compared with its ampersand, so callers pass "&Add", not "Add".
        for (QPushButton* candidate : editor.findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    void add(const QString& text)
    {
        editor.findChild<QLineEdit*>()->setText(text);
        QTest::mouseClick(button(QStringLiteral("&Add")), Qt::LeftButton);
    }
    void remove() { QTest::mouseClick(button(QStringLiteral("&Remove")), Qt::LeftButton); }

    StringListEditor editor;
};

TEST_F(StringListEditorTest, addsTypedTextAsItIs)
{
    // An empty line adds nothing, while spaces and duplicates are kept: the same text added twice
    // gives two entries.
    add(QString());
    EXPECT_TRUE(editor.stringList().isEmpty());
    add(QStringLiteral(" tool0 "));
    add(QStringLiteral(" tool0 "));
    EXPECT_EQ(editor.stringList(), QStringList({" tool0 ", " tool0 "}));
    EXPECT_TRUE(editor.findChild<QLineEdit*>()->text().isEmpty());
}

TEST_F(StringListEditorTest, removesExactlyTheSelectedRow)
{
    editor.setStringList({"a", "b", "c"});
    EXPECT_EQ(editor.stringList(), QStringList({"a", "b", "c"}));
    // No row has been selected yet, so this click must leave the list alone.
    remove();
    EXPECT_EQ(editor.stringList(), QStringList({"a", "b", "c"}));
    auto* view = editor.findChild<QListView*>();
    // Making row 1 current also selects it, so "b" goes and its neighbours stay.
    view->setCurrentIndex(view->model()->index(1, 0));
    remove();
    EXPECT_EQ(editor.stringList(), QStringList({"a", "c"}));
}

// In a dialog, Return in the line edit adds the text; it does not press the dialog's default
// button and close the dialog.
TEST(StringListEditorInADialog, returnAddsAndKeepsTheDialogOpen)
{
    rw::test::qtApplication();
    QDialog dialog;
    auto* editor = new StringListEditor(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(editor);
    layout->addWidget(buttons);
    dialog.show();
    auto* line = editor->findChild<QLineEdit*>();
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("tool1"));
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(editor->stringList(), QStringList({"tool1"}));
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also the result a dialog starts with; together with the dialog still being
    // visible it shows that accept() did not run.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
} // namespace tamsor
