#include "widgets/flow_layout.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class FlowLayoutTest : public ::testing::Test
{
protected:
    FlowLayoutTest()
    {
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(4);
        for (QPushButton* button : {a, b, c})
            flow->addWidget(button);
    }
    int rowOf(const QWidget* button) const { return button->y() / (a->sizeHint().height() + 4); }
    // Lays the window out at the width, at the height the rows need.
    void layOut(int width)
    {
        window.resize(width, flow->heightForWidth(width));
        flow->activate();
        flow->setGeometry(QRect(0, 0, width, flow->heightForWidth(width)));
    }

    QApplication& application = test::qtApplicationInCLocale();
    QWidget window;
    FlowLayout* flow = new FlowLayout(&window);
    QPushButton* a = new QPushButton(QStringLiteral("Export Mesh"), &window);
    QPushButton* b = new QPushButton(QStringLiteral("Open New"), &window);
    QPushButton* c = new QPushButton(QStringLiteral("Z"), &window);
};

// The items keep their size hints: side by side where they fit, a new row where the next does not.
TEST_F(FlowLayoutTest, itemsWrapWhereTheNextWouldNotFitAndKeepTheirWidths)
{
    const int all = a->sizeHint().width() + 4 + b->sizeHint().width() + 4 + c->sizeHint().width();
    EXPECT_EQ(flow->sizeHint().width(), all);
    EXPECT_EQ(flow->minimumSize().width(), a->sizeHint().width()) << "the widest item";

    layOut(all);
    EXPECT_EQ(rowOf(a), 0);
    EXPECT_EQ(rowOf(b), 0);
    EXPECT_EQ(rowOf(c), 0);
    EXPECT_EQ(c->geometry().right(), all - 1);
    EXPECT_EQ(flow->heightForWidth(all), a->sizeHint().height());

    layOut(all - 1);
    EXPECT_EQ(rowOf(b), 0);
    EXPECT_EQ(rowOf(c), 1);
    EXPECT_EQ(c->x(), 0);

    layOut(a->sizeHint().width());
    for (QPushButton* button : {a, b, c}) {
        EXPECT_EQ(button->x(), 0) << button->text().toStdString();
        EXPECT_EQ(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    EXPECT_EQ(rowOf(c), 2);
    EXPECT_EQ(flow->heightForWidth(a->sizeHint().width()), 3 * a->sizeHint().height() + 2 * 4);
}

TEST_F(FlowLayoutTest, hiddenItemsTakeNoPlace)
{
    b->hide();
    EXPECT_EQ(flow->sizeHint().width(), a->sizeHint().width() + 4 + c->sizeHint().width());
    layOut(a->sizeHint().width() + 4 + c->sizeHint().width());
    EXPECT_EQ(rowOf(c), 0);
    EXPECT_EQ(c->x(), a->sizeHint().width() + 4);
}

// Wrapped items in a form on a page of a stack in a scroll area, as on a property page, above a
// group with a form of its own: when a word-wrapped row comes into the group, the page's form lays
// its rows out again, and the row of the wrapped items keeps the height its items take. Before, the
// form laid that row out one item high (with heights it had kept for its preferred width), and the
// group covered the wrapped items.
TEST(FlowLayoutInAForm, aRowThatComesBelowLeavesTheWrappedItemsTheirHeight)
{
    test::qtApplicationInCLocale();
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* stack = new QStackedWidget;
    auto* page = new QWidget;
    page->setMinimumWidth(200);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Name"), new QLineEdit(QStringLiteral("elbow_joint")));
    auto* buttons = new QWidget;
    auto* column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    auto* flow = new FlowLayout;
    flow->setContentsMargins(2, 0, 2, 0);
    std::vector<QRadioButton*> radios;
    for (const char* text : {"X", "Y", "Z", "Custom"}) {
        radios.push_back(new QRadioButton(QString::fromLatin1(text)));
        flow->addWidget(radios.back());
    }
    column->addLayout(flow);
    form->addRow(QStringLiteral("Axis"), buttons);
    auto* group = new QGroupBox(QStringLiteral("Limits"));
    auto* inner = new QFormLayout(group);
    for (const char* text : {"Minimum", "Maximum", "Velocity"})
        inner->addRow(QString::fromLatin1(text), new QDoubleSpinBox);
    auto* note = new QLabel(QStringLiteral("The minimum is above the maximum: the joint cannot move."));
    note->setWordWrap(true);
    note->hide();
    inner->addRow(note);
    form->addRow(group);
    stack->addWidget(page);
    area.setWidget(stack);
    // Narrow enough for "Custom" to go below the others, short enough to scroll.
    area.resize(236, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    settle();
    const auto custom = [&] { return QRect(radios.back()->mapTo(page, QPoint(0, 0)), radios.back()->size()); };
    ASSERT_GT(radios.back()->y(), radios.front()->y()) << "Custom wraps";
    const QRect before = custom();
    EXPECT_FALSE(group->geometry().intersects(before));
    note->show();
    settle();
    EXPECT_EQ(custom(), before);
    EXPECT_FALSE(group->geometry().intersects(custom())) << "the group covers the wrapped item";
    EXPECT_GE(buttons->height(), radios.back()->geometry().bottom() + 1);
}

} // namespace
} // namespace tamsor
