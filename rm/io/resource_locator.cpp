#include "rm/io/resource_locator.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace rm {

namespace {

// An error while asking, such as a denied folder, counts as absent instead of throwing.
bool pathExists(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status);
}

// The <name> of a package manifest; empty when it cannot be read.
std::string manifestName(const fs::path& manifest)
{
    pugi::xml_document document;
    if (!document.load_file(manifest.c_str()))
        return {};
    // pugixml gives an empty text for a missing element, so a manifest without a name is treated
    // like an unreadable one and visit falls back to the folder's name.
    return document.child("package").child_value("name");
}

// Depth bound of the search below a root: package trees are shallow, and the
// bound keeps a root that points at a huge folder from stalling a load.
constexpr int maxSearchDepth = 12;

} // namespace

PathResourceLocator::PathResourceLocator(std::vector<std::string> basePaths) : basePaths(std::move(basePaths)) {}

// A base is taken as a file whose folder is searched: "/robots/arm.urdf" searches "/robots". A
// base that is itself a folder therefore needs a trailing slash, unless it contains no slash at
// all. The first hit wins, and absolute names are not checked.
std::string PathResourceLocator::operator()(const std::string& name) const
{
    if (fs::path(name).is_absolute())
        return name;
    for (const std::string& base : basePaths) {
        const auto slash = base.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? base : base.substr(0, slash);
        std::string candidate = folder + "/" + name;
        if (pathExists(candidate))
            return candidate;
    }
    return name;
}

// Held through a shared_ptr because a once_flag can be neither copied nor moved, while the locator
// can.
struct PackageResourceLocator::Index
{
    std::vector<std::string> roots;
    std::once_flag built;
    std::map<std::string, std::string> packages;

    // Roots are walked in their given order, which makes an earlier root win when two hold a
    // package of the same name.
    void build()
    {
        for (const std::string& root : roots) {
            if (root.empty())
                continue;
            std::error_code error;
            const fs::path rootPath(root);
            if (!fs::is_directory(rootPath, error))
                continue;
            visit(rootPath, 0);
        }
    }

    // Records a package folder (the first one seen of a name wins) and does not
    // look inside it; otherwise searches the sub-folders.
    void visit(const fs::path& folder, int depth)
    {
        const fs::path manifest = folder / "package.xml";
        if (pathExists(manifest)) {
            std::string name = manifestName(manifest);
            if (name.empty())
                name = folder.filename().string();
            // emplace leaves an existing entry alone, which is what lets the first folder win.
            packages.emplace(std::move(name), folder.string());
            return;
        }
        // Tested after the manifest: a package folder at depth 12 or beside a CATKIN_IGNORE is
        // still recorded, only its sub-folders are not searched.
        if (depth >= maxSearchDepth || pathExists(folder / "CATKIN_IGNORE"))
            return;
        std::error_code error;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        if (error)
            return;
        std::vector<fs::path> children;
        for (const fs::directory_entry& entry : it) {
            std::error_code entryError;
            // Symbolic links to folders are not followed: they can form loops.
            if (entry.is_symlink(entryError) || !entry.is_directory(entryError))
                continue;
            const std::string leaf = entry.path().filename().string();
            if (!leaf.empty() && leaf.front() == '.')
                continue;
            children.push_back(entry.path());
        }
        // Directory order is arbitrary; sorting makes duplicate names resolve
        // the same way on every machine.
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children)
            visit(child, depth + 1);
    }
};

// Only stores the roots; the disk is not touched until packagePath is called.
PackageResourceLocator::PackageResourceLocator(std::vector<std::string> roots) : index_(std::make_shared<Index>())
{
    index_->roots = std::move(roots);
}

PackageResourceLocator PackageResourceLocator::fromEnvironment()
{
    std::vector<std::string> roots;
    const char* value = std::getenv("ROS_PACKAGE_PATH");
#ifdef _WIN32
    constexpr char separator = ';';
#else
    constexpr char separator = ':';
#endif
    // Empty pieces are dropped: with ':' as separator, "/a::/b" gives "/a" and "/b". Clamping end
    // to the text's length closes the last piece and then ends the loop. An unset variable gives
    // no roots.
    if (value) {
        std::string text(value);
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find(separator, start), text.size());
            if (end > start)
                roots.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    return PackageResourceLocator(std::move(roots));
}

const std::vector<std::string>& PackageResourceLocator::roots() const
{
    return index_->roots;
}

std::string PackageResourceLocator::packagePath(const std::string& package) const
{
    Index& index = *index_;
    // Concurrent first lookups wait for one build. Later ones only read the map, so packages added
    // to the disk afterwards are not noticed.
    std::call_once(index.built, [&index] { index.build(); });
    const auto it = index.packages.find(package);
    return it == index.packages.end() ? std::string() : it->second;
}

std::string PackageResourceLocator::operator()(const std::string& name) const
{
    static constexpr std::string_view packageScheme = "package://";
    static constexpr std::string_view fileScheme = "file://";
    const std::string_view view(name);
    if (view.substr(0, fileScheme.size()) == fileScheme)
        return name.substr(fileScheme.size());
    if (view.substr(0, packageScheme.size()) != packageScheme)
        return name;
    const std::size_t start = packageScheme.size();
    const std::size_t slash = name.find('/', start);
    const std::string package = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const std::string folder = packagePath(package);
    if (folder.empty())
        return name;
    if (slash == std::string::npos)
        return folder;
    return folder + "/" + name.substr(slash + 1);
}

} // namespace rm
