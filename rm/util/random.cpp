/*
 * Draws random numbers from engines the caller passes in; the one piece of shared state is an
 * atomic flag that decides how engines are seeded. Draws do not consult the flag, so switching it
 * leaves engines already seeded as they are. Real draws go through canonical, the others through a
 * standard distribution built for each call.
 */
#include "rm/util/random.h"

#include <atomic>
#include <cfloat>
#include <cmath>

namespace rm {

namespace {

std::atomic<bool> deterministicRuns{false};
constexpr std::mt19937::result_type deterministicSeed = 5489u;

// Two 32-bit outputs combined into a double in [0, 1) with 53 random bits. Done
// by hand because the standard generate_canonical may round up to exactly 1.
double canonical(std::mt19937& engine)
{
    const std::uint64_t x1 = engine();
    const std::uint64_t x2 = engine();
    // The 32 bits of x2 sit above the top 21 of x1, so the sum is at most 2^53 - 1, which a double
    // holds exactly.
    const std::uint64_t bits = (x2 << 21) + (x1 >> 11);
    return static_cast<double>(bits) * 0x1.0p-53;
}

} // namespace

void initRandomEngine(std::mt19937& engine)
{
    if (deterministicRuns.load(std::memory_order_relaxed)) {
        engine.seed(deterministicSeed);
        return;
    }
    std::random_device device;
    engine.seed(device());
}

void setDeterministic(bool deterministic)
{
    deterministicRuns.store(deterministic, std::memory_order_relaxed);
}

bool isDeterministic()
{
    return deterministicRuns.load(std::memory_order_relaxed);
}

double randomReal(std::mt19937& engine, double low, double high, bool inclusive)
{
    if (inclusive)
        high = std::nextafter(high, DBL_MAX);
    const double u = canonical(engine);
    const double span = high - low;
    // From -1e308 to 1e308 the span overflows, and u = 0.5 blends to 0.
    if (std::isinf(span) && std::isfinite(low) && std::isfinite(high))
        return low * (1.0 - u) + high * u;
    return low + u * span;
}

std::int32_t randomInt(std::mt19937& engine, std::int32_t low, std::int32_t high)
{
    // low must not exceed high.
    std::uniform_int_distribution<std::int32_t> distribution(low, high);
    return distribution(engine);
}

bool randomBool(std::mt19937& engine)
{
    return randomInt(engine, 0, 1) != 0;
}

double randomNormal(std::mt19937& engine, double mean, double standardDeviation)
{
    std::normal_distribution<double> distribution(mean, standardDeviation);
    return distribution(engine);
}

} // namespace rm
