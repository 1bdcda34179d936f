#pragma once

namespace tamsor {

// The public half of the key pair with which cells are signed: an RSA 2048-bit
// key in PEM SubjectPublicKeyInfo form, every line ended by a line feed.
extern const char cellSignaturePublicKey[];

} // namespace tamsor
