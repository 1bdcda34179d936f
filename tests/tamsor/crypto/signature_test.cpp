/*
 * Checks verifyRsaSignature against signatures made on the spot with OpenSSL. One RSA key pair is
 * generated for the whole suite; the tests export its public half as PEM, sign a short byte string
 * and then alter one input at a time. Captured log text tells the two kinds of failure apart: a
 * signature that does not match is rejected silently, while a key that cannot be parsed leaves one
 * line.
 */
#include "crypto/signature.h"

#include "deployment/cell_signature_key.h"

#include "../support/log_capture.h"
#include "support/rsa_test_keys.h"

#include <gtest/gtest.h>

#include <memory>

namespace tamsor {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SignatureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { key_ = rw::test::generateRsaKey().release(); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    static std::string publicKeyPem(const char* structure)
    {
        return rw::test::keyPem(key_, EVP_PKEY_PUBLIC_KEY, structure);
    }

    static Bytes sign(const Bytes& data, const EVP_MD* digest)
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EXPECT_EQ(EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key_), 1);
        std::size_t size = 0;
        // With a null buffer this call only reports the largest size the signature may need. The
        // second call signs and sets size to the bytes written, to which the vector is then cut.
        EXPECT_EQ(EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size()), 1);
        Bytes signature(size);
        EXPECT_EQ(EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()), 1);
        signature.resize(size);
        return signature;
    }

    // Released from its smart pointer in SetUpTestSuite, so TearDownTestSuite has to free it.
    static inline EVP_PKEY* key_ = nullptr;
    // The zero byte and 0xff at the end would expose code that handles the data as a C string or
    // as text.
    const Bytes data_{'m', 'o', 'd', 'e', 'l', '.', 'j', 's', 'o', 'n', 0, 0xff};
};

TEST_F(SignatureTest, acceptsOnlyASha512SignatureOfTheSameData)
{
    const std::string key = publicKeyPem("SubjectPublicKeyInfo");
    test::LogCapture log;
    const Bytes signature = sign(data_, EVP_sha512());
    EXPECT_TRUE(verifyRsaSignature(data_, signature, key));

    Bytes changed = data_;
    changed.back() ^= 1;
    EXPECT_FALSE(verifyRsaSignature(changed, signature, key));
    Bytes damaged = signature;
    damaged[10] ^= 0x40;
    EXPECT_FALSE(verifyRsaSignature(data_, damaged, key));
    EXPECT_FALSE(verifyRsaSignature(data_, Bytes(signature.begin(), signature.end() - 1), key));
    EXPECT_FALSE(verifyRsaSignature(data_, {}, key));
    EXPECT_FALSE(verifyRsaSignature(data_, sign(data_, EVP_sha256()), key));
    // A valid key of another pair.
    EXPECT_FALSE(verifyRsaSignature(data_, signature, cellSignaturePublicKey));
    EXPECT_EQ(log.text(), "");
}

TEST_F(SignatureTest, logsAKeyThatCannotBeRead)
{
    const Bytes signature = sign(data_, EVP_sha512());
    for (const std::string& key : {publicKeyPem("type-specific"), std::string(), std::string("not a key")}) {
        test::LogCapture log;
        EXPECT_FALSE(verifyRsaSignature(data_, signature, key)) << key;
        EXPECT_EQ(log.text(), "Could not parse RSA pubkey\n") << key;
    }
}

} // namespace
} // namespace tamsor
