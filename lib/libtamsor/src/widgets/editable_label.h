#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace tamsor {

class ShrinkingLineEdit;

// A text with an "Edit" button that turns into a line edit for changing it.
// The label follows every keystroke; Escape, Return, Enter and leaving the
// field all end editing and keep what was typed. The button stands beside the
// text; given less room than the text asks for, the text shows elided in the
// middle, never under the button, down to its minimum: a few letters, or the
// whole shown text up to the room set for it.
class EditableLabel : public QWidget
{
    Q_OBJECT

public:
    explicit EditableLabel(QWidget* parent = nullptr);
    ~EditableLabel() override;

    void setText(const QString& text);
    QString text() const;
    // A shorter form of the text for the label to show while not editing (empty: the text
    // itself). Editing starts from the whole text; a new text drops the shorter form.
    void setShownText(const QString& shown);
    QString shownText() const { return shown; }
    // What the label paints: the shown form, elided in the middle to the label's width.
    QString visibleText() const;

    // The shown text keeps at least its own width, up to this many average characters, before it
    // elides (0: a few letters only). Rows of names that must read apart set it.
    void setTextRoom(int characters);
    int textRoom() const { return room; }

    // Room for the whole text with the button beside it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString& text);
    void editingFinished(const QString& text);

public slots:
    void startEditing();
    void finishEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The width of the text with the button beside it.
    int sideBySideWidth() const;
    void showText();

    QToolButton* button;
    QLabel* label;
    ShrinkingLineEdit* editor;
    QStackedLayout* pages;
    QHBoxLayout* row = nullptr;
    QString whole;
    QString shown;
    int room = 0;
    bool editing = false;
};

} // namespace tamsor
