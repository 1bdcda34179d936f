#pragma once

// Number parsing for the description readers. Descriptions are written with a
// '.' decimal point whatever the user's locale, so nothing here may go through
// strtod, atof or a stream imbued with the global locale.

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <system_error>

namespace rm::detail {

inline bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Parses one double at the start of `text` (after optional white space and an
// optional '+'), as a C conversion of the leading numeric part would. On
// success returns true, stores the value and advances `text` past it. Values
// that are not finite count as unreadable: a description that leads to NaN or
// infinite geometry is broken, and a zero is the safer stand-in. `allowHex`
// also takes a "0x" prefixed hexadecimal number, as the C conversion does.
inline bool parseDouble(std::string_view& text, double& value, bool allowHex = false)
{
    std::size_t i = 0;
    while (i < text.size() && isXmlSpace(text[i]))
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // from_chars takes neither a sign of its own here nor a hexadecimal prefix.
    auto format = std::chars_format::general;
    if (allowHex && end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        format = std::chars_format::hex;
        begin += 2;
    }
    if (begin == end || *begin == '+' || *begin == '-')
        return false;
    double parsed = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed, format);
    if (ec != std::errc() || !std::isfinite(parsed))
        return false;
    value = negative ? -parsed : parsed;
    text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
    return true;
}

// The leading number of an attribute value; 0.0 when there is none (also for
// a missing attribute, passed as null).
inline double leadingDouble(const char* text)
{
    if (!text)
        return 0.0;
    std::string_view view(text);
    double value = 0.0;
    return parseDouble(view, value, true) ? value : 0.0;
}

// N numbers separated by white space. Surplus numbers are ignored; the first
// missing or unreadable number and every number after it read as 0.0.
template <std::size_t N>
std::array<double, N> doubles(const char* text)
{
    std::array<double, N> values{};
    if (!text)
        return values;
    std::string_view view(text);
    for (std::size_t i = 0; i < N; ++i) {
        // Like successive stream extractions: each number starts where the
        // previous one stopped, and the first failure ends the reading.
        double value = 0.0;
        if (!parseDouble(view, value))
            break;
        values[i] = value;
    }
    return values;
}

} // namespace rm::detail
