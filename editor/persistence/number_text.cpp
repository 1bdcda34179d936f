#include "persistence/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace editor {

std::string formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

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
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
        if (result.ec == std::errc())
            text.append(buffer, result.ptr);
        else
            text += formatDouble(value);
    }
    return text;
}

} // namespace editor
