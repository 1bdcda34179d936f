#pragma once

// Numbers in the cell's XML files: the same bytes whatever the process locale.

#include <string>
#include <vector>

namespace editor {

// "%.17g" as in the C locale: every double reads back exactly.
std::string formatDouble(double value);
// Fixed-point with as many decimals as the tolerance has (5 for 1e-5); values
// smaller than the tolerance are "0". Separated by one blank.
std::string formatVector(const std::vector<double>& values, double tolerance);

} // namespace editor
