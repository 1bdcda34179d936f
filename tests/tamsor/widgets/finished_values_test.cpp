#include "widgets/finished_values.h"

#include "widgets/transform_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace tamsor {
namespace {

// A dialog with a field of each kind and a window action on Escape, as a panel of the main window
// or a tool dialog holds them.
class TypedValueEscapeTest : public ::testing::Test
{
protected:
    TypedValueEscapeTest()
    {
        auto* layout = new QVBoxLayout(&dialog);
        for (QWidget* field : {static_cast<QWidget*>(finished), static_cast<QWidget*>(tracked),
                               static_cast<QWidget*>(whole), static_cast<QWidget*>(name)})
            layout->addWidget(field);
        for (QAbstractSpinBox* box : {static_cast<QAbstractSpinBox*>(finished), static_cast<QAbstractSpinBox*>(tracked),
                                      static_cast<QAbstractSpinBox*>(whole)})
            box->setObjectName(QStringLiteral("box"));
        finished->setRange(-1000, 1000);
        finished->setSuffix(QStringLiteral("mm"));
        finished->setValue(12.5);
        tracked->setRange(-1000, 1000);
        tracked->setValue(-3);
        whole->setRange(0, 100);
        whole->setValue(7);
        name->setText(QStringLiteral("elbow_joint"));
        reportFinishedValues(finished);
        reportFinishedValues(whole);
        restoreTypedValuesOnEscape(tracked);
        restoreTypedTextOnEscape(name);
        // Reached again, as a page that reloads reaches its boxes: still one handler.
        restoreTypedValuesOnEscape(&dialog);
        reportFinishedValues(finished);
        restoreTypedTextOnEscape(name);
        shortcut->setShortcut(Qt::Key_Escape);
        shortcut->setShortcutContext(Qt::WindowShortcut);
        dialog.addAction(shortcut);
    }

    // Types over the field's text key by key.
    static void type(QWidget* field, const QString& text)
    {
        test::focus(field);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
            box->selectAll();
        else if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
        QTest::keyClicks(field, text);
    }

    QApplication& application = test::qtApplicationInCLocale();
    QDialog dialog;
    QDoubleSpinBox* finished = new QDoubleSpinBox;
    QDoubleSpinBox* tracked = new QDoubleSpinBox;
    QSpinBox* whole = new QSpinBox;
    QLineEdit* name = new QLineEdit;
    QAction* shortcut = new QAction(QStringLiteral("Escape"), &dialog);
};

// Escape takes back what is being typed in every kind of field, and a field left afterwards reports
// nothing: the typed value never counts. Only Escape in a field with nothing typed is the window's
// (its shortcut, a dialog's Cancel). Before, Escape left the typed text, and leaving the field then
// reported it.
TEST_F(TypedValueEscapeTest, escapeTakesTypingBackAndLeavingTheFieldThenReportsNothing)
{
    ASSERT_TRUE(test::showActive(dialog));
    QSignalSpy fired(shortcut, &QAction::triggered);
    const struct
    {
        const char* name;
        QWidget* field;
        QString typed;
        QString shown;
    } cases[] = {{"reported once finished", finished, QStringLiteral("300"), QStringLiteral("12.50mm")},
                 {"reported at each key", tracked, QStringLiteral("45"), QStringLiteral("-3.00")},
                 {"whole numbers", whole, QStringLiteral("42"), QStringLiteral("7")},
                 {"a name", name, QStringLiteral("elbow"), QStringLiteral("elbow_joint")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> reported;
        QMetaObject::Connection connection;
        if (auto* real = qobject_cast<QDoubleSpinBox*>(c.field))
            connection = QObject::connect(real, &QDoubleSpinBox::valueChanged,
                                          [&](double value) { reported.push_back(QString::number(value)); });
        else if (auto* integer = qobject_cast<QSpinBox*>(c.field))
            connection = QObject::connect(integer, &QSpinBox::valueChanged,
                                          [&](int value) { reported.push_back(QString::number(value)); });
        else
            connection = QObject::connect(name, &QLineEdit::editingFinished,
                                          [&] { reported.push_back(QStringLiteral("finished")); });
        type(c.field, c.typed);
        const std::size_t whileTyped = reported.size();
        QTest::keyClick(c.field, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(fired.count(), 0) << "the window's Escape stays out of the typing";
        const auto* box = qobject_cast<QAbstractSpinBox*>(c.field);
        EXPECT_EQ(box ? box->text() : name->text(), c.shown);
        // A box that reports every key reports the value it comes back to.
        EXPECT_EQ(reported.size(), whileTyped + (c.field == tracked ? 1 : 0));
        if (c.field == tracked && !reported.empty()) {
            EXPECT_EQ(reported.back(), QStringLiteral("-3"));
        }
        const std::size_t afterEscape = reported.size();
        test::focus(c.field == name ? static_cast<QWidget*>(finished) : static_cast<QWidget*>(name));
        if (c.field != name) {
            EXPECT_EQ(reported.size(), afterEscape) << "leaving the field reports nothing";
        }
        QObject::disconnect(connection);
    }
    EXPECT_EQ(finished->value(), 12.5);
    EXPECT_EQ(tracked->value(), -3);
    EXPECT_EQ(whole->value(), 7);

    test::focus(finished);
    QTest::keyClick(finished, Qt::Key_Escape);
    EXPECT_EQ(fired.count(), 1) << "nothing typed: the window's Escape";
}

// A box taken back to its special value text shows that text again.
TEST_F(TypedValueEscapeTest, aBoxAtItsSpecialValueShowsItsTextAgain)
{
    finished->setSpecialValueText(QStringLiteral("none"));
    finished->setValue(finished->minimum());
    ASSERT_TRUE(test::showActive(dialog));
    type(finished, QStringLiteral("5"));
    QTest::keyClick(finished, Qt::Key_Escape);
    EXPECT_EQ(finished->text(), QStringLiteral("none"));
    EXPECT_EQ(finished->value(), finished->minimum());
}

// The transform editor reports every key while a number is typed (its owner previews the pose);
// Escape reports the pose it held before, as a complete value, and shows it again.
TEST(TransformWidgetEscapeTest, escapeReportsThePoseHeldBeforeTheTyping)
{
    test::qtApplicationInCLocale();
    test::DisplayUnits units{LengthUnit::Millimetre, AngleUnit::Degree};
    // Before the window: closing it takes the focus from the field, which reports once more.
    std::vector<std::pair<bool, double>> reports;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new TransformWidget;
    layout->addWidget(editor);
    Eigen::Isometry3d start = Eigen::Isometry3d::Identity();
    start.translation() = Eigen::Vector3d(10, -119.7, 425);
    editor->setTransform(start);
    ASSERT_TRUE(test::showActive(window));
    QObject::connect(editor, &TransformWidget::transformChanged,
                     [&] { reports.emplace_back(editor->isTyping(), editor->transform().translation().x()); });
    auto* x = editor->findChild<QDoubleSpinBox*>(QStringLiteral("tx"));
    test::focus(x);
    x->selectAll();
    QTest::keyClicks(x, QStringLiteral("300"));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().first);
    EXPECT_EQ(reports.back().second, 300);
    QTest::keyClick(x, Qt::Key_Escape);
    EXPECT_FALSE(reports.back().first) << "a complete value";
    EXPECT_EQ(reports.back().second, 10);
    EXPECT_TRUE(editor->transform().isApprox(start, 1e-12));
    EXPECT_EQ(x->text(), QStringLiteral("X10.00mm"));
    const std::size_t count = reports.size();
    test::focus(editor->findChild<QDoubleSpinBox*>(QStringLiteral("ty")));
    for (std::size_t i = count; i < reports.size(); ++i)
        EXPECT_EQ(reports[i].second, 10) << "leaving the field brings no other pose";
}

} // namespace
} // namespace tamsor
