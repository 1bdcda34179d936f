#include "crypto/signature.h"

#include "log/log.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace tamsor {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool verifyRsaSignature(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& signature,
                        const std::string& publicKey)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKey.data(), static_cast<int>(publicKey.size())));
    // Only the SubjectPublicKeyInfo block ("PUBLIC KEY") of an RSA key counts,
    // not the PKCS#1 "RSA PUBLIC KEY" block that OpenSSL's PEM readers also take.
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    unsigned char* der = nullptr;
    long length = 0;
    if (bio && PEM_bytes_read_bio(&der, &length, nullptr, PEM_STRING_PUBLIC, bio.get(), nullptr, nullptr) == 1) {
        const unsigned char* cursor = der;
        key.reset(d2i_PUBKEY(nullptr, &cursor, length));
        OPENSSL_free(der);
        if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
            key.reset();
    }
    if (!key) {
        TAMSOR_LOG(warning) << "Could not parse RSA pubkey";
        return false;
    }

    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context)
        return false;
    // The default padding of an RSA key is PKCS #1 v1.5 with the DigestInfo of the digest.
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha512(), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

} // namespace tamsor
