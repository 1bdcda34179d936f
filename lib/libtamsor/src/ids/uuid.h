#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace tamsor {

using Uuid = boost::uuids::uuid;

namespace detail {

constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace detail

// Parses the canonical 36-character form (8-4-4-4-12 hexadecimal groups).
// Usable in constant expressions, so the fixed identifiers are built before any
// dynamic initialisation and no other global can see them unset; a malformed
// text there fails to compile.
constexpr Uuid parseUuid(std::string_view text)
{
    if (text.size() != 36)
        throw std::invalid_argument("UUID text must have 36 characters");
    Uuid result{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                throw std::invalid_argument("UUID text has a misplaced group separator");
            ++i;
            continue;
        }
        const int high = detail::hexValue(text[i]);
        const int low = detail::hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            throw std::invalid_argument("UUID text has a character that is not hexadecimal");
        result.data[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return result;
}

// Fresh version-4 random identifiers, each from an MT19937 seeded from the
// operating system's cryptographic random source when its generator is made.

// Project items: one generator per thread, made on the thread's first draw.
Uuid newItemUuid();

// Calibration-settings entries: a second per-thread generator, so that their
// draws never shift the sequence of the project items.
Uuid newSettingsEntryUuid();

// The one process-wide generator. Callers on any thread may draw from it; draws
// are serialised by a lock.
Uuid newProcessUuid();

} // namespace tamsor
