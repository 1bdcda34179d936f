/*
 * Checks the conversion between boost and Qt identifiers in both directions: byte order, the nil
 * value and round trips of random values.
 */
#include "viewer/uuid_conversion.h"

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/random_generator.hpp>

#include <gtest/gtest.h>

namespace {

// Each byte holds its own index, so a swapped or shifted byte shows up. QUuid keeps its first
// three groups as integers, and a plain memory copy would reverse them on a little-endian machine.
boost::uuids::uuid countingUuid()
{
    boost::uuids::uuid uuid{};
    for (std::size_t i = 0; i < uuid.size(); ++i)
        uuid.data[i] = std::uint8_t(i);
    return uuid;
}

TEST(UuidConversion, bytesKeepTheirTextualOrderBothWays)
{
    const QUuid converted = tamsor::toQUuid(countingUuid());
    EXPECT_EQ(converted.toString(QUuid::WithoutBraces), "00010203-0405-0607-0809-0a0b0c0d0e0f");
    const QByteArray rfc = converted.toRfc4122();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::uint8_t(rfc[i]), i);
    EXPECT_EQ(tamsor::toBoostUuid(converted), countingUuid());
}

TEST(UuidConversion, nilAndNullCorrespond)
{
    EXPECT_TRUE(tamsor::toQUuid(boost::uuids::nil_uuid()).isNull());
    EXPECT_TRUE(tamsor::toBoostUuid(QUuid()).is_nil());
}

TEST(UuidConversion, randomIdentifiersSurviveARoundTrip)
{
    boost::uuids::random_generator generate;
    for (int i = 0; i < 100; ++i) {
        const boost::uuids::uuid uuid = generate();
        EXPECT_EQ(tamsor::toBoostUuid(tamsor::toQUuid(uuid)), uuid);
    }
    // The loop starts from boost values; this starts from a Qt one, so the other order of
    // conversion is covered too.
    const QUuid qt = QUuid::createUuid();
    EXPECT_EQ(tamsor::toQUuid(tamsor::toBoostUuid(qt)), qt);
}

} // namespace
