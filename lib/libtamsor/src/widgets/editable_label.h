#pragma once

#include <QWidget>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace tamsor {

class ShrinkingLineEdit;

// A text with an "Edit" button that turns into a line edit for changing it.
// The label follows every keystroke; Escape, Return, Enter and leaving the
// field all end editing and keep what was typed.
class EditableLabel : public QWidget
{
    Q_OBJECT

public:
    explicit EditableLabel(QWidget* parent = nullptr);
    ~EditableLabel() override;

    void setText(const QString& text);
    QString text() const;

signals:
    void textChanged(const QString& text);
    void editingFinished(const QString& text);

public slots:
    void startEditing();
    void finishEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* button;
    QLabel* label;
    ShrinkingLineEdit* editor;
    QStackedLayout* pages;
    bool editing = false;
};

} // namespace tamsor
