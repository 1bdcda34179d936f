#pragma once

// A save of a cell directory as a transaction: every new file is staged in a
// hidden folder inside the cell and synced, then a commit record (the files
// to move into place and the ones to remove) is written atomically into that
// folder, then carried out, then the folder goes. Whoever finds a staging
// folder later finishes the work first: with a record it rolls forward,
// without one the folder is discarded and the old cell stands.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace editor::urdf {

inline constexpr std::string_view savingLockName = "saving.lock";
inline constexpr std::string_view stagingPrefix = ".saving-";
inline constexpr std::string_view commitRecordName = "commit.json";

// Why an interrupted save could not be finished.
class CellRecoveryError : public std::runtime_error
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

} // namespace editor::urdf
