#pragma once

// Numbers in the cell's XML files: the same bytes whatever the process locale.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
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
// The numbers of a text in a unit `factor` times smaller, where the factor is
// a power of ten: the decimal point moves and the digits stay ("0.0825" times
// 1000 is "82.5", "8.2904e-07" times 1e6 "0.82904"), so that a number written
// in one unit and read in another keeps its digits both ways. Blanks as they
// stand; nothing when a number is no plain decimal or the factor no power of ten.
std::optional<std::string> shiftedDecimals(const std::string& text, double factor);
// The values, each divided by `written`, as the text that a reader applying
// that scale reads them back from. Several numbers of the written unit may
// give one value: of the shortest text and the kept text moved into the
// written unit (`factor`: kept unit per written unit, see shiftedDecimals),
// the kept one where it is no longer, so that the digits a description wrote
// come back through a conversion there and back.
std::string keptDigits(const std::string& kept, double factor, const std::vector<double>& values, double written);

// Where the words of a text stand, as the begin and end offsets of each run
// of characters other than blanks, tabs and line ends.
std::vector<std::pair<std::size_t, std::size_t>> wordSpans(const std::string& text);
// The text with word i of `spans` replaced by replacements[i] where that is
// set, and everything between the words as it stands.
std::string withWordsReplaced(const std::string& text, const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                              const std::vector<std::optional<std::string>>& replacements);

} // namespace editor
