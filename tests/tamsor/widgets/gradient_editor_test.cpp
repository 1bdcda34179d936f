/*
 * Drives a gradient editor with synthetic mouse events and checks its point list, play head,
 * selection, signals and painted pixels. A test sets its list through setPoints(), which also
 * empties the signal spies, so later counts cover just the actions under test. Small helpers turn
 * a position t into a pixel on the bar, on a handle or above the bar. The expected positions
 * follow the reverse rule, (x - 8) / 200, so a click at x 58 gives 0.25.
 */
#include "widgets/gradient_editor.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamsor {
namespace {

using Point = GradientEditor::ControlPoint;

// A shown editor 216 by 64 pixels: its bar runs from x 8 over 200 pixels
// (x = 8 + 200 t) and from y 18 to 45; handles hang below it, from y 45.
class GradientEditorTest : public ::testing::Test
{
protected:
    // gtest constructs the fixture's members, the editor among them, before SetUp() runs, so the
    // application has to exist by the time the suite starts.
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        editor.setFixedSize(216, 64);
        ASSERT_TRUE(test::showActive(editor));
    }

    // The spies are emptied last, so that whatever the new list itself emits is not counted.
    void setPoints(std::vector<Point> points)
    {
        editor.setControlPoints(points);
        editor.repaint();
        clearSpies();
    }
    void clearSpies()
    {
        changed.clear();
        added.clear();
        removed.clear();
        selection.clear();
        play.clear();
    }
    std::vector<double> positions() const
    {
        std::vector<double> p;
        for (const Point& point : editor.controlPoints())
            p.push_back(point.position);
        return p;
    }
    // Drags move by single-precision steps.
    void expectPositions(const std::vector<double>& expected) const
    {
        const std::vector<double> actual = positions();
        // A wrong size leaves this helper before the loop can index past the shorter list; the
        // calling test still carries on.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
    }
    static QPoint onBar(double t) { return {int(8 + 200 * t), 30}; }
    static QPoint onHandle(double t) { return {int(8 + 200 * t), 55}; }
    static QPoint aboveBar(double t) { return {int(8 + 200 * t), 8}; }
    QColor pixel(QPoint at)
    {
        editor.repaint();
        return editor.grab().toImage().pixelColor(at);
    }
    // There is one move between press and release, so the editor sees the whole distance as a
    // single step, however many neighbours lie between.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(&editor, Qt::LeftButton, {}, from);
        QTest::mouseMove(&editor, to);
        QTest::mouseRelease(&editor, Qt::LeftButton, {}, to);
        editor.repaint();
    }

    // Declared before the spies, which connect to it as they are constructed.
    GradientEditor editor;
    QSignalSpy changed{&editor, &GradientEditor::controlPointChanged};
    QSignalSpy added{&editor, &GradientEditor::controlPointAdded};
    QSignalSpy removed{&editor, &GradientEditor::controlPointRemoved};
    QSignalSpy selection{&editor, &GradientEditor::selectionChanged};
    QSignalSpy play{&editor, &GradientEditor::playPositionChanged};
};

TEST_F(GradientEditorTest, aNewEditorPaintsAGrayBarWithThePlayHeadAtTheLeftAndNoHandles)
{
    EXPECT_EQ(editor.minimumHeight(), 64);
    EXPECT_EQ(pixel({100, 30}), QColor(Qt::gray));
    // The last pixel inside the bar: x is 8 + 200 - 1 and y is 45 - 1.
    EXPECT_EQ(pixel({207, 44}), QColor(Qt::gray));
    EXPECT_EQ(pixel({8, 6}), QColor(Qt::white)); // inside the play head's triangle
    EXPECT_EQ(pixel({108, 5}), editor.palette().color(QPalette::Window));
    EXPECT_EQ(pixel({108, 58}), editor.palette().color(QPalette::Window));
    EXPECT_THROW(editor.controlPoint(0), std::out_of_range);
}

TEST_F(GradientEditorTest, aClickOnTheBarAddsASelectedPointInOrder)
{
    // True in the second field makes a point fixed: a right click does not remove it and a drag
    // does not move it.
    setPoints({{0, true}, {0.5}, {1, true}});
    QTest::mouseClick(&editor, Qt::LeftButton, {}, onBar(0.25));
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.25, 0.5, 1}));
    EXPECT_TRUE(editor.controlPoint(1).userAdded);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toInt(), 1);
    ASSERT_EQ(play.count(), 1);
    EXPECT_EQ(play.at(0).at(0).toDouble(), 0.25);
    ASSERT_EQ(selection.count(), 1);
    EXPECT_EQ(selection.at(0).at(0).toInt(), 1);
    EXPECT_EQ(editor.selectedIndex(), 1);
    // Samples x 53, y 60, off the middle of the handle, where a selected handle is blue and
    // another one white.
    EXPECT_EQ(pixel(onHandle(0.25) + QPoint(-5, 5)), QColor("#0A89EA"));
    EXPECT_EQ(pixel(onHandle(0.5) + QPoint(-5, 5)), QColor(Qt::white));

    // The extreme left of the bar gives 0.001, never 0.
    QTest::mouseClick(&editor, Qt::LeftButton, {}, onBar(0));
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.001, 0.25, 0.5, 1}));
    // A point never goes behind the last one.
    QTest::mouseClick(&editor, Qt::LeftButton, {}, {215, 30});
    // (215 - 8) / 200 is 1.035, which is limited to 0.999, so the new point goes in at index 4,
    // ahead of the last.
    EXPECT_EQ(positions().back(), 1.0);
    EXPECT_EQ(positions().at(4), 0.999);
}

TEST_F(GradientEditorTest, anEmptyListTakesTheClickedPositionAsItsFirstPoint)
{
    QTest::mouseClick(&editor, Qt::LeftButton, {}, onBar(0.3));
    EXPECT_EQ(positions(), std::vector<double>{0.3});
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toInt(), 0);
    EXPECT_EQ(editor.selectedIndex(), 0);
}

TEST_F(GradientEditorTest, theRightButtonRemovesFreePointsAndSelectsFixedOnes)
{
    setPoints({{0, true}, {0.5}, {1, true}});
    QTest::mouseClick(&editor, Qt::RightButton, {}, onHandle(0));
    EXPECT_EQ(editor.selectedIndex(), 0);
    EXPECT_EQ(positions().size(), 3u);

    QTest::mouseClick(&editor, Qt::RightButton, {}, onHandle(0.5));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(positions(), (std::vector<double>{0, 1}));
    // The fixed point selected a moment ago has lost its selection too.
    EXPECT_EQ(editor.selectedIndex(), -1);

    // A right click beside every handle does nothing.
    clearSpies();
    QTest::mouseClick(&editor, Qt::RightButton, {}, onBar(0.4));
    EXPECT_EQ(positions().size(), 2u);
    EXPECT_EQ(added.count() + selection.count() + play.count(), 0);
}

TEST_F(GradientEditorTest, overlappingHandlesGoToTheNearestCentreThenTheLowerIndex)
{
    setPoints({{0, true}, {0.5}, {0.52}, {1, true}});
    // Centres at x 108 and 112.
    QTest::mouseClick(&editor, Qt::LeftButton, {}, {109, 55});
    // x 109 is 1 pixel from the first centre and 3 from the second, and x 111 is the reverse. x
    // 110 is 2 from both, so the lower index wins.
    EXPECT_EQ(editor.selectedIndex(), 1);
    QTest::mouseClick(&editor, Qt::LeftButton, {}, {111, 55});
    EXPECT_EQ(editor.selectedIndex(), 2);
    QTest::mouseClick(&editor, Qt::LeftButton, {}, {110, 55});
    EXPECT_EQ(editor.selectedIndex(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(GradientEditorTest, draggingPastANeighbourSwapsByOnePlaceOnly)
{
    setPoints({{0, true}, {0.5}, {0.7}, {1, true}});
    drag(onHandle(0.5), onHandle(0.75));
    expectPositions({0, 0.7, 0.75, 1});
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the old index, then the new one: 0.5 passed 0.7 and took its place.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(editor.selectedIndex(), 2);

    setPoints({{0, true}, {0.5}, {0.7}, {0.8}, {1, true}});
    drag(onHandle(0.5), onHandle(0.85));
    // The drag passes both 0.7 and 0.8 but changes places with 0.7 alone, so the list is not in
    // ascending order afterwards.
    expectPositions({0, 0.7, 0.85, 0.8, 1});
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(GradientEditorTest, neitherEndPointTakesPartInASwap)
{
    // A free first point dragged past its neighbour stays first.
    setPoints({{0.1}, {0.3}, {0.6}, {1, true}});
    drag(onHandle(0.1), onHandle(0.45));
    expectPositions({0.45, 0.3, 0.6, 1});
    ASSERT_EQ(changed.count(), 1);
    // The point is now beyond 0.3, yet its new index is still 0.
    EXPECT_EQ(changed.at(0).at(1).toInt(), 0);

    // Dragged onto the far right a point stops at 0.999; the last keeps its place.
    setPoints({{0, true}, {0.5}, {0.7}, {1, true}});
    drag(onHandle(0.7), {215, 55});
    // The drag adds (215 - 148) / 200 = 0.335 to 0.7, and the sum of 1.035 is limited to 0.999.
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.5, 0.999, 1}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 2);
}

TEST_F(GradientEditorTest, aClickWithoutMovingOnlySelects)
{
    setPoints({{0, true}, {0.5}, {1, true}});
    QTest::mouseClick(&editor, Qt::LeftButton, {}, onHandle(0.5));
    EXPECT_EQ(editor.selectedIndex(), 1);
    // Pressing a handle also takes the play head to its point.
    EXPECT_EQ(editor.playPosition(), 0.5);
    EXPECT_EQ(changed.count(), 0);

    // Fixed points do not follow a drag.
    drag(onHandle(1), onHandle(0.8));
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.5, 1}));
}

TEST_F(GradientEditorTest, thePlayHeadFollowsAClickAndDragAboveTheBarWithinLimits)
{
    setPoints({{0, true}, {0.5}, {1, true}});
    QTest::mousePress(&editor, Qt::LeftButton, {}, aboveBar(0.4));
    // The press alone moves the play head; the moves after it add their distance to where it
    // stands.
    EXPECT_EQ(editor.playPosition(), 0.4);
    EXPECT_EQ(editor.selectedIndex(), -1);
    QTest::mouseMove(&editor, aboveBar(0.5));
    EXPECT_NEAR(editor.playPosition(), 0.5, 1e-6);
    EXPECT_EQ(editor.selectedIndex(), -1); // float steps do not land exactly on the point
    QTest::mouseMove(&editor, {0, 8});
    // 108 pixels to the left is -0.54, and 0.5 - 0.54 stops at 0.
    EXPECT_EQ(editor.playPosition(), 0.0);
    QTest::mouseMove(&editor, {215, 8});
    EXPECT_EQ(editor.playPosition(), 1.0);
    QTest::mouseMove(&editor, {-40, 8}); // outside the widget: ignored
    EXPECT_EQ(editor.playPosition(), 1.0);
    QTest::mouseMove(&editor, {100, 8}); // measured from the position outside
    // From x -40 to x 100 is +0.7, which stays at the limit of 1. Measured from x 215 the head
    // would have gone back to 0.425.
    EXPECT_EQ(editor.playPosition(), 1.0);
    QTest::mouseMove(&editor, {0, 8});
    // 100 pixels to the left takes 0.5 off the limited value 1, not off the unlimited 1.7.
    EXPECT_NEAR(editor.playPosition(), 0.5, 1e-6);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, {0, 8});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.5, 1}));

    // The play head marks the point it lands on exactly.
    editor.setPlayPosition(0.5);
    EXPECT_EQ(editor.selectedIndex(), 1);
}

TEST_F(GradientEditorTest, colourStopsPaintTheBarFromTheirPositionOn)
{
    editor.setColourStops({{0.25, QColor(Qt::red)}, {0.5, QColor(Qt::blue)}});
    // 0.1 lies before the first stop and shows the bar's own colour. The name "green" means
    // #008000 here, darker than Qt::green.
    EXPECT_EQ(pixel(onBar(0.1)), QColor("green"));
    // Between the stops at 0.25 and 0.5 the colour is pure red: neighbouring stops do not blend.
    EXPECT_EQ(pixel(onBar(0.3)), QColor(Qt::red));
    EXPECT_EQ(pixel(onBar(0.9)), QColor(Qt::blue));
}

TEST_F(GradientEditorTest, programmaticChangesFollowTheSameRules)
{
    setPoints({{0, true}, {0.2}, {0.4}, {1, true}});
    editor.setControlPointPosition(1, 0.6);
    // 0.2 moves to 0.6 past 0.4 and swaps with it, as in a drag, and the play head and selection
    // go along.
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.4, 0.6, 1}));
    EXPECT_EQ(editor.playPosition(), 0.6);
    EXPECT_EQ(editor.selectedIndex(), 2);

    editor.setControlPoints(editor.controlPoints()); // its own list: nothing happens
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.4, 0.6, 1}));
    editor.removeControlPoint(1);
    EXPECT_EQ(positions(), (std::vector<double>{0, 0.6, 1}));
    // The move, the list set again and the removal together report a single selection change.
    EXPECT_EQ(selection.count(), 1);
}

} // namespace
} // namespace tamsor
