#include "widgets/editable_label.h"

#include "widgets/shrinking_line_edit.h"

#include "icons/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace tamsor {

namespace {

// A one-line label that asks for its whole text but, given less room, shows it elided in the
// middle, where names of one family differ least at their ends (panda_joint1, panda_joint7).
class MiddleElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("m\u2026")) + contentsMargins().left()
                    + contentsMargins().right(),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()), foregroundRole());
    }
};

} // namespace

EditableLabel::EditableLabel(QWidget* parent)
    : QWidget(parent), button(new QToolButton(this)), label(new MiddleElidedLabel(this)),
      editor(new ShrinkingLineEdit(this)), pages(new QStackedLayout(this))
{
    auto* viewPage = new QWidget(this);
    row = new QHBoxLayout(viewPage);
    row->setContentsMargins(0, 0, 0, 0);
    // The button's own margins keep it apart from the text.
    row->setSpacing(0);
    row->addWidget(label);
    row->addWidget(button);
    pages->addWidget(viewPage);
    pages->addWidget(editor);
    // The text names the button for keyboard and screen-reader users; the icon keeps it small.
    button->setText(tr("Edit"));
    button->setToolTip(tr("Edit"));
    button->setIcon(icon(Icon::PageEdit));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Editing takes the width the label had; a line edit's own minimum would widen the row.
    editor->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("mmmm")));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->installEventFilter(this);
    editor->installEventFilter(this);

    connect(editor, &QLineEdit::textChanged, this, &EditableLabel::setText);
    connect(button, &QToolButton::pressed, this, &EditableLabel::startEditing);
}

EditableLabel::~EditableLabel() = default;

void EditableLabel::setText(const QString& text)
{
    if (text != whole)
        shown.clear();
    whole = text;
    showText();
    emit textChanged(text);
}

QString EditableLabel::text() const
{
    return whole;
}

void EditableLabel::setShownText(const QString& text)
{
    if (text == shown)
        return;
    shown = text;
    showText();
}

QString EditableLabel::visibleText() const
{
    return label->fontMetrics().elidedText(label->text(), Qt::ElideMiddle, label->contentsRect().width());
}

void EditableLabel::setTextRoom(int characters)
{
    if (characters == room)
        return;
    room = characters;
    updateGeometry();
}

void EditableLabel::showText()
{
    label->setText(shown.isEmpty() ? whole : shown);
    // The minimum follows the shown text.
    if (room > 0)
        updateGeometry();
}

void EditableLabel::startEditing()
{
    editing = true;
    pages->setCurrentIndex(1);
    editor->setText(whole);
    editor->setFocus();
    editor->selectAll();
}

void EditableLabel::finishEditing()
{
    editing = false;
    pages->setCurrentIndex(0);
    emit editingFinished(whole);
}

int EditableLabel::sideBySideWidth() const
{
    return label->sizeHint().width() + row->spacing() + button->sizeHint().width();
}

QSize EditableLabel::sizeHint() const
{
    const QSize laidOut = QWidget::sizeHint();
    return {std::max(laidOut.width(), sideBySideWidth()), laidOut.height()};
}

QSize EditableLabel::minimumSizeHint() const
{
    // The button always stands beside the text, in every row alike and never over a letter: the
    // text gives up width (elided) before the button does, down to a few letters, or to its own
    // width within its room.
    const QFontMetrics metrics = label->fontMetrics();
    int text = std::max(label->minimumSizeHint().width(), 6 * metrics.averageCharWidth());
    if (room > 0) {
        const QMargins margins = label->contentsMargins();
        const int whole = metrics.horizontalAdvance(label->text()) + margins.left() + margins.right();
        text = std::max(text, std::min(whole, room * metrics.averageCharWidth()));
    }
    const int width = std::max(text + row->spacing() + button->sizeHint().width(), editor->minimumWidth());
    return {width, QWidget::minimumSizeHint().height()};
}

bool EditableLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
                finishEditing();
        } else if (event->type() == QEvent::FocusOut && editing) {
            // Switching pages after a key ended editing takes the editor's focus too; that is no second finish.
            finishEditing();
        }
    } else if (watched == label && event->type() == QEvent::MouseButtonDblClick) {
        startEditing();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tamsor

#include "moc_editable_label.cpp"
