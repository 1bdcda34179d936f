/*
 * Turns base64 text into bytes with a table of 256 entries built at compile time, where -1 marks a
 * character outside the alphabet. Each group of four characters yields three bytes, and decoding
 * stops at the first foreign character.
 */
#include "util/base64.h"

#include <array>

namespace tamsor {

namespace {

constexpr std::array<int, 256> makeDecodeTable()
{
    std::array<int, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < base64Alphabet.size(); ++i)
        table[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr std::array<int, 256> decodeTable = makeDecodeTable();

} // namespace

QByteArray base64Decode(std::string_view text)
{
    QByteArray result;
    result.reserve(static_cast<qsizetype>(text.size() / 4 * 3 + 2));
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int value = decodeTable[static_cast<unsigned char>(c)];
        if (value < 0)
            break; // "=" is outside the alphabet, so padding ends the data here too
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            result.append(static_cast<char>((bits >> 16) & 0xff));
            result.append(static_cast<char>((bits >> 8) & 0xff));
            result.append(static_cast<char>(bits & 0xff));
            bits = 0;
            count = 0;
        }
    }
    // Two leftover characters carry 12 bits: the low 4 are dropped and one byte remains. Three
    // carry 18 bits and give two bytes. A single one has only 6 bits and yields nothing.
    if (count == 2) {
        result.append(static_cast<char>((bits >> 4) & 0xff));
    } else if (count == 3) {
        result.append(static_cast<char>((bits >> 10) & 0xff));
        result.append(static_cast<char>((bits >> 2) & 0xff));
    }
    return result;
}

} // namespace tamsor
