#pragma once

namespace tamsor {

// The public half of the key pair with which cells are signed: an RSA 2048-bit
// key in PEM SubjectPublicKeyInfo form, every line ended by a line feed. A
// deployment sets its own with RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_FILE when
// it configures the build; the key in the source is the default.
extern const char cellSignaturePublicKey[];

} // namespace tamsor
