/*
 * Draws 2000 system identifiers and checks their marker bits and uniqueness.
 */
#include "ids/system_uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tamsor {
namespace {

TEST(SystemUuid, drawsAreDistinctVersion4Variant1Identifiers)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 2000; ++i) {
        const Uuid id = newSystemUuid();
        // The version is the upper half of byte 6; the variant is the top bits of byte 8.
        EXPECT_EQ(id.data[6] >> 4, 4);
        EXPECT_EQ(id.data[8] & 0xc0, 0x80);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

} // namespace
} // namespace tamsor
