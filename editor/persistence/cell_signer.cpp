/*
 * Hashes the files of a cell, signs the list of hashes with an RSA key and writes the result as
 * JSON. writeCellSignature is the full path: it takes the cell's lock, loads the cell to prove
 * that it reads, then calls signCell, which collects the files and passes them to signFiles. There
 * the hashes become one text through cellSignedText, and CellSigner signs that text. The order of
 * the file list is part of what is signed, so it must stay the same from hashing to output.
 */
#include "persistence/cell_signer.h"

#include "persistence/model_serialiser.h"
#include "cell/project.h"
#include "model/cell_transaction.h"
#include "platform/utf8_path.h"
#include "crypto/digest.h"
#include "json/json_utils.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace editor {

namespace fs = std::filesystem;

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Hands the passphrase to OpenSSL's PEM reader without a further copy.
int passphraseCallback(char* buffer, int size, int, void* user)
{
    // The pointer is the string that the CellSigner constructor gave to the PEM reader.
    const std::string& passphrase = *static_cast<const std::string*>(user);
    // A passphrase longer than OpenSSL's buffer is cut to its size. The returned length marks the
    // end, so no terminating zero is written.
    const int length = std::min(size, static_cast<int>(passphrase.size()));
    std::copy_n(passphrase.data(), length, buffer);
    return length;
}

} // namespace

// Defined here, where the OpenSSL headers are included; the class declaration gets by with forward
// declarations.
void CellSigner::KeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

void CellSigner::ContextFree::operator()(EVP_MD_CTX* context) const
{
    EVP_MD_CTX_free(context);
}

CellSigner::CellSigner(const std::string& keyFile, const std::string& passphrase)
{
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(keyFile.c_str(), "r"));
    if (!file)
        throw CellSigningException("Could not open private key file");
    // The callback's argument is an untyped, non-const pointer, hence the cast; the callback only
    // reads the string.
    key_.reset(
        PEM_read_bio_PrivateKey(file.get(), nullptr, &passphraseCallback, const_cast<std::string*>(&passphrase)));
    // A wrong passphrase and a damaged file both end in null here, which is why the message only
    // asks about the password.
    if (!key_)
        throw CellSigningException("Failed to read private key file (incorrect password?)");
    // A key that reads fine but is of another kind is no matter of the passphrase.
    if (EVP_PKEY_get_base_id(key_.get()) != EVP_PKEY_RSA) {
        // The type name can be null, and building a string from null is undefined, so a fallback
        // word is used.
        const char* kind = EVP_PKEY_get0_type_name(key_.get());
        throw CellSigningException(std::string("The private key file holds a key of type ") + (kind ? kind : "unknown")
                                   + "; cells are signed with RSA keys");
    }
    // One context serves all calls of sign, which resets it each time.
    context_.reset(EVP_MD_CTX_new());
    if (!context_)
        throw CellSigningException("Failed to initialise signing");
}

CellSigner::~CellSigner() = default;

std::string CellSigner::sign(std::string_view bytes)
{
    // Clears what an earlier call left, including one that failed halfway, so a signer can be used
    // repeatedly.
    EVP_MD_CTX_reset(context_.get());
    // No padding is set, so OpenSSL's default for RSA keys applies, which is PKCS #1 v1.5.
    if (EVP_DigestSignInit(context_.get(), nullptr, EVP_sha512(), nullptr, key_.get()) != 1)
        throw CellSigningException("Failed to initialise signing");
    if (EVP_DigestSignUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
        throw CellSigningException("Failed to add data to be signed");
    std::size_t length = 0;
    // With a null buffer this only asks for the largest possible size; the second call writes the
    // signature and sets the true length. A 2048-bit key gives 256 bytes.
    if (EVP_DigestSignFinal(context_.get(), nullptr, &length) != 1)
        throw CellSigningException("Failed creating internal signature");
    std::string signature(length, '\0');
    if (EVP_DigestSignFinal(context_.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) != 1)
        throw CellSigningException("Failed writing RSA signature to result variable");
    signature.resize(length);
    return signature;
}

std::string cellSignedText(const boost::json::object& files)
{
    // Entries "a" with "11" and "b" with "22" give "a", "11", "b" and "22", each ended by a line
    // feed, the last one too. A value that is not a string leaves an empty line. Any change to
    // this layout invalidates existing signatures.
    std::string text;
    for (const boost::json::key_value_pair& entry : files) {
        text.append(entry.key().data(), entry.key().size());
        text += '\n';
        if (entry.value().is_string())
            text.append(entry.value().get_string().data(), entry.value().get_string().size());
        text += '\n';
    }
    return text;
}

boost::json::object signFiles(const std::map<std::string, std::string>& files, const std::string& keyFile,
                              const std::string& passphrase)
{
    // std::map orders by bytes, as the document must.
    boost::json::object hashes;
    // The JSON object keeps insertion order, so the map's order carries over to both the signed
    // text and the document.
    for (const auto& [relative, file] : files)
        hashes.emplace(relative, tamsor::toHex(tamsor::sha1File(file)));

    CellSigner signer(keyFile, passphrase);
    // Must happen before the hashes are moved into the document below, which leaves the object
    // without its entries.
    const std::string signature = signer.sign(cellSignedText(hashes));

    boost::json::object document;
    document.emplace("version", 2);
    document.emplace("files", std::move(hashes));
    document.emplace("signature",
                     tamsor::base64Encode(QByteArray(signature.data(), static_cast<qsizetype>(signature.size()))));
    return document;
}

boost::json::object signCell(const std::string& directory, const std::string& keyFile, const std::string& passphrase)
{
    const fs::path root = tamsor::nativePath(directory);
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        if (tamsor::isSaveBookkeeping(relative)) {
            // Skipping the entry alone would still descend into it if it is a folder; this keeps
            // its contents out as well.
            it.disable_recursion_pending();
            continue;
        }
        // Only plain files of the cell itself; a link could pull in anything.
        if (!it->is_regular_file() || it->is_symlink())
            continue;
        std::string name = tamsor::utf8Path(fs::path(relative).make_preferred());
        // The signature cannot cover itself. Only the top-level file matches, as the name holds
        // the whole relative path; one in a subfolder is signed like any other file.
        if (name == "signature.json")
            continue;
        files.emplace(std::move(name), it->path().string());
    }
    return signFiles(files, keyFile, passphrase);
}

std::vector<std::string> writeCellSignature(const std::string& directory, const std::string& keyFile,
                                            const std::string& passphrase, const urdf::SaveOptions& reading,
                                            std::shared_ptr<urdf::Cancellation> cancellation)
{
    const fs::path root = tamsor::nativePath(directory);
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw CellSigningException(directory + " is not a folder");
    // Names exactly the files that are missing. The error code overload makes an unreadable path
    // count as missing instead of throwing a file-system error.
    const auto requireCell = [&] {
        std::vector<std::string> missing;
        for (const char* name : {"model.urdf", "model.json"})
            if (!fs::is_regular_file(root / name, ec))
                missing.emplace_back(name);
        if (missing.size() == 1)
            throw CellSigningException(directory + " is not a cell folder: " + missing[0] + " is missing");
        if (missing.size() == 2)
            throw CellSigningException(directory + " is not a cell folder: " + missing[0] + " and " + missing[1]
                                       + " are missing");
    };
    // Only what reads as a cell is signed, read as the editor reads it. One shared hold of the saving lock
    // covers the read and the hashing, so the signature speaks for the cell that was read; the hold finishes
    // a save that a killed process left, and touches nothing in a folder that is no cell.
    urdf::ModelSerialiser reader(directory, reading);
    reader.setCancellation(std::move(cancellation));
    // Declared outside the try block so that the lock lasts to the end of the function, across
    // loading, hashing and writing.
    std::shared_ptr<void> hold;
    try {
        hold = reader.holdForLoading();
        // Checked only under the hold, because finishing an interrupted save can change which
        // files are present.
        requireCell();
        // The loaded project is discarded; what counts is that loading does not throw.
        urdf::Project::load(reader);
    } catch (const CellSigningException&) {
        // Passed on as it is. The general handler below would catch it too, and could report a
        // missing file as a cancellation.
        throw;
    } catch (const urdf::ProjectLoadCancelled&) {
        throw CellSigningCancelled();
    } catch (const std::exception& e) {
        // A read that failed because the request came is stopped, not failed.
        if (reader.cancellation() && reader.cancellation()->requested())
            throw CellSigningCancelled();
        throw CellSigningException(e.what());
    }
    // The last point at which a request is noticed: signCell takes no cancellation, so hashing and
    // writing run to their end.
    if (reader.cancellation() && reader.cancellation()->requested())
        throw CellSigningCancelled();
    const boost::json::object document = signCell(directory, keyFile, passphrase);
    // Replaced whole, so that a reader that checks meanwhile finds the old document or the new one.
    const std::string file = tamsor::utf8Path(root / "signature.json");
    std::string reason;
    if (!tamsor::writeJsonFile(document, file, &reason))
        throw CellSigningException("Could not write the cell signature file " + file + ": " + reason);
    // Collected while loading; they did not stop the signing, and the caller decides what to do
    // with them.
    return reader.loadWarnings();
}

} // namespace editor
