#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamsor {

// True only when signature is an RSASSA-PKCS1-v1_5 signature with SHA-512 over
// data under the RSA public key given as PEM SubjectPublicKeyInfo text.
// A key that cannot be read is logged; any other mismatch just gives false.
bool verifyRsaSignature(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& signature,
                        const std::string& publicKey);

} // namespace tamsor
