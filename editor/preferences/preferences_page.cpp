/*
 * Passes requests for a preferences page to one process-wide opener function, which callers can
 * swap at run time.
 */
#include "preferences/preferences_page.h"

#include <QDebug>

#include <utility>

namespace editor {

namespace {

PreferencesPageOpener& installed()
{
    static PreferencesPageOpener opener;
    return opener;
}

} // namespace

void openPreferencesPage(PreferencesPage page)
{
    if (const PreferencesPageOpener& opener = installed())
        opener(page);
    else
        qWarning() << "No preferences dialog to show page" << static_cast<int>(page);
}

PreferencesPageOpener setPreferencesPageOpener(PreferencesPageOpener opener)
{
    // Handing back the old opener lets a caller put it back later.
    return std::exchange(installed(), std::move(opener));
}

} // namespace editor
