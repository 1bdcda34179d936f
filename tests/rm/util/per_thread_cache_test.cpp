/*
 * Checks a cache that builds an instance through its factory on first use and hands out the same
 * shared instance afterwards. The tests run on one thread and cover several caches side by side,
 * clearing, and a cache rebuilt in the same storage.
 */
#include "rm/util/per_thread_cache.h"

#include <gtest/gtest.h>

#include <optional>

namespace rm {
namespace {

TEST(PerThreadCache, cachesUsedInTurnOnOneThreadKeepTheirOwnInstances)
{
    int made = 0;
    PerThreadCache<int> first([&] {
        ++made;
        return 1;
    });
    PerThreadCache<int> second([&] {
        ++made;
        return 2;
    });
    const std::shared_ptr<int> a = first.get();
    const std::shared_ptr<int> b = second.get();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(first.get(), a);
        EXPECT_EQ(second.get(), b);
    }
    EXPECT_EQ(*a, 1);
    EXPECT_EQ(*b, 2);
    EXPECT_EQ(made, 2);
}

TEST(PerThreadCache, clearingMakesTheNextGetBuildAfreshWhileHeldInstancesLive)
{
    int made = 0;
    // The factory returns its own call count, so the stored value tells which build an instance
    // came from.
    PerThreadCache<int> cache([&] { return ++made; });
    const std::shared_ptr<int> held = cache.get();
    EXPECT_EQ(cache.get(), held);
    cache.clear();
    const std::shared_ptr<int> fresh = cache.get();
    // Holding the old instance keeps its memory in use, so the new one can't share its address and
    // this comparison is reliable.
    EXPECT_NE(fresh, held);
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(*fresh, 2);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(PerThreadCache, aCacheBuiltWhereAnotherDiedStartsEmpty)
{
    std::optional<PerThreadCache<int>> cache;
    cache.emplace([] { return 1; });
    EXPECT_EQ(*cache->get(), 1);
    cache.reset();
    // Most likely at the same address as the one just gone.
    cache.emplace([] { return 2; });
    // Were instances found by the cache's address alone, this could still give the 1 left by the
    // destroyed cache.
    EXPECT_EQ(*cache->get(), 2);
}

} // namespace
} // namespace rm
