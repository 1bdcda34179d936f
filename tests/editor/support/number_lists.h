#pragma once

// The numbers of a description's attribute values, compared as the readers
// take them: lists separated by white space, a leading '+' allowed, no locale.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace editor::testing {

// The numbers of the text; empty when it holds none or a word that is no number.
inline std::vector<double> numberList(const std::string& text)
{
    std::vector<double> result;
    const char* const space = " \t\r\n";
    for (std::size_t begin = text.find_first_not_of(space); begin != std::string::npos;
         begin = text.find_first_not_of(space, begin)) {
        const std::size_t end = std::min(text.find_first_of(space, begin), text.size());
        const char* first = text.data() + begin + (text[begin] == '+' ? 1 : 0);
        double value = 0.0;
        const auto [stop, error] = std::from_chars(first, text.data() + end, value);
        if (error != std::errc() || stop != text.data() + end)
            return {};
        result.push_back(value);
        begin = end;
    }
    return result;
}

// Equal texts, or lists of as many numbers, each equal as a double or, with
// a tolerance, within that fraction of the larger of the two (of 1 for
// numbers below 1).
inline bool sameNumbers(const std::string& a, const std::string& b, double tolerance = 0.0)
{
    if (a == b)
        return true;
    const std::vector<double> x = numberList(a);
    const std::vector<double> y = numberList(b);
    if (x.empty() || x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i] && std::abs(x[i] - y[i]) > tolerance * std::max({1.0, std::abs(x[i]), std::abs(y[i])}))
            return false;
    }
    return true;
}

} // namespace editor::testing
