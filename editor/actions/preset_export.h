#pragma once

namespace editor {

// A current document whose current element is a group (a preset group too).
bool canSaveSelectionAsPreset();
// "Export as Preset": describes the current group in the preset dialog, asks
// for a ".kxpreset" file and writes the group and what it encompasses there.
// A failure is shown and leaves no new or half-written file behind. The cell
// is not changed.
void saveSelectionAsPreset();

} // namespace editor
