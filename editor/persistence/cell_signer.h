#pragma once

#include "crypto/base64.h"
#include "model/cell_transaction.h"

#include <boost/json/object.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace editor {

using tamsor::base64Encode;

class CellSigningException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Signs with an integrator's RSA private key (PEM, optionally encrypted).
// The passphrase is used once to open the key and is not kept.
class CellSigner
{
public:
    // Throws CellSigningException "Could not open private key file",
    // "Failed to read private key file (incorrect password?)" or, for a key
    // that is no RSA key, "The private key file holds a key of type EC; cells
    // are signed with RSA keys".
    CellSigner(const std::string& keyFile, const std::string& passphrase);
    ~CellSigner();
    CellSigner(const CellSigner&) = delete;
    CellSigner& operator=(const CellSigner&) = delete;

    // RSASSA-PKCS1-v1_5 with SHA-512 over the bytes.
    std::string sign(std::string_view bytes);

private:
    struct KeyFree
    {
        void operator()(EVP_PKEY* key) const;
    };
    struct ContextFree
    {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

// The text that a cell's signature covers: for each listed file, in the order
// given, its relative path and its 40-digit SHA-1, each followed by a line feed.
std::string cellSignedText(const boost::json::object& files);

// The signature document over the files given, relative path (with the
// platform's separator) -> the file whose bytes are hashed for it.
boost::json::object signFiles(const std::map<std::string, std::string>& files, const std::string& keyFile,
                              const std::string& passphrase);

// The signature document of the cell directory: {"version": 2, "files": every
// regular file below the directory (links are not followed) by relative path,
// in byte order, except the top-level "signature.json" and a save's lock and
// staging folders, "signature": Base64}.
// Writes nothing. Throws CellSigningException, or the file-system error when
// the directory cannot be walked.
boost::json::object signCell(const std::string& directory, const std::string& keyFile, const std::string& passphrase);

// Signs a cell folder in place: under the cell's saving lock (a live save is
// waited for at most lockTimeout), a save that a killed process left is
// finished first, then signCell and "signature.json" replaces an old one.
// Throws CellSigningException naming the folder when it is not a cell (it
// lacks "model.urdf" or "model.json"), when the lock stays held or the
// interrupted save cannot be finished, and naming the file when the document
// cannot be written.
void writeCellSignature(const std::string& directory, const std::string& keyFile, const std::string& passphrase,
                        std::chrono::milliseconds lockTimeout = tamsor::defaultCellLockTimeout);

} // namespace editor
