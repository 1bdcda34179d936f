#pragma once

// Throw-away RSA key pairs for signing tests; nothing here is ever stored.

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace rw::test {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using RsaKey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline RsaKey generateRsaKey(unsigned bits = 2048)
{
    return RsaKey(EVP_RSA_gen(bits));
}

// The key as PEM text: selection EVP_PKEY_PUBLIC_KEY with structure
// "SubjectPublicKeyInfo" or "type-specific", or EVP_PKEY_KEYPAIR with
// "PrivateKeyInfo" (encrypted with AES-256 when a passphrase is given).
inline std::string keyPem(EVP_PKEY* key, int selection, const char* structure, const std::string& passphrase = {})
{
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr), &OSSL_ENCODER_CTX_free);
    if (!passphrase.empty()) {
        EXPECT_EQ(OSSL_ENCODER_CTX_set_cipher(encoder.get(), "AES-256-CBC", nullptr), 1);
        EXPECT_EQ(OSSL_ENCODER_CTX_set_passphrase(
                      encoder.get(), reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size()),
                  1);
    }
    unsigned char* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(OSSL_ENCODER_to_data(encoder.get(), &data, &size), 1);
    std::string text(reinterpret_cast<char*>(data), size);
    OPENSSL_free(data);
    return text;
}

inline std::string publicKeyPem(EVP_PKEY* key)
{
    return keyPem(key, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
}

// Writes the private key as PEM into path.
inline void writePrivateKey(EVP_PKEY* key, const std::string& path, const std::string& passphrase = {})
{
    std::ofstream(path, std::ios::binary) << keyPem(key, EVP_PKEY_KEYPAIR, "PrivateKeyInfo", passphrase);
}

// RSASSA-PKCS1-v1_5 signature with SHA-512 over the text.
inline std::string signSha512(EVP_PKEY* key, const std::string& text)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, EVP_sha512(), nullptr, key), 1);
    std::size_t size = 0;
    EXPECT_EQ(
        EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(text.data()), text.size()),
        1);
    std::string signature(size, '\0');
    EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                             reinterpret_cast<const unsigned char*>(text.data()), text.size()),
              1);
    signature.resize(size);
    return signature;
}

} // namespace rw::test
