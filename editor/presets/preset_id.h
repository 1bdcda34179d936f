#pragma once

#include <QString>

#include <optional>
#include <string>

namespace editor {

// The one rule for preset ids that come from outside (links, drops, the
// service's list): every "/"-separated segment is non-empty, not "." or ".."
// and holds no "\\", ":" or control character; there is no leading "/". The
// one exception is a leading "./", the form the ids of archives directly in
// the presets folder take.
bool isWellFormedPresetId(const std::string& id);

// The archive an id names inside presetsFolder, or nullopt when the id breaks
// the rule above or would resolve (through links too) outside the folder.
// Without a folder a well-formed id gives an empty path.
std::optional<QString> presetArchivePath(const QString& presetsFolder, const std::string& id);

} // namespace editor
