#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rm {

// Maps a resource name written in a description (a mesh file name) to the path
// that is opened. The result is only ever read from: writers decide on their
// own where files go and never take a destination from a description.
using ResourceLocator = std::function<std::string(const std::string&)>;

// Returns every name unchanged: names are paths, relative ones taken from the
// process's working directory.
struct ProxyResourceLocator
{
    std::string operator()(const std::string& name) const { return name; }
};

// Resolves relative names next to files: an absolute name is returned as it
// stands; otherwise, for each base path in order, the folder of the base (the
// text before its last '/' or '\', the whole base when it has neither) joined
// with the name is returned when something exists there. A name found nowhere
// is returned unchanged.
class PathResourceLocator
{
public:
    PathResourceLocator() = default;
    explicit PathResourceLocator(std::vector<std::string> basePaths);

    std::string operator()(const std::string& name) const;

    std::vector<std::string> basePaths;
};

// Resolves "package://<package>/<path>" names against ROS-style package
// folders: each root is a package itself or a folder holding packages at any
// depth (a package is a folder with a "package.xml"; its name is the <name>
// given there, else the folder name). The first root that holds the package
// wins, as with ROS_PACKAGE_PATH. "file://" names lose their prefix; other
// names, and names of packages that are not found, are returned unchanged.
//
// The roots are searched once, on first use; copies share that index, and
// concurrent use from several threads is safe.
class PackageResourceLocator
{
public:
    explicit PackageResourceLocator(std::vector<std::string> roots);

    // Roots from the ROS_PACKAGE_PATH environment variable (':' separated;
    // ';' on Windows). No roots when it is not set.
    static PackageResourceLocator fromEnvironment();

    std::string operator()(const std::string& name) const;

    // The folder of the named package, or an empty string.
    std::string packagePath(const std::string& package) const;

    const std::vector<std::string>& roots() const;

private:
    struct Index;
    std::shared_ptr<Index> index_;
};

} // namespace rm
