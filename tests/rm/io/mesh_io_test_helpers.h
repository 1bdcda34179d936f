/*
 * Shared helpers for mesh tests: reading a file back byte for byte, building a path into the Panda
 * mesh folders, and a one-triangle OBJ text.
 */
#pragma once

#include "description_test_support.h"
#include "rm/geometry/mesh.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace rm::test {

inline std::string readFile(const std::string& path)
{
    // Binary mode keeps line endings as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline std::string pandaMesh(const std::string& kind, const std::string& name)
{
    std::string file = RIGWRIGHT_TESTDATA_DIR "/example-robot-data/robots/panda_description/meshes/";
    file += kind;
    file += '/';
    file += name;
    return file;
}

inline const char* triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace rm::test
