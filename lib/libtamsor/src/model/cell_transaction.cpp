#include "model/cell_transaction.h"

#include "platform/folder_handle.h"
#include "platform/utf8_path.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace tamsor {

namespace fs = std::filesystem;

namespace {

using Kind = FolderHandle::Kind;

constexpr std::string_view markerText = "rigwright cell staging folder\n";
// The "format" of a commit record: a record without it is not this program's.
constexpr std::string_view recordFormat = "rigwright cell commit 1";
constexpr std::size_t recordLimit = std::size_t(64) << 20;
// Deeper than any cell; a planted tree deeper still is not walked.
constexpr int deepestStaging = 64;

// A staging folder or record that is not as a save leaves it: what is wrong.
class DamagedSave : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string unfinished(const fs::path& cell)
{
    return "The cell " + utf8Path(cell) + " holds an unfinished save that cannot be completed: ";
}

std::vector<std::string> components(const std::string& relative)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = relative.find('/', start);
        parts.push_back(relative.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string joined(const std::vector<std::string>& parts, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i > 0 ? "/" : "") + parts[i];
    return text;
}

// A record path stays inside the cell: relative, no "." or "..", no empty
// component, none of the transaction's own files.
bool isSafeRelative(const std::string& relative)
{
    if (relative.empty() || relative.find('\0') != std::string::npos)
        return false;
    const std::vector<std::string> parts = components(relative);
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..")
            return false;
    return !isSaveBookkeeping(nativePath(relative)) && parts.front() != stagingMarkerName
           && parts.front() != commitRecordName;
}

// The folders on the way to the last of parts, opened one by one from root
// without following a link; made when missing if make is set.
struct Walk
{
    std::vector<FolderHandle> folders; // folders[i] is parts[i]
    Kind stop = Kind::Folder;          // what stopped the walk early
    std::error_code error;

    bool reached(const std::vector<std::string>& parts) const { return folders.size() + 1 == parts.size(); }
    const FolderHandle& parent(const FolderHandle& root) const { return folders.empty() ? root : folders.back(); }
};

Walk walk(const FolderHandle& root, const std::vector<std::string>& parts, bool make)
{
    Walk result;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const FolderHandle& at = result.parent(root);
        const Kind kind = at.kind(parts[i]);
        if (kind == Kind::Missing && !make) {
            result.stop = Kind::Missing;
            return result;
        }
        if (kind != Kind::Missing && kind != Kind::Folder) {
            result.stop = kind;
            return result;
        }
        FolderHandle next =
            kind == Kind::Missing ? at.makeFolder(parts[i], result.error) : at.folder(parts[i], result.error);
        if (result.error) {
            // A link put there since the look is refused by the open.
            result.stop = result.error.value() == ELOOP || result.error.value() == ENOTDIR ? Kind::Link : Kind::Other;
            return result;
        }
        result.folders.push_back(std::move(next));
    }
    return result;
}

// Why the path below root is no place for a file of the cell: empty when it
// is a file or missing.
std::string pathProblem(const FolderHandle& root, const std::string& relative)
{
    const std::vector<std::string> parts = components(relative);
    const Walk way = walk(root, parts, false);
    if (!way.reached(parts)) {
        const std::string folder = joined(parts, way.folders.size() + 1);
        switch (way.stop) {
        case Kind::Missing:
            return {};
        case Kind::Link:
            return relative + " lies behind the symbolic link " + folder;
        default:
            return relative + " lies below " + folder + ", which is not a folder";
        }
    }
    switch (way.parent(root).kind(parts.back())) {
    case Kind::Missing:
    case Kind::File:
        return {};
    case Kind::Link:
        return relative + " is a symbolic link";
    case Kind::Folder:
        return relative + " is a folder";
    case Kind::Other:
        break;
    }
    return relative + " is not a regular file";
}

// A link, or a thing that is neither file nor folder, below the folder.
std::string treeProblem(const FolderHandle& folder, const std::string& prefix = {}, int depth = 0)
{
    if (depth > deepestStaging)
        return "it is nested deeper than a cell is";
    std::error_code error;
    const std::vector<std::string> names = folder.entries(error);
    if (error)
        return "it cannot be read (" + error.message() + ")";
    for (const std::string& name : names) {
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        switch (folder.kind(name)) {
        case Kind::Link:
            return "it holds the symbolic link " + relative;
        case Kind::Other:
            return "it holds " + relative + ", which is neither a file nor a folder";
        case Kind::Folder: {
            const FolderHandle inside = folder.folder(name, error);
            if (error)
                return "it holds " + relative + ", which cannot be opened (" + error.message() + ")";
            if (std::string problem = treeProblem(inside, relative, depth + 1); !problem.empty())
                return problem;
            break;
        }
        case Kind::Missing:
        case Kind::File:
            break;
        }
    }
    return {};
}

std::string problemIn(const FolderHandle& cell, const FolderHandle& staging, const CellCommit& commit)
{
    if (std::string problem = treeProblem(staging); !problem.empty())
        return "the staging folder is damaged: " + problem;
    for (const std::string& relative : commit.moves) {
        if (!isSafeRelative(relative))
            return relative + " is no path inside the cell";
        if (std::string problem = pathProblem(staging, relative); !problem.empty())
            return problem;
        if (std::string problem = pathProblem(cell, relative); !problem.empty())
            return problem;
    }
    for (const std::string& relative : commit.removals) {
        if (!isSafeRelative(relative))
            return relative + " is no path inside the cell";
        if (std::string problem = pathProblem(cell, relative); !problem.empty())
            return problem;
    }
    return {};
}

bool isMarked(const FolderHandle& staging)
{
    std::error_code error;
    return staging.kind(std::string(stagingMarkerName)) == Kind::File
           && staging.readFile(std::string(stagingMarkerName), markerText.size(), error) == markerText && !error;
}

// What a save of this program leaves of a staging folder before its marker is
// complete, or once a clean-up has taken the marker: a folder by the
// incomplete name that holds nothing but at most a marker cut short.
bool isUnfinishedLeftover(const FolderHandle& cell, const std::string& name)
{
    if (!name.starts_with(incompleteStagingPrefix) || cell.kind(name) != Kind::Folder)
        return false;
    std::error_code error;
    const FolderHandle folder = cell.folder(name, error);
    const std::vector<std::string> names = error ? std::vector<std::string>{} : folder.entries(error);
    if (error)
        return false;
    if (names.empty())
        return true;
    const std::string marker(stagingMarkerName);
    if (names.size() != 1 || names.front() != marker || folder.kind(marker) != Kind::File)
        return false;
    const std::string text = folder.readFile(marker, markerText.size(), error);
    return !error && text.size() < markerText.size() && markerText.starts_with(text);
}

void reportStep(const TransactionStepHook& hook, const std::string& name)
{
    if (hook)
        hook(name);
}

// Six letters or digits, as mkdtemp picks them.
std::string randomSuffix()
{
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = letters[pick(engine)];
    return suffix;
}

// A new empty folder in the cell, named prefix and a random suffix; its name.
std::string makeUniqueFolder(const FolderHandle& cell, std::string_view prefix, std::error_code& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(prefix) + randomSuffix();
        cell.makeNewFolder(name, error);
        if (error != std::errc::file_exists)
            return error ? std::string() : name;
    }
    return {};
}

// Removes a staging folder of the cell in an order that leaves, wherever it
// stops, what finishing removes: first the folder takes an incomplete name
// (in one step, over an empty folder made for it), then its content goes,
// its marker last, then the folder itself.
void discard(const FolderHandle& cell, const std::string& name, const TransactionStepHook& hook, std::error_code& error)
{
    std::string retired = name;
    if (!name.starts_with(incompleteStagingPrefix)) {
        retired = makeUniqueFolder(cell, incompleteStagingPrefix, error);
        if (error)
            return;
        cell.rename(name, cell, retired, error);
        if (error) {
            std::error_code ignored;
            cell.removeFolder(retired, ignored);
            return;
        }
        reportStep(hook, "retired staging folder");
    }
    const FolderHandle folder = cell.folder(retired, error);
    const std::vector<std::string> names = error ? std::vector<std::string>{} : folder.entries(error);
    if (error)
        return;
    const std::string marker(stagingMarkerName);
    for (const std::string& entry : names) {
        if (entry == marker)
            continue;
        folder.removeTree(entry, error);
        if (error)
            return;
    }
    folder.removeFile(marker, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return;
    reportStep(hook, "unmarked staging folder");
    cell.removeFolder(retired, error);
}

// The record of a marked staging folder; nullopt when it has none. Throws
// DamagedSave when it is not a record this program writes.
std::optional<CellCommit> readRecord(const FolderHandle& staging)
{
    const std::string name(commitRecordName);
    switch (staging.kind(name)) {
    case Kind::Missing:
        return std::nullopt;
    case Kind::File:
        break;
    case Kind::Link:
        throw DamagedSave("it is a symbolic link");
    default:
        throw DamagedSave("it is not a regular file");
    }
    std::error_code error;
    const std::string text = staging.readFile(name, recordLimit, error);
    if (error)
        throw DamagedSave("it cannot be read (" + error.message() + ")");
    boost::system::error_code parseError;
    const boost::json::value document = boost::json::parse(text, parseError);
    const boost::json::object* record = parseError ? nullptr : document.if_object();
    const boost::json::value* format = record ? record->if_contains("format") : nullptr;
    if (!format || !format->is_string() || format->get_string() != recordFormat)
        throw DamagedSave("it is not a commit record of this program");
    CellCommit commit;
    const auto strings = [&](const char* key, std::vector<std::string>& into) {
        const boost::json::value* member = record->if_contains(key);
        const boost::json::array* list = member ? member->if_array() : nullptr;
        if (!list)
            throw DamagedSave(std::string("it has no list \"") + key + "\"");
        for (const boost::json::value& item : *list) {
            if (!item.is_string() || !isSafeRelative(std::string(item.get_string())))
                throw DamagedSave("it names " + (item.is_string() ? std::string(item.get_string()) : "a non-text")
                                  + ", which is no path inside the cell");
            into.emplace_back(item.get_string());
        }
    };
    strings("move", commit.moves);
    strings("remove", commit.removals);
    return commit;
}

std::vector<std::string> stagingNames(const FolderHandle& cell)
{
    std::error_code error;
    std::vector<std::string> names = cell.entries(error);
    std::erase_if(names, [&](const std::string& name) {
        return !name.starts_with(stagingPrefix) || cell.kind(name) != Kind::Folder;
    });
    std::sort(names.begin(), names.end());
    return names;
}

// The names of the marked staging folders.
std::vector<std::string> markedStaging(const FolderHandle& cell)
{
    std::vector<std::string> marked;
    for (const std::string& name : stagingNames(cell)) {
        std::error_code error;
        const FolderHandle staging = cell.folder(name, error);
        if (!error && isMarked(staging))
            marked.push_back(name);
    }
    return marked;
}

// A cell: "model.json" is there, or a complete record of a marked staging
// folder moves it in (a first save that was interrupted).
bool readsAsCell(const FolderHandle& cell, const std::vector<std::string>& marked)
{
    if (cell.kind("model.json") == Kind::File)
        return true;
    for (const std::string& name : marked) {
        std::error_code error;
        const FolderHandle staging = cell.folder(name, error);
        try {
            const std::optional<CellCommit> record = error ? std::nullopt : readRecord(staging);
            if (record && std::count(record->moves.begin(), record->moves.end(), "model.json") > 0)
                return true;
        } catch (const DamagedSave&) {
            // Judged when the folder is finished.
        }
    }
    return false;
}

// What finishing acts on: the marked staging folders, and the leftovers of
// staging folders that were never complete or whose clean-up was cut short.
// Nothing in a folder that is no cell.
struct Pending
{
    std::vector<std::string> saves;
    std::vector<std::string> leftovers;

    bool empty() const { return saves.empty() && leftovers.empty(); }
};

Pending pendingStaging(const FolderHandle& cell, CellFolder kind)
{
    Pending pending;
    pending.saves = markedStaging(cell);
    for (const std::string& name : stagingNames(cell))
        if (isUnfinishedLeftover(cell, name))
            pending.leftovers.push_back(name);
    if (!pending.empty() && kind == CellFolder::MustBeCell && !readsAsCell(cell, pending.saves))
        pending = {};
    return pending;
}

// Whether the record's work is done: every file it moves lies in the cell and
// no longer in the staging folder, and none it removes is left. The cell is
// then the new one, whole, whatever is left of the staging folder.
bool carriedOut(const FolderHandle& cell, const FolderHandle& staging, const CellCommit& commit)
{
    const auto isFile = [](const FolderHandle& root, const std::string& relative) {
        const std::vector<std::string> parts = components(relative);
        const Walk way = walk(root, parts, false);
        return way.reached(parts) && way.parent(root).kind(parts.back()) == Kind::File;
    };
    const auto isMissing = [](const FolderHandle& root, const std::string& relative) {
        const std::vector<std::string> parts = components(relative);
        const Walk way = walk(root, parts, false);
        return way.reached(parts) ? way.parent(root).kind(parts.back()) == Kind::Missing : way.stop == Kind::Missing;
    };
    for (const std::string& relative : commit.moves)
        if (!isMissing(staging, relative) || !isFile(cell, relative))
            return false;
    for (const std::string& relative : commit.removals)
        if (isFile(cell, relative))
            return false;
    return true;
}

void carryOut(const fs::path& cellPath, const FolderHandle& cell, const std::string& stagingName,
              const FolderHandle& staging, const CellCommit& commit, const TransactionStepHook& hook)
{
    const auto step = [&](const std::string& name) {
        if (hook)
            hook(name);
    };
    std::error_code error;
    for (const std::string& relative : commit.moves) {
        const std::vector<std::string> parts = components(relative);
        const Walk from = walk(staging, parts, false);
        // Already moved by an earlier, interrupted attempt.
        if (!from.reached(parts) || from.parent(staging).kind(parts.back()) == Kind::Missing)
            continue;
        const Walk to = walk(cell, parts, true);
        if (!to.reached(parts))
            throw CellWriteError(cellPath, relative,
                                 to.error ? to.error : std::make_error_code(std::errc::not_a_directory));
        from.parent(staging).rename(parts.back(), to.parent(cell), parts.back(), error);
        if (error)
            throw CellWriteError(cellPath, relative, error);
        step("moved " + relative);
    }
    for (const std::string& relative : commit.removals) {
        const std::vector<std::string> parts = components(relative);
        const Walk way = walk(cell, parts, false);
        if (!way.reached(parts) || way.parent(cell).kind(parts.back()) != Kind::File)
            continue;
        way.parent(cell).removeFile(parts.back(), error);
        if (error)
            throw CellWriteError(cellPath, relative, error);
        // Folders the removal left empty go too, up to the cell and never beyond.
        for (std::size_t i = way.folders.size(); i-- > 0;) {
            (i == 0 ? cell : way.folders[i - 1]).removeFolder(parts[i], error);
            if (error)
                break;
        }
        step("removed " + relative);
    }
    cell.sync(error);
    if (error)
        throw CellWriteError(cellPath, {}, error);
    staging.removeFile(std::string(commitRecordName), error);
    if (error && error.value() != ENOENT)
        throw CellWriteError(cellPath, {}, error);
    staging.sync(error);
    if (error)
        throw CellWriteError(cellPath, {}, error);
    step("committed");
    discard(cell, stagingName, hook, error);
    if (error)
        throw CellWriteError(cellPath, {}, error);
    step("cleaned");
}

struct OpenedTransaction
{
    FolderHandle cell;
    FolderHandle staging;
};

OpenedTransaction openTransaction(const fs::path& cell, const fs::path& staging)
{
    OpenedTransaction opened;
    std::error_code error;
    opened.cell = FolderHandle::open(cell, error);
    if (!error)
        opened.staging = opened.cell.folder(utf8Path(staging.filename()), error);
    if (error)
        throw CellWriteError(cell, {}, error);
    return opened;
}

// What syncTree flushes: every file and folder below a staging folder.
struct SyncList
{
    struct Item
    {
        const FolderHandle* folder = nullptr; // the folder itself, or the one that holds the file
        std::string name;                     // the file's name; empty for the folder
        std::string shown;                    // the cell's file or folder an error names
    };
    // Stable addresses: items point at them.
    std::deque<FolderHandle> folders;
    std::vector<Item> items;
};

void listFolder(const fs::path& cell, const FolderHandle& folder, const std::string& prefix, int depth, SyncList& list)
{
    std::error_code error;
    const std::vector<std::string> names = folder.entries(error);
    if (error)
        throw CellWriteError(cell, {}, error);
    for (const std::string& name : names) {
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        const Kind kind = folder.kind(name);
        if (kind == Kind::File) {
            list.items.push_back(
                {&folder, name, name == stagingMarkerName && prefix.empty() ? std::string() : relative});
        } else if (kind == Kind::Folder && depth < deepestStaging) {
            FolderHandle inside = folder.folder(name, error);
            if (error)
                throw CellWriteError(cell, relative, error);
            listFolder(cell, list.folders.emplace_back(std::move(inside)), relative, depth + 1, list);
        }
    }
    list.items.push_back({&folder, {}, prefix});
}

// Runs work(0) .. work(count - 1) on a few threads at once: a sync mostly
// waits for the disk, and waits that overlap end together.
void atOnce(std::size_t count, const std::function<void(std::size_t)>& work)
{
    constexpr std::size_t most = 8;
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(count, most); ++t) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break; // fewer threads: the calling thread does the rest
        }
    }
    drain();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

CellWriteError::CellWriteError(const fs::path& cell, const std::string& relative, std::error_code reason)
    : std::runtime_error("Could not write " + utf8Path(relative.empty() ? cell : cell / nativePath(relative)) + ": "
                         + reason.message()),
      relative_(relative), reason_(reason)
{}

bool isSaveBookkeeping(const fs::path& relative)
{
    const auto first = relative.begin();
    if (first == relative.end())
        return false;
    const std::string name = first->string();
    return name == savingLockName || (name.starts_with(stagingPrefix));
}

std::vector<fs::path> stagingFolders(const fs::path& cell)
{
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(cell, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(stagingPrefix) && it->is_directory() && !it->is_symlink())
            folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

fs::path createStagingFolder(const fs::path& cellPath, const TransactionStepHook& hook)
{
    std::error_code error;
    const FolderHandle cell = FolderHandle::open(cellPath, error);
    if (error)
        throw CellWriteError(cellPath, {}, error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string incomplete = makeUniqueFolder(cell, incompleteStagingPrefix, error);
        if (error)
            throw CellWriteError(cellPath, {}, error);
        reportStep(hook, "made staging folder");
        const FolderHandle staging = cell.folder(incomplete, error);
        if (!error)
            staging.writeFile(std::string(stagingMarkerName), markerText, error);
        if (!error)
            reportStep(hook, "marked staging folder");
        // Only now, with its marker complete, does it get the name that
        // makes it a staging folder; the name is on the disk before anything
        // is staged in it.
        const std::string name = std::string(stagingPrefix) + incomplete.substr(incompleteStagingPrefix.size());
        bool named = false;
        if (!error) {
            cell.renameToNewName(incomplete, cell, name, error);
            named = !error;
        }
        if (!error)
            cell.sync(error);
        if (!error)
            return cellPath / name;
        std::error_code ignored;
        discard(cell, named ? name : incomplete, {}, ignored);
        // A folder of that name that is not ours stays; another name is tried.
        if (error != std::errc::file_exists)
            throw CellWriteError(cellPath, {}, error);
    }
    throw CellWriteError(cellPath, {}, std::make_error_code(std::errc::file_exists));
}

void discardStagingFolder(const fs::path& staging)
{
    std::error_code error;
    const fs::path cellPath = staging.parent_path();
    const FolderHandle cell = FolderHandle::open(cellPath, error);
    if (!error)
        discard(cell, utf8Path(staging.filename()), {}, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw CellWriteError(cellPath, {}, error);
}

void syncTree(const fs::path& staging)
{
    std::error_code error;
    const fs::path cell = staging.parent_path();
    SyncList list;
    list.folders.push_back(FolderHandle::open(staging, error));
    if (error)
        throw CellWriteError(cell, {}, error);
    listFolder(cell, list.folders.front(), {}, 0, list);
    // Every file and folder at once, each once; the first failure in the
    // order of the walk is the one reported.
    std::vector<std::error_code> errors(list.items.size());
    atOnce(list.items.size(), [&](std::size_t i) {
        const SyncList::Item& item = list.items[i];
        if (item.name.empty())
            item.folder->sync(errors[i]);
        else
            item.folder->syncFile(item.name, errors[i]);
    });
    for (std::size_t i = 0; i < errors.size(); ++i)
        if (errors[i])
            throw CellWriteError(cell, list.items[i].shown, errors[i]);
}

void writeCommitRecord(const fs::path& staging, const CellCommit& commit)
{
    boost::json::object record;
    record["format"] = recordFormat;
    record["move"] = boost::json::value_from(commit.moves);
    record["remove"] = boost::json::value_from(commit.removals);
    const std::string text = boost::json::serialize(record);

    const std::string partial = std::string(commitRecordName) + ".partial";
    std::error_code error;
    const FolderHandle folder = FolderHandle::open(staging, error);
    if (!error)
        folder.writeFile(partial, text, error);
    if (!error)
        folder.rename(partial, folder, std::string(commitRecordName), error);
    if (!error)
        folder.sync(error);
    if (error) {
        std::error_code ignored;
        folder.removeFile(partial, ignored);
        throw CellWriteError(staging.parent_path(), {}, error);
    }
}

std::string commitProblem(const fs::path& cell, const fs::path& staging, const CellCommit& commit)
{
    const OpenedTransaction opened = openTransaction(cell, staging);
    return problemIn(opened.cell, opened.staging, commit);
}

void carryOutCommit(const fs::path& cell, const fs::path& staging, const CellCommit& commit,
                    const TransactionStepHook& hook)
{
    const OpenedTransaction opened = openTransaction(cell, staging);
    if (const std::string problem = problemIn(opened.cell, opened.staging, commit); !problem.empty())
        throw CellRecoveryError(unfinished(cell) + problem);
    carryOut(cell, opened.cell, utf8Path(staging.filename()), opened.staging, commit, hook);
}

bool hasInterruptedSaves(const fs::path& cell, CellFolder folder)
{
    std::error_code error;
    const FolderHandle handle = FolderHandle::open(cell, error);
    return !error && !pendingStaging(handle, folder).empty();
}

namespace {

// Whether a save is left that would change the cell: a marked staging folder
// whose record is not carried out in full (or cannot be read). Leftovers, and
// staging folders without a record, change nothing.
bool hasUnfinishedSaves(const fs::path& cell)
{
    std::error_code error;
    const FolderHandle handle = FolderHandle::open(cell, error);
    if (error)
        return false;
    for (const std::string& name : pendingStaging(handle, CellFolder::MustBeCell).saves) {
        const FolderHandle staging = handle.folder(name, error);
        if (error)
            continue; // gone meanwhile
        try {
            const std::optional<CellCommit> record = readRecord(staging);
            if (record && !carriedOut(handle, staging, *record))
                return true;
        } catch (const DamagedSave&) {
            return true;
        }
    }
    return false;
}

// What stays of a staging folder that changes nothing in the cell.
std::string notRemoved(const fs::path& cell, const std::string& name, const std::error_code& reason)
{
    return "The leftover " + utf8Path(cell / nativePath(name))
           + " of an unfinished save could not be removed: " + reason.message();
}

} // namespace

std::vector<std::string> finishInterruptedSaves(const fs::path& cell, CellFolder folder)
{
    std::vector<std::string> warnings;
    std::error_code error;
    const FolderHandle handle = FolderHandle::open(cell, error);
    if (error)
        return warnings; // nothing there to finish; the read or save that follows says what is wrong
    const Pending pending = pendingStaging(handle, folder);
    for (const std::string& name : pending.leftovers) {
        // They hold nothing of the cell: one that cannot go (read-only media) stops no read.
        // Only what was looked at goes: a folder that meanwhile holds more is not removed.
        if (!isUnfinishedLeftover(handle, name))
            continue;
        std::error_code failed;
        const FolderHandle leftover = handle.folder(name, failed);
        if (!failed && leftover.kind(std::string(stagingMarkerName)) == Kind::File)
            leftover.removeFile(std::string(stagingMarkerName), failed);
        if (!failed)
            handle.removeFolder(name, failed);
        if (failed && failed != std::errc::no_such_file_or_directory)
            warnings.push_back(notRemoved(cell, name, failed));
    }
    for (const std::string& name : pending.saves) {
        const std::string shown = utf8Path(cell / nativePath(name));
        const FolderHandle staging = handle.folder(name, error);
        if (error)
            continue; // gone meanwhile
        try {
            if (const std::string problem = treeProblem(staging); !problem.empty())
                throw DamagedSave("its staging folder " + shown + " is damaged: " + problem);
            std::optional<CellCommit> record;
            try {
                record = readRecord(staging);
            } catch (const DamagedSave& e) {
                throw DamagedSave("its commit record " + shown + "/" + std::string(commitRecordName)
                                  + " is damaged: " + e.what());
            }
            if (record) {
                if (const std::string problem = problemIn(handle, staging, *record); !problem.empty())
                    throw DamagedSave("its commit record " + shown + "/" + std::string(commitRecordName)
                                      + " is damaged: " + problem);
                try {
                    carryOut(cell, handle, name, staging, *record, {});
                } catch (const CellWriteError& e) {
                    // Half a commit is no cell; all of it, with only its record left, is the new one.
                    if (!carriedOut(handle, staging, *record))
                        throw;
                    warnings.push_back(notRemoved(cell, name, e.reason()));
                }
            } else {
                // Nothing of it was ever meant for the cell: where it cannot go, the cell stands as it is.
                discard(handle, name, {}, error);
                if (error && error != std::errc::no_such_file_or_directory)
                    warnings.push_back(notRemoved(cell, name, error));
            }
        } catch (const DamagedSave& e) {
            throw CellRecoveryError(unfinished(cell) + e.what());
        } catch (const CellWriteError& e) {
            throw CellRecoveryError(unfinished(cell) + e.reason().message());
        }
    }
    return warnings;
}

std::string cellBusyMessage(std::int64_t holderPid)
{
    return "The cell is being saved by another program"
           + (holderPid > 0 ? " (process " + std::to_string(holderPid) + ")" : std::string());
}

namespace {

// Who keeps the lock from the waiter, as CellBusyError says it.
std::string holderText(const FileLock& lock)
{
    if (lock.heldShared())
        return "The cell is being read by another program";
    return cellBusyMessage(lock.holderPid());
}

CellWaitCancelled waitCancelled(const FileLock& lock)
{
    return CellWaitCancelled(holderText(lock) + ": the wait was cancelled");
}

} // namespace

std::unique_ptr<FileLock> lockCell(const fs::path& cell, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>* cancelled)
{
    auto lock = std::make_unique<FileLock>((cell / std::string(savingLockName)).string());
    switch (lock->lock(timeout, cancelled)) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::Busy:
        throw CellBusyError(holderText(*lock));
    case FileLock::Result::Cancelled:
        throw waitCancelled(*lock);
    case FileLock::Result::Failed:
        if (lock->foundNoFile())
            throw CellLockError("The cell's lock file " + utf8Path(cell / std::string(savingLockName))
                                + " cannot be used: " + lock->error());
        break;
    }
    return lock;
}

std::unique_ptr<FileLock> lockCellForReading(const fs::path& cell, std::chrono::milliseconds timeout,
                                             const std::atomic<bool>* cancelled, std::vector<std::string>* warnings)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&deadline] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    if (warnings)
        warnings->clear();
    const std::string path = (cell / std::string(savingLockName)).string();
    {
        // A folder that is no cell is read (and refused) as it is: nothing is written into it.
        std::error_code error;
        const FolderHandle handle = FolderHandle::open(cell, error);
        if (error || !readsAsCell(handle, markedStaging(handle)))
            return std::make_unique<FileLock>(path, FileLock::Mode::Shared);
    }
    bool tidied = false;
    for (int round = 0; round < 3; ++round) {
        auto lock = std::make_unique<FileLock>(path, FileLock::Mode::Shared);
        switch (lock->lock(left(), cancelled)) {
        case FileLock::Result::Busy:
            throw CellBusyError(cellBusyMessage(lock->holderPid()));
        case FileLock::Result::Cancelled:
            throw waitCancelled(*lock);
        case FileLock::Result::Locked:
        case FileLock::Result::Failed:
            break;
        }
        // Held, no save can be under way: a staging folder now is one that a killed save left.
        // They are finished once; what stays of them without changing the cell (on read-only
        // media) is no reason to refuse.
        if (tidied ? !hasUnfinishedSaves(cell) : !hasInterruptedSaves(cell))
            return lock;
        lock.reset();
        const std::unique_ptr<FileLock> exclusive = lockCell(cell, left(), cancelled);
        std::vector<std::string> found = finishInterruptedSaves(cell);
        if (warnings)
            *warnings = std::move(found);
        tidied = true;
    }
    throw CellRecoveryError(unfinished(cell) + "it is left unfinished again and again");
}

} // namespace tamsor
