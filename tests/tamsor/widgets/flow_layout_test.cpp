#include "widgets/flow_layout.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QPushButton>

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

} // namespace
} // namespace tamsor
