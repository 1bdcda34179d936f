#include "persistence/mesh_sources.h"

#include <map>
#include <mutex>

namespace editor::urdf {

namespace fs = std::filesystem;

namespace {

// A mesh that is gone leaves its entry; a later one at the same address must
// still match the digest, so an entry can at worst be useless. Far more than
// any session loads, then forgotten (which only costs exports).
constexpr std::size_t maxRemembered = 200000;

std::mutex sourcesMutex;
std::map<const rm::Mesh*, MeshSource>& sources()
{
    static std::map<const rm::Mesh*, MeshSource> remembered;
    return remembered;
}

} // namespace

void rememberMeshSource(const rm::Mesh* mesh, const fs::path& file, std::uint64_t fingerprint,
                        std::vector<std::string> beside)
{
    std::error_code ec;
    MeshSource source{file, fingerprint, 0, {}, std::move(beside)};
    if (fs::symlink_status(file, ec).type() == fs::file_type::regular)
        source.size = fs::file_size(file, ec);
    else
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!ec)
        source.modified = fs::last_write_time(file, ec);
    const std::lock_guard lock(sourcesMutex);
    if (ec) {
        sources().erase(mesh);
        return;
    }
    if (sources().size() >= maxRemembered)
        sources().clear();
    sources()[mesh] = std::move(source);
}

std::optional<MeshSource> unchangedMeshSource(const rm::Mesh* mesh, std::uint64_t fingerprint)
{
    MeshSource source;
    {
        const std::lock_guard lock(sourcesMutex);
        const auto found = sources().find(mesh);
        if (found == sources().end() || found->second.fingerprint != fingerprint)
            return std::nullopt;
        source = found->second;
    }
    std::error_code ec;
    if (fs::symlink_status(source.file, ec).type() != fs::file_type::regular || ec
        || fs::file_size(source.file, ec) != source.size || ec
        || fs::last_write_time(source.file, ec) != source.modified || ec)
        return std::nullopt;
    return source;
}

} // namespace editor::urdf
