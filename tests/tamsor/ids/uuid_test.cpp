/*
 * Checks the identifiers used by the program: fixed ones against their text, parsing, conversion
 * to and from QUuid, and the generators for fresh ones. The generators are tested for version,
 * variant and uniqueness, then from several threads at once and from threads started one after
 * another.
 */
#include "domain/fixed_ids.h"
#include "ids/uuid.h"
#include "viewer/uuid_conversion.h"

#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tamsor {
namespace {

TEST(UuidTest, fixedIdentifiersKeepTheirCanonicalText)
{
    const std::pair<Uuid, const char*> cases[] = {
        {defaultRobotPropsUuid, "ed4fc118-d0b1-45df-bc57-7d90a862c560"},
        {defaultToolPropsUuid, "12ed6750-dc17-46dc-9b3e-25e6d8f01dcd"},
        {defaultWorkStationPropsUuid, "400ed384-1306-4a4d-9d64-4c35ec155efd"},
        {defaultVisionSensorPropsUuid, "91a4401d-430a-484e-a8ec-63786d450a61"},
        {defaultTaskUuid, "f8d8e301-566d-440e-9373-8d4e64a043a0"},
        {simulationBodyUuid, "a2ba238c-a5e1-4f27-be77-2b17f59092ad"},
    };
    for (const auto& [uuid, text] : cases)
        EXPECT_EQ(boost::uuids::to_string(uuid), text);
}

TEST(UuidTest, parseRejectsMalformedTexts)
{
    // After the empty text come one digit too few, a letter that is not hexadecimal, and a wrong
    // separator. The last text lacks the fourth hyphen but has an extra digit, so its length is
    // still 36 and a length check alone would accept it.
    for (const char* text : {"", "ed4fc118-d0b1-45df-bc57-7d90a862c56", "ed4fc118-d0b1-45df-bc57-7d90a862c56g",
                             "ed4fc118xd0b1-45df-bc57-7d90a862c560", "ed4fc118-d0b1-45df-bc577d90a862c5600"}) {
        EXPECT_THROW(parseUuid(text), std::invalid_argument) << text;
    }
    EXPECT_EQ(parseUuid("ED4FC118-D0B1-45DF-BC57-7D90A862C560"), defaultRobotPropsUuid);
}

TEST(UuidTest, convertsToAndFromQUuidWithoutChangingTheBytes)
{
    // QUuid holds its first three groups as integers, so a plain memory copy on a little-endian
    // machine would turn f8d8e301 into 01e3d8f8. The comparison with a parsed QUuid catches this,
    // which the round trip alone could miss.
    const QUuid q = toQUuid(defaultTaskUuid);
    EXPECT_EQ(q, QUuid(QStringLiteral("{f8d8e301-566d-440e-9373-8d4e64a043a0}")));
    EXPECT_EQ(toBoostUuid(q), defaultTaskUuid);
}

TEST(UuidTest, freshIdentifiersAreRandomVersionFour)
{
    for (Uuid (*draw)() : {&newItemUuid, &newSettingsEntryUuid, &newProcessUuid}) {
        std::set<Uuid> seen;
        for (int i = 0; i < 200; ++i) {
            const Uuid uuid = draw();
            EXPECT_EQ(uuid.version(), boost::uuids::uuid::version_random_number_based);
            EXPECT_EQ(uuid.variant(), boost::uuids::uuid::variant_rfc_4122);
            seen.insert(uuid);
        }
        EXPECT_EQ(seen.size(), 200u);
    }
}

// Run under the thread sanitizer, this also shows that concurrent draws from
// the process generator do not race.
TEST(UuidTest, processGeneratorGivesDistinctIdentifiersAcrossThreads)
{
    constexpr int threads = 4;
    constexpr int perThread = 500;
    // Sized before the threads start, and each worker appends only to its own list, so the
    // generator is the only thing they share.
    std::vector<std::vector<Uuid>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&drawn, t] {
            for (int i = 0; i < perThread; ++i)
                drawn[t].push_back(newProcessUuid());
        });
    }
    // All workers must have finished before their lists are read.
    for (auto& worker : workers)
        worker.join();
    std::set<Uuid> all;
    for (const auto& list : drawn)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
}

// Each thread's generator is seeded on its own: the first draws of two new
// threads must differ (an unseeded engine would give both the same sequence).
TEST(UuidTest, perThreadGeneratorsDifferBetweenThreads)
{
    for (Uuid (*draw)() : {&newItemUuid, &newSettingsEntryUuid}) {
        Uuid first{};
        Uuid second{};
        // Joining at once makes sure the value is written before it is compared, and the second
        // draw comes from a new thread.
        std::thread([&] { first = draw(); }).join();
        std::thread([&] { second = draw(); }).join();
        EXPECT_NE(first, second);
    }
}

} // namespace
} // namespace tamsor
