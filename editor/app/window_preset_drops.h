#pragma once

#include "view/preset_drops.h"

namespace editor {

// The preset library's part of drops on a main window's 3D view: a dropped
// preset file goes into the presets folder of the program's synchroniser, and
// an accepted drag gets a drag context whose drop imports the preset into the
// main window showing the document, under the destination at the drop point.
class WindowPresetDrops : public PresetDrops
{
public:
    QFuture<std::string> importFromFilesystem(const QString& path) override;
    void beginDrag(Document* document, SimulationWidget* host, const std::string& presetId) override;
};

} // namespace editor
