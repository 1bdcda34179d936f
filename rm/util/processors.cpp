/*
 * Counts the CPUs in the affinity mask, with the hardware count as fallback.
 */
#include "rm/util/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace rm {

std::size_t usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&set)), 1);
    // hardware_concurrency may return 0 when unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace rm
