/*
 * Checks that a ShrinkingStackedWidget takes its size hints from the current page alone, not from
 * the largest one.
 */
#include "widgets/shrinking_stacked_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class SizedPage : public QWidget
{
public:
    explicit SizedPage(QSize size) : size(size) {}
    QSize sizeHint() const override { return size; }
    QSize minimumSizeHint() const override { return size / 2; }

private:
    QSize size;
};

TEST(ShrinkingStackedWidget, sizesAfterThePageInView)
{
    test::qtApplicationInCLocale();
    ShrinkingStackedWidget stack;
    // Without pages there is no size to report, so the hint is invalid.
    EXPECT_FALSE(stack.sizeHint().isValid());
    EXPECT_EQ(stack.minimumSizeHint(), QSize(0, 0));

    // The first page added becomes the current one, and the stack owns both pages.
    stack.addWidget(new SizedPage(QSize(400, 300)));
    stack.addWidget(new SizedPage(QSize(120, 40)));
    EXPECT_EQ(stack.sizeHint(), QSize(400, 300));
    stack.setCurrentIndex(1);
    EXPECT_EQ(stack.sizeHint(), QSize(120, 40));
    EXPECT_EQ(stack.minimumSizeHint(), QSize(60, 20));
}

} // namespace
} // namespace tamsor
