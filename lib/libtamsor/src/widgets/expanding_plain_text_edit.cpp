/*
 * Sets only the maximum height, after each text change, so a layout may still give the editor
 * less.
 */
#include "widgets/expanding_plain_text_edit.h"

#include <algorithm>

namespace tamsor {

ExpandingPlainTextEdit::ExpandingPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, &ExpandingPlainTextEdit::updateMaxHeight);
}

ExpandingPlainTextEdit::ExpandingPlainTextEdit(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, &ExpandingPlainTextEdit::updateMaxHeight);
}

ExpandingPlainTextEdit::~ExpandingPlainTextEdit() = default;

void ExpandingPlainTextEdit::updateMaxHeight()
{
    // At a font height of 16, 3 lines give 3 * 16 + 8 = 56 and 12 lines stop at 168.
    const int shown = std::min(document()->lineCount(), maximumLineCount);
    setMaximumHeight(shown * fontMetrics().height() + 8);
}

} // namespace tamsor

#include "moc_expanding_plain_text_edit.cpp"
