/*
 * Validates every non-empty text on textChanged by compiling and running it, then shows the result
 * as an icon and reports it by signal. QLineEdit's modified flag tells typing from setText(): text
 * from the program is reported as finished at once, while typed text waits for finishTyping().
 */
#include "widgets/expression_editor.h"

#include "widgets/expression_completer.h"

#include "rm/expression/expression_evaluator.h"
#include "icons/icons.h"

#include <QAction>

#include <exception>

namespace tamsor {

ExpressionEditor::ExpressionEditor(QWidget* parent) : QLineEdit(parent), status(new QAction(this))
{
    addAction(status, QLineEdit::TrailingPosition);
    connect(this, &QLineEdit::textChanged, this, &ExpressionEditor::validate);
    connect(this, &QLineEdit::editingFinished, this, &ExpressionEditor::finishTyping);

    QStringList words;
    for (const std::string& symbol : rm::ExpressionEvaluator::reservedSymbols())
        words.append(QString::fromStdString(symbol));
    auto* completer = new ExpressionCompleter(words, this);
    completer->setFilterMode(Qt::MatchStartsWith);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(completer);
}

ExpressionEditor::~ExpressionEditor() = default;

void ExpressionEditor::setNames(const std::vector<std::string>& names)
{
    if (names != names_)
        names_ = names;
    validate(text());
}

void ExpressionEditor::validate(const QString& text)
{
    if (text.isEmpty())
        return;
    // A slot must not let an exception out into the event loop: whatever stops
    // the evaluator is shown like a compile error.
    try {
        check(text.toStdString(), names_);
    } catch (const rm::ExpressionError& e) {
        reject(QString::fromStdString(e.what()));
        return;
    } catch (const std::exception& e) {
        reject(QString::fromStdString(e.what()));
        return;
    }
    valid = true;
    status->setIcon(icon(Icon::Tick));
    status->setToolTip(tr("Expression is Valid"));
    emit expressionChanged(text);
    // Typed text is a value on its way until the user finishes it.
    if (!isModified())
        emit expressionFinished(text);
}

void ExpressionEditor::finishTyping()
{
    if (!isModified())
        return;
    // editingFinished can come twice, for Return and then for leaving the field; clearing the flag
    // lets the text be reported once.
    setModified(false);
    // valid may still be true from the text before the field was emptied.
    if (valid && !text().isEmpty())
        emit expressionFinished(text());
}

void ExpressionEditor::check(const std::string& text, const std::vector<std::string>& names) const
{
    const rm::ExpressionEvaluator evaluator(text, names);
    // The result is dropped; what counts is whether compiling or running throws.
    evaluator.evaluate({});
}

void ExpressionEditor::reject(const QString& message)
{
    // State is set before the signal, so a slot can already read isValid() and lastError().
    error_ = message;
    valid = false;
    status->setIcon(icon(Icon::Cross));
    status->setToolTip(message);
    emit error(message);
}

} // namespace tamsor

#include "moc_expression_editor.cpp"
