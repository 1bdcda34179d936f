#pragma once

#include <cstddef>

namespace rm {

// Resident memory of a running process in bytes, 0 when it cannot be read. Helper processes are
// watched with it, since an address-space limit alone does not bound what they touch.
std::size_t residentBytes(long long pid);

} // namespace rm
