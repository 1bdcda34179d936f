/*
 * Formats doubles as text and rescales number lists that already exist as text. The scaled
 * formatters look for a short text whose product with the scale gives the value back exactly.
 * Existing text has its decimal points moved digit by digit, without passing through a double, and
 * is kept only if it still yields the given values; otherwise the values are formatted anew. The
 * last two functions work as a pair: one finds the spans of the words, the other replaces words at
 * those spans and leaves the whitespace alone.
 */
#include "persistence/number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace editor {

// Seventeen significant digits let any finite double read back as the same value, but 0.1 becomes
// 0.10000000000000001. to_chars writes no terminating null, so result.ptr marks the end.
std::string formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

std::string shortestDouble(double value)
{
    // Also true for -0.0, so the sign is lost and the text is "0", not "-0".
    if (value == 0.0)
        value = 0.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string scaledDouble(double value, double scale)
{
    // A scale that is zero, negative, infinite or NaN is ignored and the value written unscaled.
    // With a scale of 1 or a non-finite value the plain quotient is written without a search.
    if (scale == 1.0 || !std::isfinite(value) || !(scale > 0.0) || !std::isfinite(scale))
        return shortestDouble(scale > 0.0 && std::isfinite(scale) ? value / scale : value);
    // The quotient is within an ulp or two of every number that the reader's
    // product maps onto the value; of those, the one with the shortest text
    // is the one the document most likely held.
    const double quotient = value / scale;
    std::string best;
    double bestDistance = std::numeric_limits<double>::infinity();
    double below = quotient;
    double above = quotient;
    for (int step = 0; step < 4; ++step) {
        for (const double candidate : {below, above}) {
            // Only a number that multiplies back to exactly this value may win, however short
            // another text is. Step 0 tries the quotient itself, steps 1 to 3 its neighbours on
            // both sides.
            if (candidate * scale != value)
                continue;
            const std::string text = shortestDouble(candidate);
            const double distance = std::abs(candidate - quotient);
            if (best.empty() || text.size() < best.size() || (text.size() == best.size() && distance < bestDistance)) {
                best = text;
                bestDistance = distance;
            }
        }
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
    }
    return best.empty() ? shortestDouble(quotient) : best;
}

// Drops the noise of arithmetic by taking the shortest text among the value and its two neighbours
// on each side: 0.30000000000000004 becomes 0.3. The text may therefore read back as a slightly
// different number.
std::string roundedDouble(double value)
{
    if (std::abs(value) < 1e-15)
        return "0";
    std::string best = shortestDouble(value);
    double below = value;
    double above = value;
    for (int step = 0; step < 2; ++step) {
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        for (const double candidate : {below, above}) {
            const std::string text = shortestDouble(candidate);
            if (text.size() < best.size())
                best = text;
        }
    }
    return best;
}

std::string scaledDoubles(const std::vector<double>& values, double scale)
{
    std::string text;
    for (const double value : values) {
        if (!text.empty())
            text += ' ';
        text += scaledDouble(value, scale);
    }
    return text;
}

namespace {

// One decimal number with its point moved by `shift` places to the right.
std::optional<std::string> shiftedDecimal(std::string_view text, int shift)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits;
    long point = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c == '.' && point < 0)
            point = static_cast<long>(digits.size());
        else
            break;
    }
    if (digits.empty())
        return std::nullopt;
    if (point < 0)
        point = static_cast<long>(digits.size());
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const char* begin = text.data() + i + 1;
        if (begin != text.data() + text.size() && *begin == '+')
            ++begin;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), exponent);
        if (error != std::errc())
            return std::nullopt;
        i = static_cast<std::size_t>(end - text.data());
    }
    if (i != text.size())
        return std::nullopt;
    // The number is 0.digits times ten to the power of `before`.
    long before = point + exponent + shift;
    // Each leading zero dropped lowers the power by one: unshifted "0.05" starts as digits 005
    // with before 1 and ends as 5 with before -1.
    while (digits.size() > 1 && digits.front() == '0') {
        digits.erase(0, 1);
        --before;
    }
    if (digits == "0")
        return std::string("0");
    // Only zeros behind the point go: 1.50 becomes 1.5, while 100, with before at 3, keeps its
    // zeros.
    while (digits.size() > 1 && digits.back() == '0' && static_cast<long>(digits.size()) > before)
        digits.pop_back();
    const long length = static_cast<long>(digits.size());
    std::string result = negative ? "-" : "";
    // More than 20 padding zeros would be needed here, so the exponent form is used, with one
    // digit ahead of the point. In the plain form, 12.5 shifted by -3 has digits 125 and before
    // -1, giving 0.0125.
    if (before < -20 || before - length > 20)
        result += digits.substr(0, 1) + (length > 1 ? "." + digits.substr(1) : "") + "e" + std::to_string(before - 1);
    else if (before <= 0)
        result += "0." + std::string(static_cast<std::size_t>(-before), '0') + digits;
    else if (before >= length)
        result += digits + std::string(static_cast<std::size_t>(before - length), '0');
    else
        result +=
            digits.substr(0, static_cast<std::size_t>(before)) + "." + digits.substr(static_cast<std::size_t>(before));
    return result;
}

} // namespace

std::optional<std::string> shiftedDecimals(const std::string& text, double factor)
{
    if (!(factor > 0.0) || !std::isfinite(factor))
        return std::nullopt;
    // A factor of 0.001 gives a shift of -3. The check after it refuses a factor such as 0.0254,
    // which is no power of ten.
    const int shift = static_cast<int>(std::lround(std::log10(factor)));
    if (std::abs(std::pow(10.0, shift) - factor) > 1e-12 * factor)
        return std::nullopt;
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t\n\r", position);
        result.append(text, position, (begin == std::string::npos ? text.size() : begin) - position);
        if (begin == std::string::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(" \t\n\r", begin), text.size());
        const std::optional<std::string> shifted =
            shiftedDecimal(std::string_view(text).substr(begin, end - begin), shift);
        if (!shifted)
            return std::nullopt;
        result += *shifted;
        position = end;
    }
    return result;
}

// Prefers the digits of kept, moved by factor, if they are no longer than fresh ones and each
// number times written equals its value exactly. With kept "100 50", factor 0.001, values 0.1 and
// 0.05 and written 1, the result is "0.1 0.05".
std::string keptDigits(const std::string& kept, double factor, const std::vector<double>& values, double written)
{
    std::string shortest = scaledDoubles(values, written);
    const std::optional<std::string> shifted = shiftedDecimals(kept, factor);
    if (!shifted || shifted->size() > shortest.size())
        return shortest;
    std::size_t count = 0;
    const char* position = shifted->data();
    const char* const end = shifted->data() + shifted->size();
    while (position != end) {
        if (*position == ' ' || *position == '\t' || *position == '\n' || *position == '\r') {
            ++position;
            continue;
        }
        if (*position == '+')
            ++position;
        double value = 0.0;
        const auto [next, error] = std::from_chars(position, end, value);
        // The count is tested before values is indexed, so surplus numbers in the text end here;
        // too few are caught by the final count.
        if (error != std::errc() || count >= values.size() || value * written != values[count])
            return shortest;
        ++count;
        position = next;
    }
    return count == values.size() ? *shifted : shortest;
}

// The tolerance sets both the decimals and what counts as zero: with 0.001, 1.5 becomes 1.500 and
// 0.0004 a bare 0. It must be above zero, as its logarithm becomes an int.
std::string formatVector(const std::vector<double>& values, double tolerance)
{
    // log10 of a power of ten is not always exact (1e-5 / 1000).
    const int precision = static_cast<int>(std::floor(std::abs(std::log10(tolerance)) + 1e-9));
    std::string text;
    for (const double value : values) {
        if (!text.empty())
            text += ' ';
        if (std::abs(value) < tolerance) {
            text += '0';
            continue;
        }
        // The largest doubles have 309 digits before the point; if the decimals do not fit too,
        // formatDouble takes over.
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
        if (result.ec == std::errc())
            text.append(buffer, result.ptr);
        else
            text += formatDouble(value);
    }
    return text;
}

// Each span ends one past the word's last character: "a bc" gives (0, 1) and (2, 4).
std::vector<std::pair<std::size_t, std::size_t>> wordSpans(const std::string& text)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = text.find_first_not_of(" \t\n\r"); at != std::string::npos;
         at = text.find_first_not_of(" \t\n\r", at)) {
        const std::size_t end = std::min(text.find_first_of(" \t\n\r", at), text.size());
        spans.emplace_back(at, end);
        at = end;
    }
    return spans;
}

// Spans must belong to this text and ascend without overlap, as wordSpans gives them. A word
// without a replacement stays: "1 2 3" with only the second replaced by "20" becomes "1 20 3".
std::string withWordsReplaced(const std::string& text, const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                              const std::vector<std::optional<std::string>>& replacements)
{
    std::string result;
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        result.append(text, at, spans[i].first - at);
        if (i < replacements.size() && replacements[i])
            result += *replacements[i];
        else
            result.append(text, spans[i].first, spans[i].second - spans[i].first);
        at = spans[i].second;
    }
    result.append(text, at, std::string::npos);
    return result;
}

} // namespace editor
