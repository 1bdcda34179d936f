#include "widgets/undo_eater.h"

#include <QEvent>
#include <QKeyEvent>

namespace tamsor {

UndoEater::UndoEater(QObject* parent) : QObject(parent) {}

UndoEater::~UndoEater() = default;

bool UndoEater::eventFilter(QObject*, QEvent* event)
{
    // An override the widget never sees stays unaccepted, so the shortcut fires.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

} // namespace tamsor

#include "moc_undo_eater.cpp"
