#include "rm/io/archive_formats_p.h"

#include "rm/io/mesh_import.h"
#include "rm/io/mesh_import_p.h"
#include "rm/io/zip_routing_p.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rm::detail {

namespace {

// The unzip functions of the system minizip, which the mesh library's readers call: the archive is
// judged by the code that will read it, not by another copy that may read it otherwise.
struct Unzip
{
    template <typename Function>
    static Function find(const char* name)
    {
        return reinterpret_cast<Function>(minizipFunction(name));
    }

    decltype(&::unzOpen64) open = find<decltype(&::unzOpen64)>("unzOpen64");
    decltype(&::unzClose) close = find<decltype(&::unzClose)>("unzClose");
    decltype(&::unzGoToFirstFile) first = find<decltype(&::unzGoToFirstFile)>("unzGoToFirstFile");
    decltype(&::unzGoToNextFile) next = find<decltype(&::unzGoToNextFile)>("unzGoToNextFile");
    decltype(&::unzGetCurrentFileInfo64) info = find<decltype(&::unzGetCurrentFileInfo64)>("unzGetCurrentFileInfo64");
    decltype(&::unzOpenCurrentFile) openEntry = find<decltype(&::unzOpenCurrentFile)>("unzOpenCurrentFile");
    decltype(&::unzReadCurrentFile) read = find<decltype(&::unzReadCurrentFile)>("unzReadCurrentFile");
    decltype(&::unzCloseCurrentFile) closeEntry = find<decltype(&::unzCloseCurrentFile)>("unzCloseCurrentFile");

    bool complete() const { return open && close && first && next && info && openEntry && read && closeEntry; }
};

// The entry's name as a message can show it.
std::string printableName(const std::vector<char>& bytes)
{
    constexpr std::size_t longest = 200;
    std::string name;
    for (const char c : bytes) {
        if (name.size() == longest) {
            name += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        name += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    return name.empty() ? std::string("(without a name)") : name;
}

} // namespace

void checkArchiveEntries(const std::string& filename)
{
    static const Unzip unzip;
    if (!unzip.complete())
        return;
    unzFile archive = unzip.open(filename.c_str());
    if (!archive)
        return; // no archive to the readers either
    struct Closer
    {
        const Unzip& unzip;
        unzFile archive;
        ~Closer() { unzip.close(archive); }
    } closer{unzip, archive};

    const auto fail = [&filename](const std::string& problem) {
        throw MeshLoadError("The archive " + filename + " " + problem);
    };
    // The zipped IFC reader looks at the first entry alone, and at one that is no IFC file it
    // looks again, for ever.
    std::optional<std::vector<char>> firstName;
    std::array<char, 1 << 16> buffer{};
    // Every entry of the directory, whichever the readers open: a damaged one that they do not
    // open costs the file nothing it could have given.
    for (int status = unzip.first(archive); status == UNZ_OK; status = unzip.next(archive)) {
        unz_file_info64 entry{};
        if (unzip.info(archive, &entry, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue; // the readers pass over it as well
        std::vector<char> rawName(entry.size_filename);
        if (!rawName.empty()
            && unzip.info(archive, &entry, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0, nullptr, 0)
                   != UNZ_OK)
            continue;
        const std::string name = printableName(rawName);
        if (!firstName)
            firstName = rawName;
        if ((entry.flag & 1) != 0)
            fail("cannot be read: entry " + name + " is encrypted");
        if (entry.compression_method != 0 && entry.compression_method != Z_DEFLATED)
            fail("cannot be read: entry " + name + " is compressed in a way the mesh reader does not know (method "
                 + std::to_string(entry.compression_method) + ")");
        // The readers take the entry whole, as long as its directory record says, and unzip compares
        // the local header with that record as it opens it and the checksum as it closes it once all
        // is read; a reader that meets a failure there ends the process on an assertion.
        const std::string damaged = "is damaged: entry " + name + " fails its checksum";
        if (unzip.openEntry(archive) != UNZ_OK)
            fail(damaged);
        std::uint64_t left = entry.uncompressed_size;
        bool whole = true;
        while (left > 0) {
            const auto wanted = static_cast<unsigned>(std::min<std::uint64_t>(left, buffer.size()));
            const int got = unzip.read(archive, buffer.data(), wanted);
            if (got <= 0) {
                whole = false;
                break;
            }
            left -= static_cast<std::uint64_t>(got);
        }
        // Closing checks the checksum only of an entry read to its end.
        const int closed = unzip.closeEntry(archive);
        if (!whole || closed != UNZ_OK)
            fail(damaged);
    }
    if (firstName && lowerCaseExtension(filename) == "ifczip"
        && lowerCaseExtension(std::string_view(firstName->data(), firstName->size())) != "ifc")
        fail("cannot be read: its first entry, " + printableName(*firstName) + ", is not an IFC file");
}

} // namespace rm::detail
