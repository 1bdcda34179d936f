/*
 * Converts UUIDs to and from Qt by their 16 bytes in RFC 4122 order, and draws new random ones
 * from generators that are seeded on first use and then kept.
 */
#include "util/uuid.h"

#include <boost/uuid/random_generator.hpp>

#include <algorithm>
#include <mutex>
#include <random>

namespace tamsor {

namespace {

// Default construction seeds the engine from the operating system's random source.
using Generator = boost::uuids::basic_random_generator<std::mt19937>;

} // namespace

QUuid toQUuid(const Uuid& uuid)
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(uuid.data), 16));
}

Uuid fromQUuid(const QUuid& uuid)
{
    const QByteArray bytes = uuid.toRfc4122();
    Uuid result{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 16, result.data);
    return result;
}

Uuid newItemUuid()
{
    thread_local Generator generator;
    return generator();
}

Uuid newSettingsEntryUuid()
{
    thread_local Generator generator;
    return generator();
}

Uuid newProcessUuid()
{
    // One generator serves every thread here, so the lock must cover the draw, which advances the
    // engine's state.
    static std::mutex mutex;
    static Generator generator;
    const std::lock_guard lock(mutex);
    return generator();
}

} // namespace tamsor
