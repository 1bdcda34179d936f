#include "model/cell_transaction.h"

#include "platform/utf8_path.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tamsor {

namespace fs = std::filesystem;

namespace {

std::string systemError(int error)
{
    return std::generic_category().message(error);
}

void syncPath(const fs::path& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("Could not open for syncing", path, std::error_code(errno, std::generic_category()));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) // some file systems cannot sync folders
        throw fs::filesystem_error("Could not sync", path, std::error_code(error, std::generic_category()));
}

// A record path stays inside the cell: relative, no "..", no empty text.
bool isSafeRelative(const std::string& relative)
{
    const fs::path path = nativePath(relative);
    if (relative.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory())
        return false;
    for (const fs::path& part : path)
        if (part == ".." || part == ".")
            return false;
    return !isSaveBookkeeping(path);
}

CellCommit readCommitRecord(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    boost::system::error_code error;
    const boost::json::value document = boost::json::parse(text.str(), error);
    CellCommit commit;
    const auto strings = [&](const char* key, std::vector<std::string>& into) {
        const boost::json::value* member = document.is_object() ? document.as_object().if_contains(key) : nullptr;
        const boost::json::array* list = member ? member->if_array() : nullptr;
        if (!list)
            throw CellRecoveryError("the commit record " + utf8Path(file) + " is damaged");
        for (const boost::json::value& item : *list) {
            if (!item.is_string() || !isSafeRelative(std::string(item.get_string())))
                throw CellRecoveryError("the commit record " + utf8Path(file) + " is damaged");
            into.emplace_back(item.get_string());
        }
    };
    if (error)
        throw CellRecoveryError("the commit record " + utf8Path(file) + " is damaged");
    strings("move", commit.moves);
    strings("remove", commit.removals);
    return commit;
}

void removeEmptyParents(const fs::path& cell, fs::path folder)
{
    std::error_code ec;
    while (folder != cell && folder.has_relative_path() && fs::is_empty(folder, ec) && !ec) {
        if (!fs::remove(folder, ec) || ec)
            return;
        folder = folder.parent_path();
    }
}

} // namespace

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

fs::path createStagingFolder(const fs::path& cell)
{
    std::string pattern = (cell / (std::string(stagingPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw fs::filesystem_error("Could not create a staging folder", cell,
                                   std::error_code(errno, std::generic_category()));
    return fs::path(pattern);
}

void syncTree(const fs::path& folder)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink())
            continue;
        if (entry.is_regular_file() || entry.is_directory())
            syncPath(entry.path(), entry.is_directory());
    }
    syncPath(folder, true);
}

void writeCommitRecord(const fs::path& staging, const CellCommit& commit)
{
    boost::json::object record;
    record["move"] = boost::json::value_from(commit.moves);
    record["remove"] = boost::json::value_from(commit.removals);
    const std::string text = boost::json::serialize(record);

    const fs::path partial = staging / (std::string(commitRecordName) + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw fs::filesystem_error("Could not write the commit record", partial,
                                       std::make_error_code(std::errc::io_error));
    }
    syncPath(partial, false);
    fs::rename(partial, staging / commitRecordName);
    syncPath(staging, true);
}

void carryOutCommit(const fs::path& cell, const fs::path& staging, const CellCommit& commit,
                    const TransactionStepHook& hook)
{
    const auto step = [&](const std::string& name) {
        if (hook)
            hook(name);
    };
    for (const std::string& relative : commit.moves) {
        const fs::path from = staging / nativePath(relative);
        const fs::path to = cell / nativePath(relative);
        // Already moved by an earlier, interrupted attempt.
        if (!fs::exists(fs::symlink_status(from)))
            continue;
        fs::create_directories(to.parent_path());
        fs::rename(from, to);
        step("moved " + relative);
    }
    for (const std::string& relative : commit.removals) {
        const fs::path file = cell / nativePath(relative);
        if (fs::symlink_status(file).type() != fs::file_type::regular)
            continue;
        fs::remove(file);
        removeEmptyParents(cell, file.parent_path());
        step("removed " + relative);
    }
    syncPath(cell, true);
    fs::remove(staging / commitRecordName);
    syncPath(staging, true);
    step("committed");
    fs::remove_all(staging);
    step("cleaned");
}

void finishInterruptedSaves(const fs::path& cell)
{
    for (const fs::path& staging : stagingFolders(cell)) {
        try {
            const fs::path record = staging / commitRecordName;
            if (fs::is_regular_file(fs::symlink_status(record)))
                carryOutCommit(cell, staging, readCommitRecord(record));
            else
                fs::remove_all(staging);
        } catch (const fs::filesystem_error& e) {
            throw CellRecoveryError("The cell " + utf8Path(cell) + " holds an unfinished save that cannot be "
                                    + "completed: " + systemError(e.code().value()));
        } catch (const CellRecoveryError& e) {
            // A record that cannot be read was never completed by us.
            std::error_code ec;
            fs::remove_all(staging, ec);
            if (ec)
                throw CellRecoveryError("The cell " + utf8Path(cell) + " holds an unfinished save that cannot be "
                                        + "completed: " + ec.message());
        }
    }
}

std::string cellBusyMessage(std::int64_t holderPid)
{
    return "The cell is being saved by another program"
           + (holderPid > 0 ? " (process " + std::to_string(holderPid) + ")" : std::string());
}

std::unique_ptr<FileLock> lockCell(const fs::path& cell, std::chrono::milliseconds timeout)
{
    auto lock = std::make_unique<FileLock>((cell / std::string(savingLockName)).string());
    if (lock->lock(timeout) == FileLock::Result::Busy)
        throw CellBusyError(cellBusyMessage(lock->holderPid()));
    return lock;
}

void finishInterruptedSavesLocked(const fs::path& cell, std::chrono::milliseconds timeout)
{
    if (stagingFolders(cell).empty())
        return;
    const std::unique_ptr<FileLock> lock = lockCell(cell, timeout);
    finishInterruptedSaves(cell);
}

} // namespace tamsor
