#pragma once

namespace editor {

// Lets the preset dialog's thumbnail show a group through the 3D view's world display.
void registerPresetThumbnails();

} // namespace editor
