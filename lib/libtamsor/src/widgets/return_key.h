#pragma once

#include <QEvent>
#include <QKeyEvent>

namespace tamsor {

// Whether an event is a press of Return or Enter (the keypad's), without modifiers that give
// the key another meaning.
inline bool isReturnKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace tamsor
