/*
 * Checks a stacked widget whose size hint follows the page in front rather than the largest page.
 * Two pages with fixed hints are switched inside a window, and the change has to reach the
 * window's own hint through its layout. An empty stack, before any page and after the last one is
 * removed, is the edge case.
 */
#include "widgets/resizing_stacked_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// A page that asks for a given size.
class Page : public QWidget
{
public:
    explicit Page(QSize size) : size(size) {}
    QSize sizeHint() const override { return size; }
    // Half the hint, so tests can tell the two apart: 300 x 200 gives a minimum of 150 x 100.
    QSize minimumSizeHint() const override { return size / 2; }

private:
    QSize size;
};

TEST(ResizingStackedWidgetTest, takesItsSizeFromThePageShown)
{
    test::qtApplicationInCLocale();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* stack = new ResizingStackedWidget;
    layout->addWidget(stack);
    layout->addWidget(new QLabel(QStringLiteral("below")));
    auto* small = new Page({100, 50});
    auto* large = new Page({300, 200});
    // Created before the pages are added, so it also records the first page becoming current.
    QSignalSpy changed(stack, &ResizingStackedWidget::currentChanged);
    EXPECT_EQ(stack->addWidget(small), 0);
    EXPECT_EQ(stack->addWidget(large), 1);
    EXPECT_EQ(stack->count(), 2);
    ASSERT_TRUE(test::showActive(window));

    EXPECT_EQ(stack->currentWidget(), small);
    const QSize smallHint = stack->sizeHint();
    EXPECT_EQ(stack->layout()->sizeHint(), QSize(100, 50));
    EXPECT_EQ(stack->layout()->minimumSize(), QSize(50, 25));
    const QSize windowBefore = window.sizeHint();
    // Makes the later check for 100 meaningful: the stack must start below the large page's
    // minimum height.
    ASSERT_LT(stack->height(), 100);

    stack->setCurrentWidget(large);
    ASSERT_EQ(changed.count(), 2); // the first page added became current too
    EXPECT_EQ(changed.last().at(0).toInt(), 1);
    // Differences cancel any frame or margin: 300 - 100 = 200 and 200 - 50 = 150.
    EXPECT_EQ(stack->sizeHint() - smallHint, QSize(200, 150));
    EXPECT_EQ(window.sizeHint() - windowBefore, QSize(200, 150));
    // The window's layout makes room for at least the large page's minimum.
    QApplication::processEvents();
    EXPECT_GE(stack->height(), 100);

    stack->setCurrentIndex(0);
    EXPECT_EQ(stack->sizeHint(), smallHint);
    EXPECT_EQ(window.sizeHint(), windowBefore);
}

TEST(ResizingStackedWidgetTest, anEmptyStackHasNoSizeHintAndNoMinimum)
{
    test::qtApplicationInCLocale();
    ResizingStackedWidget stack;
    EXPECT_FALSE(stack.layout()->sizeHint().isValid());
    EXPECT_EQ(stack.layout()->minimumSize(), QSize(0, 0));
    EXPECT_EQ(stack.currentWidget(), nullptr);

    auto* page = new Page({10, 10});
    stack.insertWidget(0, page);
    EXPECT_EQ(stack.layout()->sizeHint(), QSize(10, 10));
    stack.removeWidget(page);
    // removeWidget() takes the page out without deleting it, so the test has to.
    delete page;
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(stack.layout()->sizeHint().isValid());
}

} // namespace
} // namespace tamsor
