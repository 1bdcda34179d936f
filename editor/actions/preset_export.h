#pragma once

#include <QString>

namespace editor {

namespace urdf {
struct SaveOptions;
}

// A current document whose current element is a group (a preset group too).
bool canSaveSelectionAsPreset();
// "Export as Preset": describes the current group in the preset dialog, asks
// for a ".kxpreset" file (starting in the presets folder) and writes the group
// and what it encompasses there with the options.
// A failure is shown and leaves no new or half-written file behind. The cell
// is not changed.
void saveSelectionAsPreset(const QString& presetsFolder, const urdf::SaveOptions& options);

} // namespace editor
