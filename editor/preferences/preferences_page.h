#pragma once

#include <functional>

namespace editor {

// Pages of the preferences dialog, in tab order.
enum class PreferencesPage : int
{
    General = 0,
    Viewport = 1,
    Updates = 2,
    KeyboardShortcuts = 3,
    MeshEditor = 4,
    Integrator = 5,
};

using PreferencesPageOpener = std::function<void(PreferencesPage)>;

// Shows the preferences dialog modally on the given page and returns when it
// closes. Code below the dialog's layer asks for it through here; the dialog
// installs the opener, and until then the request is only logged.
void openPreferencesPage(PreferencesPage page);
// Installs opener (empty: back to logging) and answers the previous one.
PreferencesPageOpener setPreferencesPageOpener(PreferencesPageOpener opener);

} // namespace editor
