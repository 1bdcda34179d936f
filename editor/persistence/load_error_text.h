#pragma once

#include <string>

namespace rm {
class SrdfLoadError;
}

namespace editor {

// A reader's error about the file at path, as the user reads it: "<shown>, line <n>: <text>"
// where the reader gave a byte offset into the file, else "<shown>: <text>". shown is how the
// file is named (an archive's entry is named by the archive).
std::string locatedLoadError(const std::string& shown, const std::string& path, int offset, const std::string& text);

// text with every path below folder given relative to it ("<folder>/meshes/a.stl" becomes
// "meshes/a.stl"): an archive's unpacked copy is private and means nothing to the user.
std::string withoutFolder(std::string text, const std::string& folder);

// What an SRDF error says: the parser's reason where the document is no well-formed XML (the
// reader's own text then only says that it could not be read).
std::string srdfErrorText(const rm::SrdfLoadError& error);

} // namespace editor
