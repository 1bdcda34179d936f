#pragma once

// The Panda's visual meshes (COLLADA) from the test data, sorted by file name.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace rw::bench {

inline std::vector<std::string> pandaVisualMeshes()
{
    const std::filesystem::path folder =
        std::filesystem::path(RIGWRIGHT_TESTDATA_DIR) / "example-robot-data/robots/panda_description/meshes/visual";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".dae")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace rw::bench
