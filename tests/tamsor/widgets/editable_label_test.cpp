#include "widgets/editable_label.h"

#include "widgets/shrinking_line_edit.h"
#include "tamsor/widgets/widget_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace tamsor {
namespace {

class EditableLabelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(label);
        layout->addWidget(other);
        label->setText(QStringLiteral("joint_1"));
        ASSERT_TRUE(test::showActive(window));
    }

    QLineEdit* editor() const { return label->findChild<QLineEdit*>(); }
    QToolButton* button() const { return label->findChild<QToolButton*>(); }

    QWidget window;
    EditableLabel* label = new EditableLabel;
    QLineEdit* other = new QLineEdit;
};

TEST_F(EditableLabelTest, everyWayOfEndingAnEditKeepsTheTypedText)
{
    const std::function<void(QLineEdit*)> endings[] = {
        [](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Escape); },
        [](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Return); },
        [](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Enter); },
        [this](QLineEdit*) { test::focus(other); },
    };
    int round = 0;
    for (const auto& end : endings) {
        const QString typed = QStringLiteral("axis%1").arg(++round);
        QSignalSpy changed(label, &EditableLabel::textChanged);
        QSignalSpy finished(label, &EditableLabel::editingFinished);
        QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(editor()->isVisible());
        EXPECT_TRUE(editor()->hasFocus());
        EXPECT_EQ(editor()->selectedText(), label->text());
        changed.clear();

        QTest::keyClicks(editor(), typed);
        EXPECT_EQ(label->text(), typed); // the label follows each keystroke
        EXPECT_EQ(changed.count(), typed.size());
        end(editor());
        EXPECT_FALSE(editor()->isVisible()) << round;
        EXPECT_EQ(label->text(), typed);
        ASSERT_EQ(finished.count(), 1) << round;
        EXPECT_EQ(finished.at(0).at(0).toString(), typed);
    }
}

TEST_F(EditableLabelTest, doubleClickStartsEditingWithTheLabelText)
{
    QSignalSpy changed(label, &EditableLabel::textChanged);
    QTest::mouseDClick(label->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_TRUE(editor()->isVisible());
    // The editor held another text, so taking over the label's reports it once more.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("joint_1"));
    EXPECT_EQ(label->text(), QStringLiteral("joint_1"));
}

// In a narrow row the label gives up width down to a few characters and shows its text elided
// in the middle; the text itself stays whole, and the button stays beside it, shown without the
// pointer on it and never over a letter. Before, short of room the button showed only on hover,
// over the end of the text.
TEST_F(EditableLabelTest, aLongTextAsksForItsWidthButMayShowElided)
{
    const QString name = QStringLiteral("panda_finger_joint_of_the_left_hand");
    label->setText(name);
    const QLabel* shown = label->findChild<QLabel*>();
    EXPECT_GE(label->sizeHint().width(), shown->fontMetrics().horizontalAdvance(name));
    EXPECT_LT(shown->minimumSizeHint().width(), shown->fontMetrics().horizontalAdvance(QStringLiteral("panda_")));
    label->setFixedWidth(label->minimumSizeHint().width() + 20);
    QApplication::processEvents();
    EXPECT_LT(shown->width(), shown->fontMetrics().horizontalAdvance(name));
    EXPECT_EQ(label->text(), name);
    EXPECT_EQ(button()->text(), QStringLiteral("Edit"));
    EXPECT_EQ(button()->toolTip(), QStringLiteral("Edit"));
    // Short of room, and at the least width the label takes, the button keeps its place beside
    // the elided text.
    for (const int width : {label->minimumSizeHint().width() + 20, label->minimumWidth(), label->sizeHint().width()}) {
        label->setFixedWidth(width);
        QApplication::processEvents();
        EXPECT_TRUE(button()->isVisible()) << width;
        const int textEnd = shown->mapTo(label, QPoint(shown->width(), 0)).x();
        EXPECT_GE(button()->mapTo(label, QPoint(0, 0)).x(), textEnd) << width;
        EXPECT_LE(button()->mapTo(label, QPoint(button()->width(), 0)).x(), label->width()) << width;
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(label->visibleText()), shown->contentsRect().width()) << width;
    }
    label->setFixedWidth(label->minimumWidth());
    QApplication::processEvents();
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_TRUE(editor()->isVisible());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(label->text(), name);
}

// A row may show the part of a name that tells it from its neighbours; the name itself is what
// an edit starts from and what ending it reports, and a new name drops the short form.
TEST_F(EditableLabelTest, aShownFormStandsInForTheTextUntilTheTextChanges)
{
    const QLabel* painted = label->findChild<QLabel*>();
    label->setShownText(QStringLiteral("1"));
    EXPECT_EQ(painted->text(), QStringLiteral("1"));
    EXPECT_EQ(label->visibleText(), QStringLiteral("1"));
    EXPECT_EQ(label->text(), QStringLiteral("joint_1"));
    QSignalSpy finished(label, &EditableLabel::editingFinished);
    label->startEditing();
    EXPECT_EQ(editor()->text(), QStringLiteral("joint_1"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("joint_1"));
    EXPECT_EQ(painted->text(), QStringLiteral("1")) << "an edit that changed nothing keeps the short form";
    label->setText(QStringLiteral("elbow"));
    EXPECT_EQ(label->shownText(), QString());
    EXPECT_EQ(painted->text(), QStringLiteral("elbow"));
}

TEST_F(EditableLabelTest, anEmptyEditorAsksForNoWidth)
{
    ShrinkingLineEdit edit;
    EXPECT_EQ(edit.sizeHint().width(), 0);
    EXPECT_EQ(edit.sizeHint().height(), QLineEdit().sizeHint().height());
    edit.setText(QStringLiteral("a much longer text than a line edit asks for by default"));
    EXPECT_EQ(edit.sizeHint().width(), QLineEdit().sizeHint().width());
}

} // namespace
} // namespace tamsor
