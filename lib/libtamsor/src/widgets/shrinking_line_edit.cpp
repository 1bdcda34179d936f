/*
 * Caps the width hint of a line edit at the width of its text, so empty text asks for no width at
 * all.
 */
#include "widgets/shrinking_line_edit.h"

#include <algorithm>

namespace tamsor {

ShrinkingLineEdit::ShrinkingLineEdit(QWidget* parent) : QLineEdit(parent) {}

ShrinkingLineEdit::~ShrinkingLineEdit() = default;

QSize ShrinkingLineEdit::sizeHint() const
{
    QSize hint = QLineEdit::sizeHint();
    hint.setWidth(std::min(hint.width(), fontMetrics().boundingRect(text()).width()));
    return hint;
}

} // namespace tamsor

#include "moc_shrinking_line_edit.cpp"
