#pragma once

// The application reads the user's preferences and hands the values down:
// nothing below this layer looks into the preferences store.

#include "actions/edit_mesh_externally.h"
#include "persistence/save_options.h"

#include "rm/util/helper_process.h"

#include <memory>
#include <string>

namespace editor {

class Document;
class Preferences;

namespace urdf {
class Project;
}

// Signing key, mesh format and collision rule of a save, and the bounds of what
// loading unpacks, expands and imports. The signing key is looked up in the
// preferences at each save, so they must outlive the options.
urdf::SaveOptions saveOptions(const Preferences& preferences);
// Bounds of the helper processes that read mesh and STEP files from outside.
rm::HelperLimits importLimits(const Preferences& preferences);
MeshEditorSettings meshEditorSettings(const Preferences& preferences);
// A new, empty cell written by the preferences' author.
std::unique_ptr<urdf::Project> newProject(const std::string& name, const Preferences& preferences);
// The reference updates of the preferences, and their mesh format for the
// document's world.
void applyPreferences(Document& document, const Preferences& preferences);

} // namespace editor
