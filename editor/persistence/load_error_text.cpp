/*
 * Turns reader errors into messages for the user: a byte offset becomes a line number, and private
 * folder prefixes are cut from paths.
 */
#include "persistence/load_error_text.h"

#include "platform/utf8_path.h"

#include "rm/planning/srdf_reader.h"

#include <algorithm>
#include <fstream>

namespace editor {

namespace {

// The line of a byte offset into the file, counted from 1; 0 when the file cannot be read.
int lineAtOffset(const std::string& path, int offset)
{
    std::ifstream in(tamsor::nativePath(path), std::ios::binary);
    if (!in || offset < 0)
        return 0;
    std::string head(static_cast<std::size_t>(offset), '\0');
    in.read(head.data(), offset);
    head.resize(static_cast<std::size_t>(in.gcount()));
    return 1 + static_cast<int>(std::count(head.begin(), head.end(), '\n'));
}

} // namespace

std::string locatedLoadError(const std::string& shown, const std::string& path, int offset, const std::string& text)
{
    const int line = offset >= 0 ? lineAtOffset(path, offset) : 0;
    return shown + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + text;
}

std::string withoutFolder(std::string text, const std::string& folder)
{
    if (folder.empty())
        return text;
    // The closing slash keeps "/tmp/x" from matching inside "/tmp/xy/a". An empty folder returned
    // earlier, as its prefix would strip every slash.
    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
        text.erase(at, prefix.size());
    return text;
}

std::string srdfErrorText(const rm::SrdfLoadError& error)
{
    return error.xmlProblem.empty() ? std::string(error.what()) : "Could not parse SRDF: " + error.xmlProblem;
}

} // namespace editor
