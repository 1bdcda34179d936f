/*
 * Narrows completion to one word: splitPath() gives QCompleter the part to match, and
 * pathFromIndex() returns the line's full text with the chosen word put in. Both find the word
 * from the cursor, so pathFromIndex() remembers where it was until a completion is activated or
 * the cursor moves from elsewhere.
 */
#include "widgets/expression_completer.h"

#include <QLineEdit>

#include <algorithm>

namespace tamsor {

ExpressionCompleter::ExpressionCompleter(const QStringList& completions, QLineEdit* parent)
    : QCompleter(completions, parent)
{
    connect(this, qOverload<const QString&>(&QCompleter::activated), this, &ExpressionCompleter::onActivated);
    connect(parent, &QLineEdit::cursorPositionChanged, this, &ExpressionCompleter::onCursorPositionChanged);
}

ExpressionCompleter::~ExpressionCompleter() = default;

QLineEdit* ExpressionCompleter::lineEdit() const
{
    return static_cast<QLineEdit*>(parent());
}

QStringList ExpressionCompleter::splitPath(const QString& path) const
{
    const int c = std::min<int>(lineEdit()->cursorPosition(), int(path.size()));
    // lastIndexOf() gives -1 without a space, so the word starts at 0; "a + si" with the cursor at
    // 6 gives "si".
    const int s = int(path.left(c).lastIndexOf(separator)) + 1;
    return {path.mid(s, c - s).trimmed()};
}

QString ExpressionCompleter::pathFromIndex(const QModelIndex& index) const
{
    const QString completion = index.data(Qt::EditRole).toString();
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    if (rememberedCursor < 0)
        rememberedCursor = edit->cursorPosition();
    else
        edit->setCursorPosition(rememberedCursor);

    const int c = std::min<int>(edit->cursorPosition(), int(text.size()));
    int s = int(text.left(c).lastIndexOf(separator)) + 1;
    while (s < text.size() && text.at(s).isSpace())
        ++s;
    // Letters after the cursor are replaced too: "siXX + b" with the cursor at 2 and completion
    // "sin" becomes "sin + b".
    qsizetype e = text.indexOf(separator, c);
    if (e < 0)
        e = text.size();
    return text.left(s) + completion + text.mid(e);
}

void ExpressionCompleter::onActivated(const QString&)
{
    rememberedCursor = -1;
}

void ExpressionCompleter::onCursorPositionChanged(int oldPos, int)
{
    if (oldPos != rememberedCursor)
        rememberedCursor = -1;
}

} // namespace tamsor

#include "moc_expression_completer.cpp"
