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

// The shortest text that reads back as the value ("0.1", "1e-20").
std::string shortestDouble(double value);
// The shortest text whose number times scale is the value, as a reader that
// applies the scale computes it: the written form of a value kept in another
// unit (scale millimetres per written unit), which reads back to the same
// double. Negative zero is written "0".
std::string scaledDouble(double value, double scale);
// The shortest text of the value or of a double within two units in the last
// place of it: a computed value (an angle converted between conventions)
// without its rounding noise ("0.1" for 0.09999999999999999). Values below
// 1e-15 in magnitude are written "0".
std::string roundedDouble(double value);
// scaledDouble of each value, separated by one blank.
std::string scaledDoubles(const std::vector<double>& values, double scale);

} // namespace editor
