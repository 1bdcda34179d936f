#pragma once

#include <QString>
#include <QUndoStack>

namespace editor {

// Opens a macro on the stack for the lifetime of the scope, so that the
// macro also closes when something below throws: an unclosed macro would
// swallow every later step of the document.
class UndoMacro
{
public:
    UndoMacro(QUndoStack& stack, const QString& text) : stack_(stack) { stack_.beginMacro(text); }
    ~UndoMacro() { stack_.endMacro(); }

    UndoMacro(const UndoMacro&) = delete;
    UndoMacro& operator=(const UndoMacro&) = delete;

private:
    QUndoStack& stack_;
};

} // namespace editor
