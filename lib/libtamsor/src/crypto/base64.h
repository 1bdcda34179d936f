#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsor {

// The standard alphabet of RFC 4648; a character's position is its 6-bit value.
inline constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decodes from the start until the first "=" or the first character outside the
// alphabet (a space or a line break ends the data too). Every four characters
// give three bytes; a final group of two or three characters gives one or two
// bytes, so data whose length is not a multiple of three survives. A single
// trailing character carries no whole byte and is dropped.
QByteArray base64Decode(std::string_view text);

} // namespace tamsor

namespace tamsor {

// The standard padded form: every three bytes become four characters, a final
// one or two bytes become two or three characters and "==" or "=". No line breaks.
std::string base64Encode(const QByteArray& bytes);
// The same for `count` bytes from `bytes`; zero bytes are data like any other.
std::string base64Encode(const std::uint8_t* bytes, std::uint32_t count);

} // namespace tamsor
