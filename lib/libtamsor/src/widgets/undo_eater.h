#pragma once

#include <QObject>

namespace tamsor {

// Installed on an editor widget, keeps it from claiming the standard Undo and
// Redo keys for its own text, so that they reach the application's undo and
// redo actions while the widget has focus. Every other key reaches the widget.
// One filter may serve any number of widgets.
class UndoEater : public QObject
{
    Q_OBJECT

public:
    explicit UndoEater(QObject* parent = nullptr);
    ~UndoEater() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tamsor
