/*
 * Moves the mouse over a label and off it, and checks that positions arrive in the pixmap's own
 * pixels and that leaving is reported.
 */
#include "widgets/hoverable_pixmap_label.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class HoverablePixmapLabelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        // Larger than the label, so the mouse can leave the label and stay in the window.
        window.resize(400, 300);
        label->setGeometry(0, 0, 200, 100);
        ASSERT_TRUE(test::showActive(window));
    }

    QWidget window;
    HoverablePixmapLabel* label = new HoverablePixmapLabel(&window);
    QSignalSpy hovered{label, &HoverablePixmapLabel::hovered};
    QSignalSpy left{label, &HoverablePixmapLabel::mouseLeave};
};

TEST_F(HoverablePixmapLabelTest, reportsTheMouseInPixmapPixelsAndWhenItLeaves)
{
    QPixmap pixmap(400, 400);
    pixmap.fill(Qt::darkCyan);
    label->setPixmap(pixmap);
    QTest::mouseMove(label, QPoint(100, 50));
    ASSERT_GE(hovered.count(), 1);
    // The 400 by 400 pixmap fills a 200 by 100 label, so x is doubled and y is multiplied by 4:
    // (100, 50) becomes (200, 200), and (3, 99) becomes (6, 396).
    EXPECT_EQ(hovered.last().at(0).toInt(), 200);
    EXPECT_EQ(hovered.last().at(1).toInt(), 200);
    QTest::mouseMove(label, QPoint(3, 99));
    EXPECT_EQ(hovered.last().at(0).toInt(), 6);
    EXPECT_EQ(hovered.last().at(1).toInt(), 396);

    QTest::mouseMove(&window, QPoint(300, 250));
    EXPECT_EQ(left.count(), 1);
}

TEST_F(HoverablePixmapLabelTest, withoutAPixmapOnlyTheLeavingIsReported)
{
    QTest::mouseMove(label, QPoint(100, 50));
    QTest::mouseMove(&window, QPoint(300, 250));
    EXPECT_EQ(hovered.count(), 0);
    EXPECT_EQ(left.count(), 1);
}

} // namespace
} // namespace tamsor
