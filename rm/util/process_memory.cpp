/*
 * Takes the resident page count, the second field of the process's statm entry, and multiplies it
 * by the page size.
 */
#include "rm/util/process_memory.h"

#include <fstream>
#include <string>

#include <unistd.h>

namespace rm {

std::size_t residentBytes(long long pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace rm
