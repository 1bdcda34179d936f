#include "widgets/finished_values.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

namespace tamsor {

namespace {

const char restorerName[] = "typedValueRestorer";

// What a field held before the user began to type into it, and Escape that brings it back.
class TypedValueRestorer : public QObject
{
public:
    // field is a spin box or a line edit.
    explicit TypedValueRestorer(QWidget* field)
        : QObject(field), field_(field), box_(qobject_cast<QAbstractSpinBox*>(field)),
          edit_(box_ ? box_->findChild<QLineEdit*>() : qobject_cast<QLineEdit*>(field))
    {
        setObjectName(QString::fromLatin1(restorerName));
        field->installEventFilter(this);
        remember();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != field_)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!typing())
                remember();
            break;
        case QEvent::ShortcutOverride:
            // A shortcut on Escape elsewhere in the window must not take the key from the field.
            if (isEscape(event) && typing()) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (isEscape(event) && typing()) {
                restore();
                return true;
            }
            // The first key of a typing: what the field held before it is what comes back.
            if (!typing())
                remember();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool isEscape(const QEvent* event)
    {
        const auto* key = static_cast<const QKeyEvent*>(event);
        return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    }

    // Text the user has changed and the field has not written over since, or, for a box, text that
    // is not the one of its value (a box rewrites a typed text at times, around its special value).
    bool typing() const
    {
        if (!edit_)
            return false;
        if (edit_->isModified())
            return true;
        const auto* real = qobject_cast<QDoubleSpinBox*>(box_);
        return real && real->text() != shownText(real, real->value());
    }

    void remember()
    {
        if (const auto* real = qobject_cast<QDoubleSpinBox*>(box_))
            value_ = real->value();
        else if (const auto* whole = qobject_cast<QSpinBox*>(box_))
            value_ = whole->value();
        else if (!box_ && edit_)
            text_ = edit_->text();
    }

    // The text comes back as typing would bring it, so that whoever follows the field's text (a
    // mark of the value being typed) sees it, and a box that reports every keystroke reports the
    // value: a box writes its own text without a word.
    void restore()
    {
        if (auto* real = qobject_cast<QDoubleSpinBox*>(box_)) {
            edit_->setText(shownText(real, value_));
            real->setValue(value_);
            real->selectAll();
        } else if (auto* whole = qobject_cast<QSpinBox*>(box_)) {
            whole->setValue(static_cast<int>(value_));
            whole->selectAll();
        } else {
            edit_->setText(text_);
            edit_->selectAll();
        }
        edit_->setModified(false);
    }

    // What the box shows for the value.
    static QString shownText(const QDoubleSpinBox* box, double value)
    {
        if (value == box->minimum() && !box->specialValueText().isEmpty())
            return box->specialValueText();
        return box->prefix() + box->textFromValue(value) + box->suffix();
    }

    QWidget* field_;
    QAbstractSpinBox* box_;
    QLineEdit* edit_;
    double value_ = 0.0;
    QString text_;
};

void restoreOnEscape(QWidget* field)
{
    if (!field->findChild<QObject*>(QString::fromLatin1(restorerName), Qt::FindDirectChildrenOnly))
        new TypedValueRestorer(field);
}

} // namespace

void reportFinishedValues(QWidget* root)
{
    if (!root)
        return;
    const auto finishing = [](QAbstractSpinBox* box) {
        box->setKeyboardTracking(false);
        restoreOnEscape(box);
    };
    if (auto* box = qobject_cast<QAbstractSpinBox*>(root))
        finishing(box);
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>())
        finishing(box);
}

void restoreTypedValuesOnEscape(QWidget* root)
{
    if (!root)
        return;
    if (auto* box = qobject_cast<QAbstractSpinBox*>(root))
        restoreOnEscape(box);
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>())
        restoreOnEscape(box);
}

void restoreTypedTextOnEscape(QLineEdit* field)
{
    if (field)
        restoreOnEscape(field);
}

} // namespace tamsor
