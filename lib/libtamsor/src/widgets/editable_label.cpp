#include "widgets/editable_label.h"

#include "widgets/shrinking_line_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>

namespace tamsor {

EditableLabel::EditableLabel(QWidget* parent)
    : QWidget(parent), button(new QToolButton(this)), label(new QLabel(this)), editor(new ShrinkingLineEdit(this)),
      pages(new QStackedLayout(this))
{
    auto* viewPage = new QWidget(this);
    auto* row = new QHBoxLayout(viewPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(button);
    pages->addWidget(viewPage);
    pages->addWidget(editor);
    button->setText(tr("Edit"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->installEventFilter(this);
    editor->installEventFilter(this);

    connect(editor, &QLineEdit::textChanged, this, &EditableLabel::setText);
    connect(button, &QToolButton::pressed, this, &EditableLabel::startEditing);
}

EditableLabel::~EditableLabel() = default;

void EditableLabel::setText(const QString& text)
{
    label->setText(text);
    emit textChanged(text);
}

QString EditableLabel::text() const
{
    return label->text();
}

void EditableLabel::startEditing()
{
    editing = true;
    pages->setCurrentIndex(1);
    editor->setText(label->text());
    editor->setFocus();
    editor->selectAll();
}

void EditableLabel::finishEditing()
{
    editing = false;
    label->setText(label->text());
    pages->setCurrentIndex(0);
    emit editingFinished(label->text());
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
