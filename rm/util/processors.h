#pragma once

#include <cstddef>

namespace rm {

// The processors this process may run on, at least 1: a program confined to a few (taskset, a
// container's CPU set) keeps no more threads or helper processes busy than it can run.
std::size_t usableProcessors();

} // namespace rm
