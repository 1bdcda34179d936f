#pragma once

#include "model/cell_transaction.h"
#include "model/model_properties.h"
#include "ids/uuid.h"

#include <boost/json/object.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tamsor {

// Reads a cell directory: the header of "model.json" (name, UUID, version,
// description), the whole model record, and the check of the cell's files
// against "signature.json". Every read holds the cell's saving lock shared,
// so that no save commits in the middle of it; a save that a killed process
// left half done is finished (or undone) first, as every reader of a cell
// does; a cell where that cannot be done is not read at all.
class CellLoader
{
public:
    // Finishes an interrupted save (waiting at most lockTimeout for a live
    // one), then reads the header. Never throws: a failure is logged and kept
    // in error(), that of finishing the save in recoveryError() too. Later
    // reads wait as long for the lock. cancelled, when given, ends every wait
    // of the loader for the lock once it is set (the wait fails with
    // CellWaitCancelled's text); it must outlive the loader.
    explicit CellLoader(std::string directory, std::chrono::milliseconds lockTimeout = defaultCellLockTimeout,
                        const std::atomic<bool>* cancelled = nullptr);
    // A new cell: the name, a fresh UUID, version "0.0.0"; reads nothing.
    CellLoader(std::string name, std::string directory);

    const std::string& directory() const { return directory_; }
    const std::string& error() const { return error_; }
    // Why the cell could not be brought to a whole state (an interrupted save
    // on read-only media, or a live save that holds the lock too long);
    // empty when it is whole. Then readModel throws, verifySignature fails and
    // Workcell::load returns nothing with this text, none of them waiting for
    // the lock again; holdForReading tries anew.
    const std::string& recoveryError() const { return recoveryError_; }
    // The last open's wait for the lock was ended by the caller's flag (recoveryError() says so too).
    bool openCancelled() const { return openCancelled_; }
    // What the last open found and left without it stopping the read (the
    // leftover of a save that changed nothing, which could not be removed).
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::string& name() const { return name_; }
    const Uuid& uuid() const { return uuid_; }
    const std::string& version() const { return version_; }
    const std::string& description() const { return description_; }

    // The directory, "/" and the relative name.
    std::string path(std::string_view name) const;

    // The whole "model.json", read strictly; throws on any error.
    ModelProperties readModel() const;

    // Holds the cell's saving lock shared while the returned lock lives and
    // reads the header again under it: meanwhile the loader's reads take no
    // lock of their own and, with no save able to commit, read the version of
    // the cell that the header comes from. Throws CellBusyError,
    // CellWaitCancelled, CellLockError or CellRecoveryError (then
    // recoveryError() says so too).
    std::shared_ptr<FileLock> holdForReading();

    // The PEM public key that signatures are checked with; the deployment's
    // cell-signature key unless replaced.
    void setVerifyingKey(std::string publicKeyPem) { verifyingKey_ = std::move(publicKeyPem); }

    // True when every file listed in "signature.json" has its listed SHA-1 and
    // the signature over the list holds. On false, error holds the reason. Only
    // regular files inside the cell are opened: an entry that is absolute,
    // climbs out with "..", or names a link or another kind of file fails the
    // check. A listed file that does not exist fails only with requireAllFiles.
    // Files that are not listed are not looked at. Never throws.
    bool verifySignature(std::string& error, bool requireAllFiles) const;

private:
    // The hold of holdForReading while it lives, else a lock of its own.
    std::shared_ptr<FileLock> readLock() const;
    void readHeader();

    std::string directory_;
    std::chrono::milliseconds lockTimeout_ = defaultCellLockTimeout;
    const std::atomic<bool>* cancelled_ = nullptr;
    mutable std::weak_ptr<FileLock> hold_;
    std::string error_;
    std::string recoveryError_;
    bool openCancelled_ = false;
    std::vector<std::string> warnings_;
    std::string name_;
    Uuid uuid_{};
    std::string version_;
    std::string description_;
    std::string verifyingKey_;
};

// The UUID member key of the object: the nil UUID when absent and not
// required, std::runtime_error("missing required UUID") when absent and
// required; a value that is not a UUID string fails with the conversion's error.
Uuid uuidFromJson(const boost::json::object& object, std::string_view key, bool required);

} // namespace tamsor
