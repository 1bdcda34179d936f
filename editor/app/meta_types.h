#pragma once

namespace editor {

// Makes the argument types of the editor's signals and slots known to Qt's
// meta-type system by name, under the spellings the declarations use (such as
// "urdf::Element*" or "DisplayFlags"), so that queued connections, variants
// and connections by signature carry them. Safe to call more than once.
void registerEditorMetaTypes();

} // namespace editor
