#pragma once

// Internal to mesh import: the files that the mesh library's readers open as zip archives.

#include <string>

namespace rm::detail {

// True for a file that the mesh library would read as a zip archive: one of a format it reads out
// of one (zipped IFC, 3MF, zipped COLLADA, Quake 3 packs) by its extension, and any file that holds
// a zip archive, whatever its name. The readers look into files by their content too: COLLADA's
// opens every ".dae" and ".xml" file as an archive first, and a file whose name no reader knows
// goes to every reader that can tell it by its content, the zip-reading ones among them. The
// unzip functions find an archive by the end record of its directory, which they look for in
// the last 64 KB of a file: an archive with other data before it is an archive to them. Such
// files are read in helper processes only (see loadMesh), since those readers trip over a
// damaged archive in ways that end the process.
bool readerOpensArchive(const std::string& filename);

// Reads every entry of the archive the file holds as those readers' unzip functions will, and
// throws MeshLoadError naming the file and the entry when one cannot be read whole with its
// checksum: the readers end the process on an assertion at such an entry instead of failing.
// Does nothing for a file that holds no archive they can open.
void checkArchiveEntries(const std::string& filename);

} // namespace rm::detail
