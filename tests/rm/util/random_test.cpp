/*
 * Draws many values from std::mt19937 engines and checks their bounds, coverage and rough
 * statistics rather than exact values. Each test makes its own engine, so no test depends on
 * another's draws. Fixed seeds make the runs repeatable; only the last test leaves the seeding to
 * initRandomEngine.
 */
#include "rm/util/random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

namespace rm {
namespace {

TEST(RandomTest, realDrawsStayInTheirInterval)
{
    std::mt19937 engine(1);
    // An interval of zero width returns its single value even with the upper end excluded.
    EXPECT_EQ(randomReal(engine, 2.5, 2.5, false), 2.5);
    for (int i = 0; i < 10000; ++i) {
        const double x = randomReal(engine, -1.0, 3.0);
        EXPECT_GE(x, -1.0);
        EXPECT_LT(x, 3.0);
    }
}

TEST(RandomTest, inclusiveDrawsCanReturnTheUpperEnd)
{
    // An interval a few doubles wide, so that the upper end has a fair chance.
    const double low = 0.0;
    const double high = 2 * DBL_TRUE_MIN;
    std::mt19937 engine(2);
    bool sawHigh = false;
    for (int i = 0; i < 200; ++i) {
        const double x = randomReal(engine, low, high, true);
        EXPECT_GE(x, low);
        // The bound lets a draw land one double past high, here 3 * DBL_TRUE_MIN.
        EXPECT_LE(x, std::nextafter(high, DBL_MAX));
        sawHigh = sawHigh || x == high;
    }
    EXPECT_TRUE(sawHigh);
    for (int i = 0; i < 10000; ++i)
        EXPECT_LT(randomReal(engine, 0.0, 1.0, false), 1.0);
}

TEST(RandomTest, theWholeDoubleRangeGivesFiniteValuesOnBothSides)
{
    std::mt19937 engine(3);
    int negative = 0;
    for (int i = 0; i < 1000; ++i) {
        // The width of this interval overflows to infinity, so scaling a unit draw by high - low
        // would not stay finite. The flag alternates to cover both kinds of upper end.
        const double x = randomReal(engine, -DBL_MAX, DBL_MAX, i % 2 == 0);
        ASSERT_TRUE(std::isfinite(x));
        negative += x < 0;
    }
    EXPECT_GT(negative, 400);
    EXPECT_LT(negative, 600);
}

TEST(RandomTest, integersCoverTheirClosedRange)
{
    std::mt19937 engine(4);
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(randomInt(engine, 0, 0), 0);
        seen.insert(randomInt(engine, 0, 35));
    }
    // Size 36 with least 0 and greatest 35 leaves no gap and no value outside the range.
    EXPECT_EQ(seen.size(), 36u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 35);
}

TEST(RandomTest, booleansTakeBothValues)
{
    std::mt19937 engine(5);
    int trues = 0;
    for (int i = 0; i < 1000; ++i)
        trues += randomBool(engine);
    EXPECT_GT(trues, 400);
    EXPECT_LT(trues, 600);
}

TEST(RandomTest, normalDrawsHaveTheirMeanAndSpread)
{
    std::mt19937 engine(6);
    constexpr int count = 20000;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < count; ++i) {
        const double x = randomNormal(engine, 10.0, 2.0);
        sum += x;
        squares += x * x;
    }
    const double mean = sum / count;
    // Mean of squares less squared mean: ideally 104 - 100 = 4, a deviation of 2.
    const double variance = squares / count - mean * mean;
    EXPECT_NEAR(mean, 10.0, 0.1);
    EXPECT_NEAR(std::sqrt(variance), 2.0, 0.1);
}

TEST(RandomTest, seededEnginesDiffer)
{
    // Default-constructed engines share one state, so without seeding they would give equal draws.
    std::mt19937 first;
    std::mt19937 second;
    initRandomEngine(first);
    initRandomEngine(second);
    bool differ = false;
    for (int i = 0; i < 4 && !differ; ++i)
        differ = first() != second();
    EXPECT_TRUE(differ);
}

} // namespace
} // namespace rm
