#pragma once

namespace editor {

// Registers the editing pages of the element kinds with the property panel:
// the body page for bodies, the name page for the other named kinds.
void registerElementPages();

} // namespace editor
