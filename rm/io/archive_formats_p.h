#pragma once

// Internal to mesh import: the formats whose readers in the mesh library open zip archives.

#include <string>

namespace rm::detail {

// True for a file of a format that the mesh library reads out of a zip archive (zipped IFC, 3MF,
// zipped COLLADA, Quake 3 packs), by its extension. Those readers call the unzip functions by
// name, and in a program that links another library exporting the same names (QuaZip does) they
// get that library's, which crashes them: such files are read in helper processes only.
bool readerOpensArchive(const std::string& filename);

} // namespace rm::detail
