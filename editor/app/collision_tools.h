#pragma once

namespace editor {

// Registers the collision analysis dialog with the dialog registry and hands
// the collision panels the user's preference on links joined by fixed joints.
void registerCollisionTools();

} // namespace editor
