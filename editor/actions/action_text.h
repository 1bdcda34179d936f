#pragma once

#include <QCoreApplication>
#include <QString>

namespace editor::detail {

// A text of the actions and the dialogs they open: all are translated in one context.
inline QString tr(const char* text)
{
    return QCoreApplication::translate("Actions", text);
}

} // namespace editor::detail
