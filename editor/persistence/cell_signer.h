#pragma once

#include "persistence/save_options.h"

#include "cell/cancellation.h"

#include "crypto/base64.h"
#include "model/cell_transaction.h"

#include <boost/json/object.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace editor {

using tamsor::base64Encode;

class CellSigningException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The caller's cancellation stopped a signing before anything was written.
class CellSigningCancelled : public CellSigningException
{
public:
    CellSigningCancelled() : CellSigningException("The signing was cancelled") {}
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

// Signs a cell folder in place: under the cell's saving lock, held shared (a
// live save is waited for as long as the options allow), a save that a killed process
// left is finished first, the folder is read as the editor opens a cell
// ("model.json", "model.urdf" and "model.srdf" must read), then signCell and
// "signature.json" replaces an old one whole. Throws CellSigningException
// naming the folder when it is not a cell (it lacks "model.urdf" or
// "model.json"), with the loader's message when it does not read as one, when
// the lock stays held or the interrupted save cannot be finished, and naming
// the file and the reason when the document cannot be written.
// The folder is read with the options of an open (its lock wait, the bounds of
// mesh import), and as an open stops on a request of the cancellation, when
// given (in its wait for the lock too): then CellSigningCancelled, with
// nothing written. Returns what the read found and left beside the cell
// without it stopping the signing (the loader's warnings).
std::vector<std::string> writeCellSignature(const std::string& directory, const std::string& keyFile,
                                            const std::string& passphrase, const urdf::SaveOptions& reading = {},
                                            std::shared_ptr<urdf::Cancellation> cancellation = {});

} // namespace editor
