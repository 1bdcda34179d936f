#pragma once

#include "ids/uuid.h"

namespace tamsor {

// A version-4 UUID whose 16 bytes come straight from the operating system's
// cryptographic random source in one request. For identifiers that leave the
// program (cells, presets), where a seeded engine is not good enough.
// Throws boost::uuids::entropy_error, carrying errno and the failing call's
// name, when the source does not deliver.
Uuid newSystemUuid();

} // namespace tamsor
