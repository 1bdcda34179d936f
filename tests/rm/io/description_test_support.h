#pragma once

// Helpers shared by the tests of files: readers, writers and mesh import/export.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace rm::test {

inline std::string testDataDir()
{
    return RIGWRIGHT_TESTDATA_DIR;
}

inline std::string pandaDir()
{
    std::string dir = testDataDir();
    dir += "/example-robot-data/robots/panda_description";
    return dir;
}

// A private temporary folder (mode 0700), removed with everything in it.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "rw-readers-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

    // Writes the text to a file below the folder, creating sub-folders; returns its path.
    std::string write(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// A tetrahedron with one corner at the origin and the others at `size` on each
// axis, as ASCII STL (4 triangles, 4 distinct corners).
inline std::string tetrahedronStl(double size = 1.0)
{
    const std::string s = std::to_string(size);
    const auto facet = [](const std::string& a, const std::string& b, const std::string& c) {
        return "facet normal 0 0 0\n outer loop\n  vertex " + a + "\n  vertex " + b + "\n  vertex " + c
               + "\n endloop\nendfacet\n";
    };
    const std::string o = "0 0 0";
    const std::string x = s + " 0 0";
    const std::string y = "0 " + s + " 0";
    const std::string z = "0 0 " + s;
    return "solid tetra\n" + facet(o, y, x) + facet(o, x, z) + facet(o, z, y) + facet(x, y, z) + "endsolid tetra\n";
}

// Switches LC_NUMERIC to a comma-decimal locale for the scope; ok() is false
// when the locale is not installed.
class CommaDecimalLocale
{
public:
    CommaDecimalLocale()
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = current ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                ok_ = true;
                break;
            }
        }
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

} // namespace rm::test
