/*
 * Checks that the scroll area's size hint follows its content, plus frame and scroll bars.
 */
#include "widgets/hinted_scroll_area.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class Content : public QWidget
{
public:
    // Tall enough to exceed the 24 font heights at which a plain QScrollArea caps its hint.
    QSize sizeHint() const override { return {900, 2000}; }
};

TEST(HintedScrollAreaTest, asksForItsWholeContentWithoutAnUpperBound)
{
    rw::test::qtApplication();
    HintedScrollArea area;
    const int frame = 2 * area.frameWidth();
    const int h = area.fontMetrics().height();
    // With no widget set, the hint falls back to 12 by 8 font heights.
    EXPECT_EQ(area.sizeHint(), QSize(frame + 12 * h, frame + 8 * h));

    area.setWidget(new Content);
    area.setWidgetResizable(true);
    EXPECT_EQ(area.sizeHint(), QSize(frame + 900, frame + 2000));

    area.setWidgetResizable(false);
    area.widget()->resize(300, 400);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A widget that is not resizable counts with its actual size.
    EXPECT_EQ(area.sizeHint(), QSize(frame + 300 + area.verticalScrollBar()->sizeHint().width(),
                                     frame + 400 + area.horizontalScrollBar()->sizeHint().height()));
}

} // namespace
} // namespace tamsor
