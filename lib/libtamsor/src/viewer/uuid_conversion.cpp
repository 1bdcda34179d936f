/*
 * Converts between Boost's and Qt's UUID types by writing the text of one and letting the other
 * parse it.
 */
#include "viewer/uuid_conversion.h"

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/string_generator.hpp>

#include <array>
#include <exception>

namespace tamsor {

QUuid toQUuid(const boost::uuids::uuid& uuid)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::array<char, 36> text{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes come before bytes 4, 6, 8 and 10, so 16 bytes give 32 digits and 4 dashes, which
        // fill the 36 characters exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[pos++] = '-';
        text[pos++] = digits[uuid.data[i] >> 4];
        text[pos++] = digits[uuid.data[i] & 0x0f];
    }
    return QUuid::fromString(QLatin1StringView(text.data(), qsizetype(text.size())));
}

boost::uuids::uuid toBoostUuid(const QUuid& uuid)
{
    const QByteArray text = uuid.toByteArray(QUuid::WithBraces);
    try {
        return boost::uuids::string_generator()(text.begin(), text.end());
    } catch (const std::exception&) {
        return boost::uuids::nil_uuid();
    }
}

} // namespace tamsor
