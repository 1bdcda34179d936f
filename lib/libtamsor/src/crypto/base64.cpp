/*
 * Converts between bytes and base64 text, moving 24 bits at a time through a 32-bit accumulator:
 * three bytes on one side, four 6-bit values on the other. Decoding looks characters up in a table
 * built at compile time from base64Alphabet, the string that encoding indexes, so the two
 * directions always agree. Both base64Encode overloads end in one encode, which also pads.
 */
#include "crypto/base64.h"

#include <array>

namespace tamsor {

namespace {

constexpr std::array<int, 256> makeDecodeTable()
{
    std::array<int, 256> table{};
    // -1 marks a character outside the alphabet; 0 would not do, as it is the value of "A".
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
    // Two characters hold 12 bits, of which the low 4 are fill: "QQ" is 16 and 16, so bits is
    // 0x410 and the byte 0x41. Three hold 18 bits with 2 of fill. Fill bits are dropped unchecked.
    if (count == 2) {
        result.append(static_cast<char>((bits >> 4) & 0xff));
    } else if (count == 3) {
        result.append(static_cast<char>((bits >> 10) & 0xff));
        result.append(static_cast<char>((bits >> 2) & 0xff));
    }
    return result;
}

} // namespace tamsor

namespace tamsor {

namespace {

std::string encode(const unsigned char* bytes, std::size_t count)
{
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < count because count - 2 would wrap round for a count below 2.
    for (; i + 2 < count; i += 3) {
        const std::uint32_t bits = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += base64Alphabet[(bits >> shift) & 0x3f];
    }
    const std::size_t rest = count - i;
    if (rest > 0) {
        const std::uint32_t bits =
            (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        text += base64Alphabet[(bits >> 18) & 0x3f];
        text += base64Alphabet[(bits >> 12) & 0x3f];
        text += rest == 2 ? base64Alphabet[(bits >> 6) & 0x3f] : '=';
        text += '=';
    }
    return text;
}

} // namespace

std::string base64Encode(const QByteArray& bytes)
{
    return encode(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

std::string base64Encode(const std::uint8_t* bytes, std::uint32_t count)
{
    return count == 0 ? std::string() : encode(bytes, count);
}

} // namespace tamsor
