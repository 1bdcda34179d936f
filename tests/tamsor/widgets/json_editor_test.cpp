#include "widgets/json_editor.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

enum Colour
{
    Plain,
    Red,
    Green,
    Blue
};

class JsonEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }

    // The colour of each character of the first line, as one letter per
    // character: "." plain, "r" number, "g" string value, "b" key.
    static std::string colours(JsonEditor& editor, const QString& line, bool dark)
    {
        editor.setPlainText(line);
        const QTextBlock block = editor.document()->firstBlock();
        std::string result(size_t(line.size()), '.');
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            const QColor colour = range.format.foreground().color();
            char letter = '?';
            for (const auto& [base, name] : {std::pair{Qt::red, 'r'}, {Qt::green, 'g'}, {Qt::blue, 'b'}}) {
                if (colour == (dark ? QColor(base).lighter(150) : QColor(base).darker(200)))
                    letter = name;
            }
            for (int i = range.start; i < range.start + range.length; ++i)
                result[size_t(i)] = letter;
        }
        return result;
    }
};

TEST_F(JsonEditorTest, coloursKeysValuesAndNumbersInLightAndDarkSchemes)
{
    const std::pair<const char*, const char*> cases[] = {
        // A key and its colon blue, then the colon, spaces and string value green.
        {R"("name": "abc",)", R"(bbbbbbggggggg.)"},
        // Digits inside a key stay blue; the number is red.
        {R"("a1": 5,)", R"(bbbbb.r.)"},
        // First element after the colon, later elements with their comma, the last before "]".
        {R"("k": ["x", "y"])", R"(bbbgggggggggggg)"},
        // Digits inside a string value end up green.
        {R"("date": "2024-01-02")", R"(bbbbbbgggggggggggggg)"},
        {R"(  -1.5e3,)", R"(..rrrr.r.)"},
    };
    for (const bool dark : {false, true}) {
        std::optional<tamsor::test::DarkPalette> palette;
        if (dark)
            palette.emplace();
        JsonEditor editor;
        for (const auto& [line, expected] : cases)
            EXPECT_EQ(colours(editor, QString::fromUtf8(line), dark), expected) << line << (dark ? " dark" : " light");
    }
}

TEST_F(JsonEditorTest, keepsTheColoursOfTheSchemeItWasCreatedIn)
{
    JsonEditor editor;
    tamsor::test::DarkPalette dark;
    EXPECT_EQ(colours(editor, QStringLiteral(R"("a": 1)"), false), "bbbb.r");
}

TEST_F(JsonEditorTest, usesAFixedWidthFontWithTabsOfFourSpaces)
{
    JsonEditor editor;
    EXPECT_TRUE(editor.font().fixedPitch());
    EXPECT_EQ(editor.font().styleHint(), QFont::Monospace);
    EXPECT_EQ(editor.font().pointSize(), 10);
    // Whatever family fontconfig substitutes for Courier is fixed-width.
    EXPECT_TRUE(QFontInfo(editor.font()).fixedPitch()) << QFontInfo(editor.font()).family().toStdString();
    const QFontMetricsF metrics(editor.font());
    EXPECT_DOUBLE_EQ(editor.tabStopDistance(), 4 * metrics.horizontalAdvance(QLatin1Char(' ')));
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
}

} // namespace
