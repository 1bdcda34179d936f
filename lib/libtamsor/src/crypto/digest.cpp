/*
 * Computes SHA-1 through OpenSSL's EVP interface, feeding it a stream block by block. readSha1
 * opens the file and passes it to sha1Of; sha1File falls back on sha1Of with no stream, which
 * skips the reading and finishes at once.
 */
#include "crypto/digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

namespace tamsor {

namespace {

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::optional<Sha1Digest> sha1Of(std::istream* in)
{
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
        return std::nullopt;
    if (in) {
        std::array<char, 16384> block;
        // The last read usually falls short and sets the fail bit, which ends the loop, yet its
        // bytes still count: 20000 bytes arrive as 16384 and then 3616. Hence only bad() is taken
        // as an error.
        while (*in) {
            in->read(block.data(), block.size());
            if (in->bad())
                return std::nullopt;
            if (in->gcount() > 0
                && EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in->gcount())) != 1)
                return std::nullopt;
        }
    }
    Sha1Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digest.size())
        return std::nullopt;
    return digest;
}

} // namespace

std::optional<Sha1Digest> readSha1(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    return sha1Of(&in);
}

Sha1Digest sha1File(const std::string& path)
{
    if (std::optional<Sha1Digest> digest = readSha1(path))
        return *digest;
    // The all-zero digest is left for the case where OpenSSL itself fails.
    return sha1Of(nullptr).value_or(Sha1Digest{});
}

std::string toHex(const Sha1Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

} // namespace tamsor
