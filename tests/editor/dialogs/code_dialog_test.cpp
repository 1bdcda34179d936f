/*
 * Checks the URDF source view and the colouring of its text. The highlighter test runs on a bare
 * document and asks lookAt which format covers a given character; the dialog test checks label,
 * text and lifetime. Dialogs are created with new and belong to their parent window.
 */
#include "dialogs/code_dialog.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/world.h"

#include "editor/cell/tree_builders.h"
#include "support/qt_application.h"

#include <QLabel>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

// The colour and weight the highlighter gave to the character at position in the line.
struct Look
{
    QColor colour;
    int weight;
};

// Searches the formats laid over the block for one that covers the position; the end of a range is
// exclusive. A character without a format gives an invalid colour and weight 0.
Look lookAt(const QTextBlock& block, int position)
{
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (position >= range.start && position < range.start + range.length)
            return {range.format.foreground().color(), range.format.fontWeight()};
    }
    return {QColor(), 0};
}

TEST(UrdfHighlighterTest, colourElementsAttributesAndValuesButNotTheQuotes)
{
    rw::test::qtApplication();
    QTextDocument document;
    document.setPlainText(QStringLiteral("<origin xyz=\"1 2 3\" rpy=\"0 0 0\"/>\n</link>"));
    UrdfHighlighter highlighter(&document);
    // Colours the text at once; otherwise the highlighter would wait for the event loop, which
    // does not run here.
    highlighter.rehighlight();
    const QTextBlock origin = document.firstBlock();
    const QString text = origin.text();
    struct Case
    {
        int position;
        QColor colour;
        int weight;
    };
    const int xyz = static_cast<int>(text.indexOf(QLatin1String("xyz")));
    const int firstQuote = static_cast<int>(text.indexOf(QLatin1Char('"')));
    // "0 0 0" is five characters long, so +4 below is its last digit and +5 the closing quote,
    // which has to stay uncoloured.
    const int rpyValue = static_cast<int>(text.indexOf(QLatin1String("0 0 0")));
    // Weight 700 is bold and 400 is normal; 0 stands for no format at all.
    for (const Case& c :
         {Case{1, QColor(Qt::darkBlue), 700}, Case{xyz, QColor(Qt::darkRed), 700},
          Case{firstQuote + 1, QColor(Qt::darkCyan), 400}, Case{rpyValue + 4, QColor(Qt::darkCyan), 400},
          Case{firstQuote, QColor(), 0}, Case{rpyValue + 5, QColor(), 0}}) {
        SCOPED_TRACE(c.position);
        const Look look = lookAt(origin, c.position);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.weight, c.weight);
    }
    const QTextBlock closing = origin.next();
    EXPECT_EQ(lookAt(closing, 1).colour, QColor(Qt::darkBlue)) << "the slash of a closing tag is coloured";
    EXPECT_EQ(lookAt(closing, 2).colour, QColor(Qt::darkBlue));
}

TEST(CodeDialogTest, showsTheElementsUrdfUnderABoldLabel)
{
    rw::test::qtApplication();
    urdf::World world("cell");
    auto* link = urdf::testing::add<urdf::Link>(&world, "base_link");
    auto window = std::make_unique<QWidget>();
    // No unique_ptr here: the parent window deletes the dialog.
    auto* dialog = new CodeDialog(link, window.get());
    EXPECT_EQ(dialog->labelText(), "<b>URDF Source: </b>base_link");
    EXPECT_EQ(dialog->windowTitle(), "Source Code");
    EXPECT_TRUE(dialog->contents()->isReadOnly());
    EXPECT_TRUE(dialog->contents()->toPlainText().contains(QLatin1String("<link name=\"base_link\"")))
        << dialog->contents()->toPlainText().toStdString();
    EXPECT_EQ(dialog->contents()->font().pointSize(), 10);
    // Several can be open; they go with their window.
    auto* second = new CodeDialog(link, window.get());
    // A QPointer turns null when its object is deleted, which separates a hidden dialog from a
    // destroyed one.
    QPointer<CodeDialog> first(dialog);
    QPointer<CodeDialog> other(second);
    dialog->show();
    second->show();
    EXPECT_TRUE(first->isVisible() && other->isVisible());
    first->close();
    EXPECT_FALSE(first.isNull()) << "closing only hides it";
    // Deleting the window deletes both children, the closed one as well as the one still showing.
    window.reset();
    EXPECT_TRUE(first.isNull() && other.isNull()) << "they go with their window";
}

} // namespace
} // namespace editor::testing
