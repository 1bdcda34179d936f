#pragma once

// A save of a cell directory as a transaction: every new file is staged in a
// hidden folder inside the cell and synced, then a commit record (the files
// to move into place and the ones to remove) is written atomically into that
// folder, then carried out, then the folder goes. Whoever finds a staging
// folder later finishes the work first: with a record it rolls forward,
// without one the folder is discarded and the old cell stands.

#include "platform/file_lock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsor {

inline constexpr std::string_view savingLockName = "saving.lock";
// How long a reader or a save waits for the saving lock of a live process.
inline constexpr std::chrono::milliseconds defaultCellLockTimeout = std::chrono::seconds(30);
inline constexpr std::string_view stagingPrefix = ".saving-";
inline constexpr std::string_view commitRecordName = "commit.json";

// Why an interrupted save could not be finished.
class CellRecoveryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The saving lock of a cell is held by a live process for longer than the
// wait allowed.
class CellBusyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Called after each step of a transaction with the step's name: "staged",
// "recorded", "moved <path>", "removed <path>", "committed", "cleaned".
using TransactionStepHook = std::function<void(const std::string& step)>;

struct CellCommit
{
    // Relative paths (separated by '/'), moved from the staging folder to the
    // same place in the cell, in this order.
    std::vector<std::string> moves;
    // Relative paths removed from the cell after the moves.
    std::vector<std::string> removals;
};

// True for the transaction's own files: the lock and the staging folders
// (and anything below them). They are never cell content.
bool isSaveBookkeeping(const std::filesystem::path& relative);

// The staging folders that lie in the cell directory.
std::vector<std::filesystem::path> stagingFolders(const std::filesystem::path& cell);

// A new, empty staging folder in the cell directory.
std::filesystem::path createStagingFolder(const std::filesystem::path& cell);

// Flushes every file below the folder, and the folders, to the disk.
void syncTree(const std::filesystem::path& folder);

// Writes the record into the staging folder: complete or not there at all.
void writeCommitRecord(const std::filesystem::path& staging, const CellCommit& commit);

// Carries out the record of the staging folder in the cell, then removes the
// record and the folder. Safe to repeat after an interruption at any point.
void carryOutCommit(const std::filesystem::path& cell, const std::filesystem::path& staging, const CellCommit& commit,
                    const TransactionStepHook& hook = {});

// Finishes every interrupted save of the cell: rolls forward a staging
// folder with a complete record, removes one without. The caller holds the
// cell's saving lock. Throws CellRecoveryError naming the cell when the
// directory cannot be changed (read-only media, for example).
void finishInterruptedSaves(const std::filesystem::path& cell);

// Takes the cell's "saving.lock", waiting at most timeout while a live
// process holds it; a lock file of a dead one is taken over at once. Throws
// CellBusyError ("The cell is being saved by another program (process N)")
// when the wait ends. Where no lock file can be made (read-only media) the
// returned lock is not held and the caller goes on without it.
std::unique_ptr<FileLock> lockCell(const std::filesystem::path& cell, std::chrono::milliseconds timeout);

// The text of CellBusyError for the process that holds the lock (0 or less
// when the lock file does not say), for every lock that guards a cell's save.
std::string cellBusyMessage(std::int64_t holderPid);

// What every reader of a cell directory does first: when a save was
// interrupted (a staging folder lies in the cell), finishes it under the
// saving lock, exactly as the next save would. Takes no lock when there is
// nothing to finish. Throws CellBusyError or CellRecoveryError.
void finishInterruptedSavesLocked(const std::filesystem::path& cell,
                                  std::chrono::milliseconds timeout = defaultCellLockTimeout);

} // namespace tamsor
