/*
 * Lets typed text search a combo box and settles the box on an item when editing ends. Typed text
 * is handed to the completer, whose match count picks the background. The handler for the end of
 * editing takes its completion from that same completer, so it relies on the prefix set while
 * typing.
 */
#include "widgets/searchable_combo_box.h"

#include <QCompleter>
#include <QLineEdit>

namespace tamsor {

namespace {

const QString noMatchStyle = QStringLiteral("QComboBox { background-color: rgba(255, 0, 0, 50); }");
const QString normalStyle = QStringLiteral("QComboBox { background-color: palette(base); }");

} // namespace

SearchableComboBox::SearchableComboBox(QWidget* parent) : QComboBox(parent)
{
    // Comes first: making the box editable creates the line edit and the completer used below.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    completer()->setCompletionMode(QCompleter::PopupCompletion);
    setMinimumContentsLength(16);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Typed text only: an item chosen by the program never turns the box red.
    connect(lineEdit(), &QLineEdit::textEdited, this, &SearchableComboBox::onCurrentTextChanged);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &SearchableComboBox::onEditingFinished);
}

SearchableComboBox::~SearchableComboBox() = default;

void SearchableComboBox::setClearButtonEnabled(bool enabled)
{
    lineEdit()->setClearButtonEnabled(enabled);
}

void SearchableComboBox::onCurrentTextChanged(const QString& text)
{
    QCompleter* searcher = completer();
    if (!searcher)
        return;
    // The completer may not have seen this keystroke yet.
    searcher->setCompletionPrefix(text);
    setStyleSheet(!text.isEmpty() && searcher->completionCount() <= 0 ? noMatchStyle : normalStyle);
}

void SearchableComboBox::onEditingFinished()
{
    const QString text = lineEdit()->text();
    QCompleter* searcher = completer();
    constexpr auto exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    // The completer ignores case by default, this test does not: with an item "Steel", typed
    // "steel" goes on to the completion, which puts "Steel" in the box.
    if (!text.isEmpty() && findText(text, exact) >= 0) {
        // Already an item.
    } else if (searcher && searcher->completionCount() > 0) {
        setCurrentIndex(findText(searcher->currentCompletion(), exact));
    } else {
        // Nothing matches, so the current item's text comes back; without a current item (-1) that
        // text is empty.
        const int current = currentIndex();
        setCurrentIndex(current);
        setEditText(itemText(current));
    }
    setStyleSheet(normalStyle);
}

} // namespace tamsor

#include "moc_searchable_combo_box.cpp"
