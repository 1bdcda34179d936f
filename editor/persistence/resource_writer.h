#pragma once

// What a URDF mesh geometry's "filename" says, and the export of the mesh file
// it names.

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class QThreadPool;

namespace rm {
class Mesh;
}

namespace editor {

class ResourceWriteError : public std::runtime_error
{
public:
    explicit ResourceWriteError(const std::string& message) : std::runtime_error(message) {}
    explicit ResourceWriteError(const char* message) : std::runtime_error(message) {}
};

class ResourceWriter
{
public:
    virtual ~ResourceWriter() = default;
    // The "filename" text for the mesh; may export the mesh file.
    virtual std::string write(const rm::Mesh& mesh) = 0;

    // Handed to the mesh export: written lengths are divided by it.
    double scale = 1.0;
};

// Names each mesh by its own resource path and writes nothing.
class ProxyResourceWriter : public ResourceWriter
{
public:
    std::string write(const rm::Mesh& mesh) override;
};

// Exports each mesh below a base directory and names it by its path relative
// to that directory. Every component of the path is made safe, the file never
// lands outside the directory, and meshes whose safe names coincide get files
// of their own. One writer serves one save.
class RelativeResourceWriter : public ResourceWriter
{
public:
    // Exports in the mesh library export format of that id. With a pool,
    // write() names the file and hands the export to the pool's free threads,
    // which run it while the caller goes on; exportNoted() waits for them. The
    // meshes must stay unchanged until then.
    RelativeResourceWriter(std::string directory, std::string formatId, QThreadPool* pool = nullptr);
    // Waits for the exports that have started; those that have not never do.
    ~RelativeResourceWriter() override;
    RelativeResourceWriter(const RelativeResourceWriter&) = delete;
    RelativeResourceWriter& operator=(const RelativeResourceWriter&) = delete;

    std::string write(const rm::Mesh& mesh) override;

    // Runs the exports that write() noted and have not run yet, on the pool
    // and the calling thread, and waits for all of them, with the bytes one
    // after the other would give: meshes that copy texture files
    // beside them (which name the copies after what lies there already) go
    // one after the other in the order they were noted. Throws the error of
    // the first noted export that failed, as the exports one after the other
    // would have stopped there.
    void exportNoted();

    // The files that the export of the mesh file at relative wrote or found
    // beside it and that it needs (textures, material libraries), relative
    // to the mesh file's folder; empty for files it did not export.
    std::vector<std::string> filesBeside(const std::string& relative) const;

    const std::string directory;
    const std::string formatId;
    // Asked before a mesh is exported, with its relative path and the target
    // file: true when it provided the file itself (copied an unedited one, or
    // found it in place), so nothing is exported.
    std::function<bool(const rm::Mesh& mesh, const std::string& relative, const std::string& target)> reuse;
    // Polled before each export; once set, the exports that have not started never do (the
    // caller stops its save). Set before the first write().
    const std::atomic<bool>* cancelled = nullptr;
    // Whether the exports on the pool hand each file to the disk as soon as it is written, for
    // a folder that is synced before its save commits. Set before the first write().
    bool writeBack = true;

private:
    struct Export
    {
        std::string target;
        const rm::Mesh* mesh = nullptr;
        std::exception_ptr error;
        std::string relative;
        std::vector<std::string> beside;
        double scale = 1.0;
        std::string formatId;
    };
    struct Exports;

    QThreadPool* pool_ = nullptr;
    // With a pool: the exports noted, shared with the threads that run them.
    std::shared_ptr<Exports> exports_;
    // Exports of meshes with texture files, for exportNoted to run in order.
    std::vector<Export*> textured_;
    // Relative path handed out -> resource path it was handed out for.
    std::map<std::string, std::string> claimed_;
    // The targets of the exports noted, once each.
    std::set<std::string> notedTargets_;
    // Relative path of an exported mesh file -> what its export put beside it.
    std::map<std::string, std::vector<std::string>> beside_;
};

// Whether exporting the mesh copies texture files next to its file.
bool copiesTextureFiles(const rm::Mesh& mesh);

// Exports the mesh to target unless a file is there already. An empty format
// id picks the exporter by the target's extension. Answers the files that the
// export put beside the target (see rm::saveMesh), none when it wrote nothing.
// Throws ResourceWriteError.
std::vector<std::string> writeMeshFile(const std::string& target, const rm::Mesh& mesh, double scale,
                                       const std::string& formatId);

// "package://NAME/path": NAME when it is made of letters, digits, '_', '-' and
// '.' and starts with a letter or digit.
std::optional<std::string> packageName(const std::string& uri);
// The path inside the package, or uri unchanged when it is no package URI.
std::string packageRelativePath(const std::string& uri);
std::string makePackageUri(const std::string& package, const std::string& relativePath);

// The directory of an installed ROS package, or nothing.
using PackageFinder = std::function<std::optional<std::string>(const std::string& package)>;

// A native path for uri: package URIs under their package's directory (or the
// directory of base when it is not found), file URIs at their path, relative
// paths under the directory of base, absolute paths unchanged. A package URI
// without a usable package name, or a file URI without an absolute path,
// throws ResourceWriteError ("malformed package URI", "malformed file URI").
std::string resolvePackageUri(const std::string& base, const std::string& uri, const PackageFinder& findPackage);

} // namespace editor
