#pragma once

// A save of a cell directory as a transaction: every new file is staged in a
// hidden folder inside the cell and synced, then a commit record (the files
// to move into place and the ones to remove) is written atomically into that
// folder, then carried out, then the folder goes. Whoever finds a staging
// folder later finishes the work first: with a record it rolls forward,
// without one the folder is discarded and the old cell stands. Only folders
// that carry this program's marker are touched, only in a folder that is a
// cell, and every path is followed inside the cell without passing through a
// symbolic link: a record or staging folder that would is refused as damaged.
// A staging folder gets its name only once its marker is complete, and loses
// it first when it goes: before and after, it has an incomplete name, and a
// folder by that name holding at most a marker cut short is what a stopped
// save of this program left; whoever finishes saves removes it too.
// A save holds the cell's "saving.lock" exclusively from before it stages
// until its commit is done; readers hold it shared for their whole read, so
// they never see half of a commit.

#include "platform/file_lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tamsor {

inline constexpr std::string_view savingLockName = "saving.lock";
// How long a reader or a save waits for the saving lock of a live process.
inline constexpr std::chrono::milliseconds defaultCellLockTimeout = std::chrono::seconds(30);
inline constexpr std::string_view stagingPrefix = ".saving-";
// The name of a staging folder while it is made and while it is removed.
inline constexpr std::string_view incompleteStagingPrefix = ".saving-incomplete-";
inline constexpr std::string_view commitRecordName = "commit.json";
// Written into a staging folder before anything else: what marks it as a
// save's own. It is not cell content and is never moved into the cell.
inline constexpr std::string_view stagingMarkerName = ".rigwright-staging";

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

// The caller's flag ended a wait for the saving lock of a cell that a live
// process holds: "The cell is being saved by another program (process N):
// the wait was cancelled".
class CellWaitCancelled : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The saving lock of a cell cannot be used: "saving.lock" is a link, a
// folder or another thing that is not a regular file.
class CellLockError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A save could not write into the cell: "Could not write <cell>/<file>: <the
// system's reason>" (the cell alone for the transaction's own files).
class CellWriteError : public std::runtime_error
{
public:
    CellWriteError(const std::filesystem::path& cell, const std::string& relative, std::error_code reason);
    // The cell's file the write was for, relative to the cell; empty for the cell itself.
    const std::string& relative() const { return relative_; }
    const std::error_code& reason() const { return reason_; }

private:
    std::string relative_;
    std::error_code reason_;
};

// Called after each step of a transaction with the step's name: "made staging
// folder", "marked staging folder", "staged", "recorded", "moved <path>",
// "removed <path>", "committed", "retired staging folder", "unmarked staging
// folder", "cleaned".
using TransactionStepHook = std::function<void(const std::string& step)>;

struct CellCommit
{
    // Relative paths (separated by '/'), moved from the staging folder to the
    // same place in the cell, in this order.
    std::vector<std::string> moves;
    // Relative paths removed from the cell after the moves.
    std::vector<std::string> removals;
};

// Whether an interrupted save is finished in a folder that is not a cell yet.
enum class CellFolder
{
    // Only in a cell: a folder that holds "model.json", or whose staging
    // folder holds a complete record that moves one in (an interrupted first
    // save). Readers go by this.
    MustBeCell,
    // Also in any other folder: the one a save is about to make a cell.
    SavedInto,
};

// True for the transaction's own files: the lock and the staging folders
// (and anything below them). They are never cell content.
bool isSaveBookkeeping(const std::filesystem::path& relative);

// The folders of the cell directory whose names a staging folder has (links
// are left out), marked or not, incomplete names too.
std::vector<std::filesystem::path> stagingFolders(const std::filesystem::path& cell);

// A new staging folder in the cell directory, marked as this program's own:
// made and marked under an incomplete name, then given its own. The hook hears
// "made staging folder" and "marked staging folder". Throws CellWriteError.
std::filesystem::path createStagingFolder(const std::filesystem::path& cell, const TransactionStepHook& hook = {});

// Removes the staging folder, its marker last, under an incomplete name.
// Throws CellWriteError.
void discardStagingFolder(const std::filesystem::path& staging);

// Flushes every file below the staging folder, and the folders, to the disk,
// many at once, and returns when all are there. Throws CellWriteError naming
// the cell's file that a staged file becomes.
void syncTree(const std::filesystem::path& staging);

// Writes the record into the staging folder: complete or not there at all.
// Throws CellWriteError.
void writeCommitRecord(const std::filesystem::path& staging, const CellCommit& commit);

// Why the record cannot be carried out in the cell, empty when it can: a path
// that passes through a symbolic link (in the cell or in the staging folder),
// names one, or names a folder where a file belongs; a link or a thing that is
// neither file nor folder anywhere in the staging folder.
std::string commitProblem(const std::filesystem::path& cell, const std::filesystem::path& staging,
                          const CellCommit& commit);

// Carries out the record of the staging folder in the cell, then removes the
// record and the folder. Safe to repeat after an interruption at any point.
// Throws CellRecoveryError when commitProblem finds one (nothing is changed
// then), CellWriteError when a step fails.
void carryOutCommit(const std::filesystem::path& cell, const std::filesystem::path& staging, const CellCommit& commit,
                    const TransactionStepHook& hook = {});

// Whether finishInterruptedSaves has anything to do in the folder.
bool hasInterruptedSaves(const std::filesystem::path& cell, CellFolder folder = CellFolder::MustBeCell);

// Finishes every interrupted save of the cell: rolls forward a marked staging
// folder with a complete record, removes one without, and removes what a save
// left of a staging folder that was never complete or whose removal was cut
// short; other folders without the marker are left alone, and so is
// everything in a folder that is not a cell (unless it is saved into). The
// caller holds the cell's saving lock. A folder that changes nothing in the
// cell (no record, or one carried out in full already) and cannot be removed
// (read-only media, for example) stops nothing: the returned warnings say so,
// one for each ("The leftover <folder> of an unfinished save could not be
// removed: Read-only file system"). Throws CellRecoveryError naming the cell
// when a record that is not carried out yet cannot be (the cell would be a
// mix of two saves), or a record or staging folder is damaged; nothing of a
// damaged one is carried out.
std::vector<std::string> finishInterruptedSaves(const std::filesystem::path& cell,
                                                CellFolder folder = CellFolder::MustBeCell);

// Takes the cell's "saving.lock" exclusively, waiting at most timeout while a
// live process holds it; a lock file of a dead one is taken over at once.
// Throws CellBusyError ("The cell is being saved by another program (process
// N)", or "... being read ...") when the wait ends, CellWaitCancelled once
// cancelled (when given; looked at every few milliseconds) is set during the
// wait, and CellLockError naming the lock file when it is not a regular file.
// Where no lock file can be made (read-only media) the returned lock is not
// held and the caller goes on without it.
std::unique_ptr<FileLock> lockCell(const std::filesystem::path& cell, std::chrono::milliseconds timeout,
                                   const std::atomic<bool>* cancelled = nullptr);

// What every reader of a cell directory holds for its whole read: the shared
// side of "saving.lock", taken within the same bound, with the same messages
// and the same cancellation as a save's. An interrupted save is finished
// first, under the exclusive lock, exactly as the next save would; what that
// could not remove but leaves the cell whole goes into warnings (when given),
// replacing what they held. On read-only media, or with a lock file that is
// not a regular file (then no save can run either), the returned lock is not
// held. Throws CellBusyError, CellWaitCancelled, CellLockError or
// CellRecoveryError.
std::unique_ptr<FileLock> lockCellForReading(const std::filesystem::path& cell, std::chrono::milliseconds timeout,
                                             const std::atomic<bool>* cancelled = nullptr,
                                             std::vector<std::string>* warnings = nullptr);

// The text of CellBusyError for the process that holds the lock (0 or less
// when the lock file does not say), for every lock that guards a cell's save.
std::string cellBusyMessage(std::int64_t holderPid);

} // namespace tamsor
