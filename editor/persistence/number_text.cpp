#include "persistence/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace editor {

std::string formatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

std::string shortestDouble(double value)
{
    if (value == 0.0)
        value = 0.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string scaledDouble(double value, double scale)
{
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
