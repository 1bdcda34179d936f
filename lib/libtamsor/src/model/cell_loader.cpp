/*
 * Reads a cell directory under a shared lock and checks its files against a signed list of hashes.
 * Opening goes through holdForReading, which gets the lock and then reads the header; later reads
 * go through readLock, which reuses a hold that is still alive or takes a lock of its own. A
 * failed open leaves its text in recoveryError_, and readModel and verifySignature then fail at
 * once until a new holdForReading succeeds. verifySignature ties the files to the list by their
 * hashes, and the list to the key by the signature.
 */
#include "model/cell_loader.h"

#include "model/json_conversions.h"
#include "model/model_json.h"
#include "crypto/base64.h"
#include "deployment/cell_signature_key.h"
#include "crypto/digest.h"
#include "json/json_utils.h"
#include "log/log.h"
#include "platform/utf8_path.h"
#include "crypto/signature.h"

#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tamsor {

namespace fs = std::filesystem;

namespace {

const std::string readSignatureError = "Could not verify cell contents (error reading signature)";

// A refused entry fails the check in any case, while a missing one fails it only when the caller
// requires all files.
enum class ListedFile
{
    regular,
    missing,
    refused
};

// Where the entry of "files" lies. Keys written on Windows use backslashes;
// they name the same file here. `canonicalRoot` is empty when the root could not
// be resolved; then no file is accepted.
ListedFile locate(const fs::path& root, const fs::path& canonicalRoot, const std::string& key, fs::path& file)
{
    std::string portable = key;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const fs::path relative = nativePath(portable);
    // Joining root with an absolute path would drop the root: "/etc/x" would stay "/etc/x".
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory())
        return ListedFile::refused;
    // Whole components are compared, so "a..b" is accepted while "a/../b" is refused, even though
    // it stays inside the cell.
    for (const fs::path& component : relative)
        if (component == "..")
            return ListedFile::refused;

    file = root / relative;
    std::error_code ec;
    // symlink_status does not follow a link in the last component, so a link is seen as a link and
    // refused below. The not_found test comes before that of ec because a missing file may set ec
    // too.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (status.type() == fs::file_type::not_found)
        return ListedFile::missing;
    if (ec || status.type() != fs::file_type::regular)
        return ListedFile::refused;
    // A linked folder on the way could still lead out of the cell.
    if (canonicalRoot.empty())
        return ListedFile::refused;
    const fs::path canonicalFile = fs::canonical(file, ec);
    if (ec)
        return ListedFile::refused;
    // The file lies inside when the root's components are used up first. Comparing components
    // rather than text matters: for the root /cells/a, the file /cells/ab/x differs at "ab" and is
    // refused, though its text starts with the root's.
    const auto [rootEnd, fileIt] =
        std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), canonicalFile.begin(), canonicalFile.end());
    return rootEnd == canonicalRoot.end() ? ListedFile::regular : ListedFile::refused;
}

} // namespace

CellLoader::CellLoader(std::string directory, std::chrono::milliseconds lockTimeout, const std::atomic<bool>* cancelled)
    : directory_(std::move(directory)), lockTimeout_(lockTimeout), cancelled_(cancelled),
      verifyingKey_(cellSignaturePublicKey)
{
    try {
        // The returned lock is dropped at once, so the constructor holds the cell only while the
        // header is read. A caller that needs several reads of one version calls holdForReading
        // itself and keeps the result.
        holdForReading();
    } catch (const std::runtime_error&) {
        // Logged and kept by holdForReading.
    }
}

std::shared_ptr<FileLock> CellLoader::holdForReading()
{
    std::shared_ptr<FileLock> lock;
    openCancelled_ = false;
    try {
        lock =
            std::shared_ptr<FileLock>(lockCellForReading(nativePath(directory_), lockTimeout_, cancelled_, &warnings_));
    } catch (const CellWaitCancelled& e) {
        // A cancelled wait also fills recoveryError_, so later reads fail without waiting; the
        // flag lets callers tell it from a real failure.
        openCancelled_ = true;
        recoveryError_ = e.what();
        TAMSOR_LOG(info) << "Stopped reading the cell " << directory_ << ": " << recoveryError_;
        error_ = recoveryError_;
        throw;
    } catch (const std::runtime_error& e) {
        recoveryError_ = e.what();
        TAMSOR_LOG(error) << "Could not read the cell " << directory_ << ": " << recoveryError_;
        error_ = recoveryError_;
        throw;
    }
    // Cleared only once the lock is held, so a successful retry makes readModel and
    // verifySignature usable again.
    recoveryError_.clear();
    for (const std::string& warning : warnings_)
        TAMSOR_LOG(warning) << warning;
    // Only a weak reference is kept: the lock ends when the caller lets go of it, not when the
    // loader dies. A bad header does not throw here; it is reported in error_ and the lock is
    // still returned.
    hold_ = lock;
    readHeader();
    return lock;
}

std::shared_ptr<FileLock> CellLoader::readLock() const
{
    // lock() either yields an owning pointer or nothing, so the hold cannot end between the test
    // and its use.
    if (std::shared_ptr<FileLock> held = hold_.lock())
        return held;
    return std::shared_ptr<FileLock>(lockCellForReading(nativePath(directory_), lockTimeout_, cancelled_));
}

void CellLoader::readHeader()
{
    error_.clear();
    const std::string file = path("model.json");
    try {
        const boost::json::value document = parseJsonText(readJsonText(file, file), std::string());
        const boost::json::object& object = document.as_object();
        // The name, UUID and version are required, and a missing one ends in the handler below.
        // The description is optional and is cleared first, so that a second read does not keep an
        // old one.
        name_ = boost::json::value_to<std::string>(object.at("name"));
        uuid_ = uuidFromJson(object, "uuid", true);
        version_ = boost::json::value_to<std::string>(object.at("version"));
        description_.clear();
        if (const boost::json::value* description = object.if_contains("description"))
            description_ = boost::json::value_to<std::string>(*description);
    } catch (const std::exception& e) {
        // The JSON library's own text carries its source location; the code's message is enough.
        const auto* systemError = dynamic_cast<const boost::system::system_error*>(&e);
        const std::string reason = systemError ? systemError->code().message() : std::string(e.what());
        TAMSOR_LOG(error) << "Error reading model properties from '" << file << "': " << reason;
        error_ = "Could not read config file: " + reason;
    }
}

// With recoveryError_ empty, later reads do go to the directory, using the default timeout and no
// cancel flag.
CellLoader::CellLoader(std::string name, std::string directory)
    : directory_(std::move(directory)), name_(std::move(name)), uuid_(newProcessUuid()), version_("0.0.0"),
      verifyingKey_(cellSignaturePublicKey)
{}

std::string CellLoader::path(std::string_view name) const
{
    return directory_ + "/" + std::string(name);
}

ModelProperties CellLoader::readModel() const
{
    // Checked before readLock, which could otherwise wait for the whole timeout again.
    if (!recoveryError_.empty())
        throw std::runtime_error(recoveryError_);
    const std::shared_ptr<FileLock> lock = readLock();
    const std::string file = path("model.json");
    const std::string text = readJsonText(file, file);
    return readJsonRecord(file, text, [&] {
        const boost::json::value document = parseJsonText(text, file);
        return modelPropertiesFromJson(document.as_object(), true);
    });
}

bool CellLoader::verifySignature(std::string& error, bool requireAllFiles) const
{
    if (!recoveryError_.empty()) {
        error = recoveryError_;
        return false;
    }
    // Declared outside the try block so that the list and the files it names are read under the
    // same lock, up to the return.
    std::shared_ptr<FileLock> lock;
    try {
        lock = readLock();
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
    boost::json::object document;
    std::map<std::string, std::string> files; // ascending byte order of the path
    try {
        const std::string signatureFile = path("signature.json");
        boost::json::value parsed = boost::json::parse(readJsonText(signatureFile, signatureFile));
        if (!parsed.is_object())
            throw std::runtime_error("not an object");
        document = std::move(parsed.get_object());
        const boost::json::value* listed = document.if_contains("files");
        if (!listed || !listed->is_object())
            throw std::runtime_error("no file list");
        for (const boost::json::key_value_pair& entry : listed->get_object()) {
            if (!entry.value().is_string())
                throw std::runtime_error("hash is not a string");
            files[std::string(entry.key())] = std::string(entry.value().get_string());
        }
        const boost::json::value* signature = document.if_contains("signature");
        if (!signature || !signature->is_string())
            throw std::runtime_error("no signature");
    } catch (const std::exception&) {
        error = readSignatureError;
        return false;
    }

    const fs::path root = nativePath(directory_);
    std::error_code rootError;
    fs::path canonicalRoot = fs::canonical(root, rootError);
    if (rootError)
        canonicalRoot.clear();
    std::string signedText;
    for (const auto& [name, hash] : files) {
        // The text is built in the map's order, not the document's: "b" with hash 22 and "a" with
        // hash 11 give "a\n11\nb\n22\n". A missing file is added before it is skipped, because the
        // signature covers the whole list.
        signedText += name + '\n' + hash + '\n';
        fs::path file;
        switch (locate(root, canonicalRoot, name, file)) {
        case ListedFile::refused:
            error = "Could not verify cell contents (invalid file '" + name + "')";
            return false;
        case ListedFile::missing:
            if (!requireAllFiles)
                continue;
            error = "Could not verify cell contents (missing file '" + name + "')";
            return false;
        case ListedFile::regular:
            break;
        }
        // A file that was located but yields no digest fails here even without requireAllFiles.
        const std::optional<Sha1Digest> digest = readSha1(file.string());
        if (!digest) {
            error = "Could not verify cell contents (missing file '" + name + "')";
            return false;
        }
        // The comparison is exact, so the listed hash has to use the same letter case as toHex.
        if (toHex(*digest) != hash) {
            error = "Could not verify cell contents (file hash mismatch in " + name + ")";
            return false;
        }
    }

    // The member was found to be a string during parsing, so get_string is valid here. Matching
    // hashes alone prove little, as anyone who changes a file could list its new hash; the
    // signature over the list closes that gap.
    const QByteArray signature = base64Decode(document.at("signature").get_string());
    if (!verifyRsaSignature(std::vector<std::uint8_t>(signedText.begin(), signedText.end()),
                            std::vector<std::uint8_t>(signature.begin(), signature.end()), verifyingKey_)) {
        error = "Could not verify cell contents (signature mismatch)";
        return false;
    }
    TAMSOR_LOG(debug) << "Verified cell contents are signed";
    return true;
}

Uuid uuidFromJson(const boost::json::object& object, std::string_view key, bool required)
{
    // Only an absent key counts as missing: a JSON null is present and goes to the conversion,
    // whether required or not.
    const boost::json::value* value = object.if_contains(key);
    if (!value) {
        if (required)
            throw std::runtime_error("missing required UUID");
        return Uuid{};
    }
    return boost::json::value_to<Uuid>(*value);
}

} // namespace tamsor
