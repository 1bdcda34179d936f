#include "rm/io/mesh_import_helper_p.h"

#include "rm/io/archive_formats_p.h"
#include "rm/io/classic_locale_p.h"
#include "rm/io/mesh_import.h"
#include "rm/io/mesh_import_p.h"
#include "rm/io/mesh_transfer_p.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace rm::detail {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t requestMagic = 0x524d4d49; // "RMMI"
constexpr std::uint32_t protocolVersion = 2;

const char* const workerName = "rm_mesh_import_worker";
const char* const workerVariable = "RIGWRIGHT_MESH_IMPORT_WORKER";
#ifdef RM_MESH_IMPORT_WORKER_BUILD_PATH
const char* const workerBuildPath = RM_MESH_IMPORT_WORKER_BUILD_PATH;
#else
const char* const workerBuildPath = nullptr;
#endif

// What became of a helper that gave no answer, as the import's error.
MeshLoadError helperError(const HelperFailure& failure, const std::string& filename, const std::string& program,
                          const MeshImportOptions& options)
{
    switch (failure.reason()) {
    case HelperFailure::Reason::NotStarted:
        return MeshLoadError("Could not start the mesh import helper '" + program + "' for '" + filename
                             + "': " + failure.what());
    case HelperFailure::Reason::Crashed:
        return MeshLoadError("Could not read mesh " + filename + ": the reader crashed ("
                             + signalDescription(failure.signal()) + ")");
    case HelperFailure::Reason::Deadline:
        // Silent for too long, or no helper free for as long ("waited longer than 1.5 s for a
        // free helper"): the failure says which.
        return MeshLoadError("Importing '" + filename + "' " + failure.what() + "; the import was stopped");
    case HelperFailure::Reason::Memory:
        return MeshLoadError("Importing '" + filename + "' needed more than " + megabytesText(options.memoryLimit)
                             + " of memory; the import was stopped");
    case HelperFailure::Reason::Cancelled:
        return MeshLoadError("Importing '" + filename + "' was cancelled");
    case HelperFailure::Reason::Broken:
        break;
    }
    return MeshLoadError("The mesh importer " + std::string(failure.what()) + " on '" + filename + "'");
}

} // namespace

std::unique_ptr<Mesh> importInHelper(const std::string& filename, const MeshImportOptions& options)
{
    std::string searched;
    const std::string program =
        findHelperProgram(options.workerPath, workerVariable, workerName, workerBuildPath, searched);
    if (program.empty())
        throw MeshLoadError("Could not import '" + filename + "': the mesh import helper " + workerName
                            + " was not found (looked for " + searched + ")");

    std::vector<char> request;
    ByteWriter out(request);
    out.value(requestMagic);
    out.value(protocolVersion);
    std::error_code error;
    out.text(fs::current_path(error).string());
    out.text(filename);

    try {
        HelperAnswer answer = callHelper(program, std::string_view(request.data(), request.size()),
                                         {options.memoryLimit, options.deadline}, {}, options.cancelled);
        if (answer.failed())
            throw MeshLoadError(std::string(answer.message()));
        SceneParts parts;
        try {
            parts = readSceneParts(answer.attachment());
        } catch (const std::runtime_error&) {
            answer.discardHelper();
            throw MeshLoadError("The mesh import helper gave no usable answer for '" + filename + "'");
        }
        // The mesh is built here from the arrays the helper read, as loadMesh builds it from the
        // library's own.
        return buildMesh(parts, filename);
    } catch (const HelperFailure& failure) {
        throw helperError(failure, filename, program, options);
    }
}

void serveMeshImport(std::string_view request, HelperReplies& replies)
{
    ByteReader in(request);
    if (in.value<std::uint32_t>() != requestMagic || in.value<std::uint32_t>() != protocolVersion)
        throw std::runtime_error("The mesh import helper does not understand the request");
    const std::string directory = in.text();
    const std::string filename = in.text();
    // Relative names and texture paths resolve as in the caller's process.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0)
        throw std::runtime_error("The mesh import helper could not enter " + directory);

    if (readerOpensArchive(filename))
        checkArchiveEntries(filename);

    const ScopedClassicLocale classicLocale;
    // The scene is freed once the answer is out, while the caller builds the mesh from it.
    const auto importer = std::make_shared<Assimp::Importer>();
    replies.keepUntilAnswered(importer);
    const aiScene* scene = readScene(*importer, filename);
    const SceneParts parts = scene ? describeScene(*scene, filename) : SceneParts{};
    // Room for the arrays at once: growing into them would copy them again and again.
    std::size_t size = 4096 + parts.references.size() * (sizeof(std::uint32_t) + sizeof(aiMatrix4x4));
    for (const MeshArrays& mesh : parts.meshes)
        size += 64 + mesh.vertexCount * 13 * sizeof(float) + mesh.faceCount * 3 * sizeof(std::uint32_t);
    replies.attachment().reserve(size);
    appendSceneParts(replies.attachment(), parts);
}

} // namespace rm::detail
