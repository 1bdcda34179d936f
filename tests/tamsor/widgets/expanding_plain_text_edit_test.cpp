/*
 * Checks how the text box derives its maximum height from its content: one font height per line
 * plus 8, capped at ten lines, beyond which it scrolls. The limit is set when the text changes,
 * not by the constructor.
 */
#include "widgets/expanding_plain_text_edit.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

QString lines(int count)
{
    QStringList text;
    for (int i = 1; i <= count; ++i)
        text.append(QStringLiteral("line %1").arg(i));
    return text.join(QLatin1Char('\n'));
}

TEST(ExpandingPlainTextEditTest, growsToTenLinesAndScrollsBeyond)
{
    rw::test::qtApplication();
    ExpandingPlainTextEdit edit;
    ASSERT_TRUE(test::showActive(edit));
    const int h = edit.fontMetrics().height();
    edit.setPlainText(lines(3));
    EXPECT_EQ(edit.maximumHeight(), 3 * h + 8);
    edit.setPlainText(lines(25));
    EXPECT_EQ(edit.maximumHeight(), 10 * h + 8);
    // The maximum is only a limit, so the widget is resized to it and events are processed before
    // the scroll range is read.
    edit.resize(edit.width(), edit.maximumHeight());
    QApplication::processEvents();
    EXPECT_GT(edit.verticalScrollBar()->maximum(), 0);
}

TEST(ExpandingPlainTextEditTest, initialTextTakesEffectAtTheFirstChange)
{
    rw::test::qtApplication();
    ExpandingPlainTextEdit edit(lines(2));
    EXPECT_EQ(edit.maximumHeight(), QWIDGETSIZE_MAX);
    edit.appendPlainText(QStringLiteral("third"));
    EXPECT_EQ(edit.maximumHeight(), 3 * edit.fontMetrics().height() + 8);
}

} // namespace
} // namespace tamsor
