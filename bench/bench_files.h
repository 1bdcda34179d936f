#pragma once

// Files and reads the benchmarks that save and open cells share: whole files, the files below a
// folder, and the mesh library reading a mesh file as the program's import does.

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace rw::bench {

inline std::string readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file below the folder, by its path relative to it with '/' between folders, with its bytes.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).generic_string()] = readBytes(entry.path());
    return files;
}

// Reads the file with the importer as the program's import reads it: the same properties and
// post-processing (less the steps in leftOut), no conversion. Null (and the importer's error
// string) when it cannot.
inline const aiScene* readAsTheProgram(Assimp::Importer& importer, const std::string& file, unsigned int leftOut = 0)
{
    constexpr unsigned int flags = (aiProcessPreset_TargetRealtime_Quality | aiProcess_RemoveComponent
                                    | aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph)
                                   & ~aiProcess_RemoveRedundantMaterials;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 60.0f);
    if (std::filesystem::path(file).extension() == ".stl")
        importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);
    return importer.ReadFile(file, flags & ~leftOut);
}

} // namespace rw::bench
