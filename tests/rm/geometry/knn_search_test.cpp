/*
 * Checks nearest-k and radius queries on point clouds small or regular enough to work out by hand,
 * then against brute force. A search is given a cloud, optionally with a subset of its indices,
 * and then answers queries by point or by position into two output vectors. Results hold cloud
 * indices and squared distances, nearest first, with ties in order of cloud index. Queries that
 * cannot be answered return 0 instead of raising an error.
 */
#include "rm/geometry/knn_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Puts point i at x = i * spacing, so with the default spacing an index is also a coordinate and
// expected neighbours can be read off the line.
rm::PointCloud::Ptr lineCloud(int n, float spacing = 1.0f)
{
    auto cloud = std::make_shared<rm::PointCloud>();
    for (int i = 0; i < n; ++i)
        cloud->push_back(rm::PointXYZRGBNormal(static_cast<float>(i) * spacing, 0.0f, 0.0f));
    return cloud;
}

// Search results are squared distances, so expected values are written as sqr(distance).
float sqr(float v)
{
    return v * v;
}

TEST(KnnSearchTest, queriesBeforeAnyCloudFindNothing)
{
    rm::KnnSearch search;
    // The vectors start with stale entries, of different lengths, to show that a query without a
    // cloud clears both of them.
    std::vector<int> indices{7, 8};
    std::vector<float> dist{1.0f};
    EXPECT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(0, 0, 0), 3, indices, dist), 0);
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(dist.empty());
    EXPECT_EQ(search.radiusSearch(rm::PointXYZRGBNormal(0, 0, 0), 10.0, indices, dist), 0);
    EXPECT_EQ(search.nearestKSearch(0, 3, indices, dist), 0);
    EXPECT_EQ(search.radiusSearch(0, 1.0, indices, dist), 0);
    EXPECT_EQ(search.getInputCloud(), nullptr);
}

TEST(KnnSearchTest, hasEmptyNameAndReportsUnsortedResultsFlag)
{
    rm::KnnSearch search;
    EXPECT_EQ(search.getName(), "");
    EXPECT_FALSE(search.getSortedResults());
    EXPECT_TRUE(search.setInputCloud(lineCloud(3)));
    EXPECT_FALSE(search.getSortedResults());
}

TEST(KnnSearchTest, nearestKReturnsClosestPointsSortedByDistance)
{
    auto cloud = lineCloud(10);
    rm::KnnSearch search;
    search.setInputCloud(cloud);
    std::vector<int> indices;
    std::vector<float> dist;
    ASSERT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(6.2f, 0, 0), 3, indices, dist), 3);
    // From 6.2 the distances are 0.2 to point 6, 0.8 to point 7 and 1.2 to point 5, so the order
    // follows distance and not index.
    EXPECT_EQ(indices, (std::vector<int>{6, 7, 5}));
    ASSERT_EQ(dist.size(), 3u);
    EXPECT_NEAR(dist[0], sqr(0.2f), 1e-5);
    EXPECT_NEAR(dist[1], sqr(0.8f), 1e-5);
    EXPECT_NEAR(dist[2], sqr(1.2f), 1e-5);

    // More neighbours asked for than there are points: all of them.
    EXPECT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(0, 0, 0), 50, indices, dist), 10);
    EXPECT_TRUE(std::is_sorted(dist.begin(), dist.end()));
    // A k of zero or below is answered with 0 neighbours, so callers need not check it first.
    EXPECT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(0, 0, 0), 0, indices, dist), 0);
    EXPECT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(0, 0, 0), -2, indices, dist), 0);
}

TEST(KnnSearchTest, radiusTakesTheRadiusNotItsSquareAndHonoursMaxNn)
{
    auto cloud = lineCloud(10);
    rm::KnnSearch search;
    search.setInputCloud(cloud);
    std::vector<int> indices;
    std::vector<float> dist;

    // A radius of 2.5 around 4.1 covers 2..6; a squared-radius mix-up would give 4 or 8 neighbours.
    ASSERT_EQ(search.radiusSearch(rm::PointXYZRGBNormal(4.1f, 0, 0), 2.5, indices, dist), 5);
    // The distances from 4.1 are 0.1, 0.9, 1.1, 1.9 and 2.1, which gives this order; points 1 and
    // 7 lie 3.1 and 2.9 away and stay out.
    EXPECT_EQ(indices, (std::vector<int>{4, 5, 3, 6, 2}));
    EXPECT_TRUE(std::is_sorted(dist.begin(), dist.end()));
    EXPECT_NEAR(dist.back(), sqr(2.1f), 1e-5);

    // max_nn 0 means no limit; a limit keeps the nearest ones.
    EXPECT_EQ(search.radiusSearch(rm::PointXYZRGBNormal(4.1f, 0, 0), 100.0, indices, dist, 0), 10);
    ASSERT_EQ(search.radiusSearch(rm::PointXYZRGBNormal(4.1f, 0, 0), 100.0, indices, dist, 2), 2);
    EXPECT_EQ(indices, (std::vector<int>{4, 5}));
}

TEST(KnnSearchTest, byIndexQueriesUseTheSubsetAndReturnCloudIndices)
{
    auto cloud = lineCloud(10);
    auto subset = std::make_shared<const std::vector<int>>(std::vector<int>{1, 3, 5, 7});
    rm::KnnSearch search;
    search.setInputCloud(cloud, subset);
    // Compares shared pointers, so the search must hand back the very list it was given and not an
    // equal copy.
    EXPECT_EQ(search.getIndices(), subset);
    std::vector<int> indices;
    std::vector<float> dist;

    // Position 2 of the subset is cloud point 5; only subset points are found.
    ASSERT_EQ(search.nearestKSearch(2, 3, indices, dist), 3);
    // Points 3 and 7 tie for second place, so this checks just the first hit and that point 4,
    // nearer but outside the subset, is absent.
    EXPECT_EQ(indices[0], 5);
    EXPECT_EQ(std::count(indices.begin(), indices.end(), 4), 0);
    EXPECT_EQ(search.radiusSearch(2, 2.5, indices, dist), 3);
    // Points 3 and 7 are both 2 away from point 5, and the lower cloud index comes first.
    EXPECT_EQ(indices, (std::vector<int>{5, 3, 7}));

    // The subset has positions 0 to 3. Position 4 is refused even though the cloud has a point 4,
    // because the number is looked up in the subset.
    EXPECT_EQ(search.nearestKSearch(4, 3, indices, dist), 0); // past the subset
    EXPECT_EQ(search.nearestKSearch(-1, 3, indices, dist), 0);
}

TEST(KnnSearchTest, settingASecondCloudReplacesTheFirst)
{
    rm::KnnSearch search;
    search.setInputCloud(lineCloud(5));
    auto second = std::make_shared<rm::PointCloud>();
    // These points lie far from the first cloud, so a leftover point from it would be nearer to
    // the origin and show up at once in the results.
    second->push_back(rm::PointXYZRGBNormal(100, 0, 0));
    second->push_back(rm::PointXYZRGBNormal(101, 0, 0));
    search.setInputCloud(second);
    std::vector<int> indices;
    std::vector<float> dist;
    ASSERT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(0, 0, 0), 5, indices, dist), 2);
    // Five neighbours are asked for but the new cloud has two, and its indices start again at 0.
    EXPECT_EQ(indices, (std::vector<int>{0, 1}));
    EXPECT_EQ(search.getInputCloud(), second);
}

TEST(KnnSearchTest, nonFinitePointsAndQueriesAreIgnored)
{
    auto cloud = lineCloud(4);
    cloud->push_back(rm::PointXYZRGBNormal(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    cloud->push_back(rm::PointXYZRGBNormal(1.5f, 0, 0));
    // Adding the NaN point is enough to clear is_dense, and the finite point added after it does
    // not set it again.
    EXPECT_FALSE(cloud->is_dense);
    rm::KnnSearch search;
    search.setInputCloud(cloud);
    std::vector<int> indices;
    std::vector<float> dist;
    EXPECT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(1.6f, 0, 0), 10, indices, dist), 5);
    // The point at 1.5 keeps its cloud index 5. If skipped points were not counted, it would come
    // back as 4.
    EXPECT_EQ(indices[0], 5);
    EXPECT_EQ(std::count(indices.begin(), indices.end(), 4), 0);
    EXPECT_EQ(
        search.radiusSearch(rm::PointXYZRGBNormal(std::numeric_limits<float>::infinity(), 0, 0), 1e9, indices, dist),
        0);
}

TEST(KnnSearchTest, emptyCloudFindsNothing)
{
    rm::KnnSearch search;
    // Setting an empty cloud counts as success, and the queries that follow simply find nothing.
    EXPECT_TRUE(search.setInputCloud(std::make_shared<rm::PointCloud>()));
    std::vector<int> indices;
    std::vector<float> dist;
    EXPECT_EQ(search.nearestKSearch(rm::PointXYZRGBNormal(0, 0, 0), 1, indices, dist), 0);
    EXPECT_EQ(search.radiusSearch(rm::PointXYZRGBNormal(0, 0, 0), 1.0, indices, dist), 0);
}

TEST(KnnSearchTest, agreesWithBruteForceOnARandomCloud)
{
    // The fixed seed makes a failure repeatable. The coordinates themselves do not matter, since
    // the expected answer is computed from the same cloud.
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto cloud = std::make_shared<rm::PointCloud>();
    for (int i = 0; i < 2000; ++i)
        cloud->push_back(rm::PointXYZRGBNormal(u(rng), u(rng), u(rng)));
    rm::KnnSearch search;
    search.setInputCloud(cloud);

    std::vector<std::vector<int>> batchIndices;
    std::vector<std::vector<float>> batchDist;
    const std::vector<int> queries{0, 17, 1999};
    // The batch form takes positions in the given cloud and fills one result list per query, in
    // the order of the queries.
    search.radiusSearch(*cloud, queries, 0.2, batchIndices, batchDist);
    ASSERT_EQ(batchIndices.size(), queries.size());

    for (std::size_t q = 0; q < queries.size(); ++q) {
        const auto& c = (*cloud)[static_cast<std::size_t>(queries[q])];
        std::vector<int> expected;
        for (std::size_t i = 0; i < cloud->size(); ++i) {
            const auto& p = (*cloud)[i];
            if (sqr(p.x - c.x) + sqr(p.y - c.y) + sqr(p.z - c.z) < 0.2f * 0.2f)
                expected.push_back(static_cast<int>(i));
        }
        std::vector<int> got = batchIndices[q];
        EXPECT_TRUE(std::is_sorted(batchDist[q].begin(), batchDist[q].end()));
        // This must be checked before got is sorted by index below, while the nearest hit is still
        // in front.
        EXPECT_EQ(got.front(), queries[q]); // the point itself, at distance 0
        // The brute force loop collects indices in ascending order, so the result is brought into
        // the same order and compared as a set.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

// A shuffled lattice is full of equidistant neighbours: whatever order the
// tree keeps its points in, both searches must answer exactly like a brute
// force ordered by distance and then cloud index, also where k cuts a group of
// equidistant points.
TEST(KnnSearchTest, equidistantNeighboursComeBackByCloudIndex)
{
    std::vector<rm::PointXYZRGBNormal> points;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                points.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    std::mt19937 rng(7);
    // Without the shuffle, cloud order would follow the coordinates, and a search that ignored the
    // index on ties could still pass by luck.
    std::shuffle(points.begin(), points.end(), rng);
    auto cloud = std::make_shared<rm::PointCloud>();
    for (const auto& p : points)
        cloud->push_back(p);
    rm::KnnSearch search;
    search.setInputCloud(cloud);

    // Sorting pairs orders by distance and then by index, which is the tie rule under test.
    // Coordinates are small whole or half numbers, so equal distances are exactly equal as floats
    // and no rounding breaks a tie.
    auto bruteForce = [&](const rm::PointXYZRGBNormal& c, float limit) {
        std::vector<std::pair<float, int>> all;
        for (std::size_t i = 0; i < cloud->size(); ++i) {
            const auto& p = (*cloud)[i];
            const float d = sqr(p.x - c.x) + sqr(p.y - c.y) + sqr(p.z - c.z);
            if (d < limit)
                all.emplace_back(d, static_cast<int>(i));
        }
        std::sort(all.begin(), all.end());
        std::vector<int> indices;
        for (const auto& hit : all)
            indices.push_back(hit.second);
        return indices;
    };

    std::vector<int> indices;
    std::vector<float> dist;
    // An inner point, a corner, the middle of a cell and a point on the border, so that groups of
    // equal distance differ in size. Around the cell middle, four points share the squared
    // distance 0.5 and k = 2 must pick the two with the lowest indices.
    const rm::PointXYZRGBNormal centres[] = {{5, 5, 1}, {0, 0, 0}, {5.5f, 5.5f, 1}, {11, 3, 2}};
    for (const auto& c : centres) {
        SCOPED_TRACE(testing::Message() << "around " << c.x << ", " << c.y << ", " << c.z);
        const std::vector<int> expected = bruteForce(c, 2.5f * 2.5f);
        search.radiusSearch(c, 2.5, indices, dist);
        EXPECT_EQ(indices, expected);
        // 2 and 7 cut the groups at distance 1 and sqrt(2) (or at the first
        // ring of a cell centre) in two.
        for (int k : {2, 7, 11}) {
            search.nearestKSearch(c, k, indices, dist);
            // Needs at least k expected hits, or the end iterator would run past the list. The
            // corner has the fewest neighbours within 2.5, and those are 20, so a larger k or a
            // smaller radius has to keep this in mind.
            EXPECT_EQ(indices, std::vector<int>(expected.begin(), expected.begin() + k)) << k << " nearest";
        }
    }
}

} // namespace
