#include "persistence/resource_writer.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_export.h"

#include "platform/write_back.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <variant>

namespace fs = std::filesystem;

namespace editor {

namespace {

const std::string packageScheme = "package://";

bool isWordByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Every byte that is not a letter, digit or '_' becomes '_' (a character
// outside ASCII once per byte).
std::string wordBytes(std::string text)
{
    for (char& c : text) {
        if (!isWordByte(c))
            c = '_';
    }
    return text;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool isInside(const fs::path& path, const fs::path& directory)
{
    auto p = path.begin();
    for (auto d = directory.begin(); d != directory.end(); ++d, ++p) {
        if (d->empty() && std::next(d) == directory.end())
            break; // a trailing separator
        if (p == path.end() || *p != *d)
            return false;
    }
    return true;
}

} // namespace

std::string ProxyResourceWriter::write(const rm::Mesh& mesh)
{
    return mesh.filename();
}

// The exports of one writer that a pool runs while the writer goes on naming
// meshes. Each thread of the pool that helps takes the largest export that
// waits, until none does; the writer's own thread joins in at the end.
struct RelativeResourceWriter::Exports
{
    std::mutex mutex;
    std::condition_variable idle;
    // Every noted export, in the order noted; the addresses stay.
    std::deque<Export> noted;
    // Exports no thread has taken yet; a task of several runs them in order.
    std::vector<std::vector<Export*>> waiting;
    // Threads of the pool asked to help and not done, and those of them running.
    int asked = 0;
    int running = 0;
    bool stopped = false;
    const std::atomic<bool>* cancelled = nullptr;
    bool writeBack = true;

    static std::uint64_t size(const std::vector<Export*>& task)
    {
        std::uint64_t total = 0;
        for (const Export* entry : task)
            total += entry->mesh->vertexCount() + entry->mesh->triangleCount();
        return total;
    }

    // Whether a thread that helps has nothing more to take: everything is taken, the writer is
    // gone or its save was stopped (what waits then is never taken). Under the mutex.
    bool done() const { return stopped || waiting.empty() || (cancelled && cancelled->load()); }

    // The largest waiting task, or none once done.
    std::vector<Export*> take()
    {
        const std::lock_guard lock(mutex);
        if (done())
            return {};
        auto largest = waiting.begin();
        for (auto task = waiting.begin(); task != waiting.end(); ++task)
            if (size(*task) > size(*largest))
                largest = task;
        std::vector<Export*> task = std::move(*largest);
        waiting.erase(largest);
        return task;
    }

    void drain()
    {
        for (std::vector<Export*> task = take(); !task.empty(); task = take()) {
            for (Export* entry : task) {
                try {
                    entry->beside = writeMeshFile(entry->target, *entry->mesh, entry->scale, entry->formatId);
                    // The disk writes it while the other exports run: the sync before the save
                    // commits then has little left to wait for.
                    if (writeBack)
                        tamsor::startWriteBack(entry->target);
                } catch (...) {
                    entry->error = std::current_exception();
                    break; // later ones of the task would have found this one missing
                }
            }
        }
    }

    // Asks a free thread of the pool to help; a pool that is busy (a save runs
    // on it too) or whose threads are gone (a forked process, where a thread
    // asked never starts) leaves the work to the writer's thread.
    void callHelper(QThreadPool& pool, const std::shared_ptr<Exports>& self)
    {
        {
            const std::lock_guard lock(mutex);
            if (asked >= std::max(1, pool.maxThreadCount()) || done())
                return;
            ++asked;
        }
        const auto help = [self] {
            {
                const std::lock_guard lock(self->mutex);
                ++self->running;
            }
            for (;;) {
                self->drain();
                const std::lock_guard lock(self->mutex);
                // An export noted after the last look is taken here, or asks for a thread anew.
                if (self->done()) {
                    --self->running;
                    --self->asked;
                    break;
                }
            }
            self->idle.notify_all();
        };
        if (!pool.tryStart(help)) {
            const std::lock_guard lock(mutex);
            --asked;
        }
    }

    // Until no thread of the pool runs an export; one asked that has not
    // started yet finds nothing to do once it does.
    void waitForHelpers()
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return running == 0; });
    }
};

RelativeResourceWriter::RelativeResourceWriter(std::string directory, std::string formatId, QThreadPool* pool)
    : directory(std::move(directory)), formatId(std::move(formatId)), pool_(pool),
      exports_(pool ? std::make_shared<Exports>() : nullptr)
{}

RelativeResourceWriter::~RelativeResourceWriter()
{
    if (!exports_)
        return;
    // A save that stopped early: exports that have started end, and no other starts.
    {
        const std::lock_guard lock(exports_->mutex);
        exports_->stopped = true;
        exports_->waiting.clear();
    }
    exports_->waitForHelpers();
}

std::string RelativeResourceWriter::write(const rm::Mesh& mesh)
{
    const std::string& resource = mesh.filename();
    if (resource.empty())
        return {};
    std::string portable = resource;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const fs::path path(portable);

    // Directories and stem keep only letters, digits and '_': no component can
    // climb out, name a root or hide a separator.
    fs::path folder;
    for (const fs::path& part : path.parent_path().relative_path())
        folder /= wordBytes(part.string());
    const std::string stem = wordBytes(path.stem().string());
    std::string extension = path.has_extension() ? "." + wordBytes(path.extension().string().substr(1)) : "";
    // The file holds the export format's bytes, so it carries that format's
    // extension: a name read from a description ("base.dae") may say another.
    if (const std::optional<rm::ExportFormat> format =
            formatId.empty() ? std::nullopt : rm::exportFormatForId(formatId);
        format && !format->fileExtension.empty() && lowerCase(extension) != "." + lowerCase(format->fileExtension))
        extension = "." + format->fileExtension;

    std::string relative = (folder / (stem + extension)).generic_string();
    for (int number = 2; claimed_.count(relative) && claimed_.at(relative) != resource; ++number)
        relative = (folder / (stem + "_" + std::to_string(number) + extension)).generic_string();
    claimed_.emplace(relative, resource);

    const fs::path base(directory);
    const fs::path target = base / fs::path(relative);
    // Links inside the output folder could still lead elsewhere.
    std::error_code error;
    const fs::path realBase = fs::weakly_canonical(base, error);
    const fs::path realTarget = error ? fs::path() : fs::weakly_canonical(target, error);
    if (error || !isInside(realTarget, realBase))
        throw ResourceWriteError("The mesh file '" + relative + "' would lie outside '" + directory + "'");

    // A stopped save writes nothing more; its caller throws the files away.
    if (cancelled && cancelled->load())
        return relative;
    if (!reuse || !reuse(mesh, relative, target.string())) {
        if (!pool_) {
            if (std::vector<std::string> beside = writeMeshFile(target.string(), mesh, scale, formatId);
                !beside.empty())
                beside_[relative] = std::move(beside);
        } else if (notedTargets_.insert(target.string()).second) {
            // Meshes without texture files are exported at once, while the description is
            // still being written; those with them wait for exportNoted.
            const bool now = !copiesTextureFiles(mesh);
            {
                const std::lock_guard lock(exports_->mutex);
                exports_->cancelled = cancelled;
                exports_->writeBack = writeBack;
                Export& entry = exports_->noted.emplace_back();
                entry.target = target.string();
                entry.mesh = &mesh;
                entry.relative = relative;
                entry.scale = scale;
                entry.formatId = formatId;
                if (now)
                    exports_->waiting.push_back({&entry});
                else
                    textured_.push_back(&entry);
            }
            if (now)
                exports_->callHelper(*pool_, exports_);
        }
    }
    return relative;
}

std::vector<std::string> RelativeResourceWriter::filesBeside(const std::string& relative) const
{
    const auto found = beside_.find(relative);
    return found == beside_.end() ? std::vector<std::string>() : found->second;
}

void RelativeResourceWriter::exportNoted()
{
    if (!exports_)
        return;
    // The meshes with texture files name the copies after what lies there already, so they
    // go one after the other in the order noted, as one task.
    if (!textured_.empty()) {
        const std::lock_guard lock(exports_->mutex);
        exports_->waiting.push_back(std::move(textured_));
    }
    textured_.clear();
    std::size_t tasks = 0;
    {
        const std::lock_guard lock(exports_->mutex);
        tasks = exports_->waiting.size();
    }
    for (std::size_t t = 1; t < tasks; ++t)
        exports_->callHelper(*pool_, exports_);
    exports_->drain();
    exports_->waitForHelpers();

    std::deque<Export> exports;
    {
        const std::lock_guard lock(exports_->mutex);
        exports.swap(exports_->noted);
    }
    notedTargets_.clear();
    for (Export& entry : exports) {
        if (entry.error)
            std::rethrow_exception(entry.error);
        if (!entry.beside.empty())
            beside_[entry.relative] = std::move(entry.beside);
    }
}

bool copiesTextureFiles(const rm::Mesh& mesh)
{
    for (const rm::Material& material : mesh.materials)
        for (const rm::MaterialChannel& channel : material.channels)
            if (channel.texture && std::holds_alternative<rm::TextureFile>(*channel.texture))
                return true;
    return false;
}

std::vector<std::string> writeMeshFile(const std::string& target, const rm::Mesh& mesh, double scale,
                                       const std::string& formatId)
{
    const fs::path path(target);
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        return {};
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
        // Another export of the same save may have made it meanwhile.
        if (!fs::create_directories(parent) && !fs::is_directory(parent, error))
            throw ResourceWriteError("Could not create mesh directory.");
    }
    std::optional<rm::ExportFormat> format;
    if (!formatId.empty())
        format = rm::exportFormatForId(formatId);
    std::string message;
    std::vector<std::string> beside;
    if (!rm::saveMesh(mesh, target, message, format, scale, &beside)) {
        // A save writes many meshes: the message says which one failed.
        if (message.find(target) == std::string::npos)
            message = "Could not write the mesh file " + target + ": " + message;
        throw ResourceWriteError(message);
    }
    return beside;
}

std::optional<std::string> packageName(const std::string& uri)
{
    if (uri.compare(0, packageScheme.size(), packageScheme) != 0)
        return std::nullopt;
    const std::size_t end = uri.find('/', packageScheme.size());
    std::string name =
        uri.substr(packageScheme.size(), end == std::string::npos ? std::string::npos : end - packageScheme.size());
    // The name goes to the ROS tools and into paths: word bytes, and '-' and
    // '.' after the first (released packages such as "example-robot-data"
    // carry dashes), so that it can be neither an option nor "..".
    if (name.empty() || !isWordByte(name.front()) || name.front() == '_')
        return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return isWordByte(c) || c == '-' || c == '.'; }))
        return std::nullopt;
    return name;
}

std::string packageRelativePath(const std::string& uri)
{
    if (uri.compare(0, packageScheme.size(), packageScheme) != 0)
        return uri;
    const std::size_t end = uri.find('/', packageScheme.size());
    return end == std::string::npos ? std::string() : uri.substr(end + 1);
}

std::string makePackageUri(const std::string& package, const std::string& relativePath)
{
    return packageScheme + package + "/" + relativePath;
}

std::string resolvePackageUri(const std::string& base, const std::string& uri, const PackageFinder& findPackage)
{
    const std::size_t separator = base.find_last_of("/\\");
    const fs::path baseDirectory(separator == std::string::npos ? base : base.substr(0, separator));
    // "file:///path" and "file://localhost/path" name the file at /path.
    static const std::string fileScheme = "file://";
    if (uri.compare(0, fileScheme.size(), fileScheme) == 0) {
        std::string path = uri.substr(fileScheme.size());
        if (path.compare(0, 10, "localhost/") == 0)
            path.erase(0, 9);
        if (!fs::path(path).is_absolute())
            throw ResourceWriteError("malformed file URI");
        return fs::path(path).make_preferred().string();
    }
    if (uri.compare(0, packageScheme.size(), packageScheme) == 0) {
        const auto name = packageName(uri);
        if (!name)
            throw ResourceWriteError("malformed package URI");
        std::optional<std::string> directory;
        if (findPackage)
            directory = findPackage(*name);
        const fs::path root = directory ? fs::path(*directory) : baseDirectory;
        return (root / packageRelativePath(uri)).make_preferred().string();
    }
    fs::path path(uri);
    if (path.is_absolute())
        return path.make_preferred().string();
    return (baseDirectory / path).make_preferred().string();
}

} // namespace editor
