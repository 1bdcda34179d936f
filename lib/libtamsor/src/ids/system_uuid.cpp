/*
 * Fills a UUID with bytes from getrandom, then overwrites the bits that mark its version and
 * variant.
 */
#include "ids/system_uuid.h"

#include <boost/uuid/entropy_error.hpp>

#include <cerrno>
#include <sys/random.h>

namespace tamsor {

Uuid newSystemUuid()
{
    Uuid id{};
    ssize_t got = -1;
    do {
        // A signal can interrupt the call before it delivers anything; only that failure is
        // retried.
        got = ::getrandom(id.data, sizeof(id.data), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        throw boost::uuids::entropy_error(errno, "getrandom");
    // A short read is not a system error and sets no errno, hence the code 0.
    if (static_cast<std::size_t>(got) != sizeof(id.data))
        throw boost::uuids::entropy_error(0, "getrandom");
    // RFC 4122: version 4, variant 10.
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40);
    // Keeps the low six bits, so 0xff becomes 0xbf. With the four version bits also fixed, 122
    // random bits remain.
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3f) | 0x80);
    return id;
}

} // namespace tamsor
