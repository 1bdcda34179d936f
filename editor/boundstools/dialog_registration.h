#pragma once

namespace editor {

// Registers the bounds and slice dialogs as the element menu's "Create Bounds" and "Slice".
void registerBoundsDialogs();

} // namespace editor
