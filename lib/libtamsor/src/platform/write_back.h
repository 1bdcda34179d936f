#pragma once

#include <filesystem>

namespace tamsor {

// Asks the system to start writing the file's data to the disk now, and
// returns without waiting for it: a sync of the file later finds less left to
// wait for. A hint only, never a promise that anything reached the disk;
// failures are left to that sync to report.
void startWriteBack(const std::filesystem::path& file) noexcept;

} // namespace tamsor
