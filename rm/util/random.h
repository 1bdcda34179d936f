#pragma once

#include <cstdint>
#include <random>

namespace rm {

// Random draws from caller-owned engines. There is no shared engine: each caller
// (or each thread) owns a std::mt19937 and seeds it once with initRandomEngine.

// Seeds the engine with one value from the operating system's random source,
// or with one fixed seed while the process runs deterministically.
void initRandomEngine(std::mt19937& engine);

// Process-wide switch for reproducible runs (tests, benchmarks): engines
// seeded after it is set all start from the same fixed seed.
void setDeterministic(bool deterministic);
bool isDeterministic();

// low + u * (high - low) with u uniform in [0, 1) and 53 random bits. With
// `inclusive` the upper end is moved to the next double above `high`, so `high`
// itself can be drawn. When high - low overflows (limits near the ends of the
// double range) the value is blended as low * (1 - u) + high * u, which stays
// finite.
double randomReal(std::mt19937& engine, double low, double high, bool inclusive = false);

// Uniform integer in [low, high], both ends included.
std::int32_t randomInt(std::mt19937& engine, std::int32_t low, std::int32_t high);

// Fair coin.
bool randomBool(std::mt19937& engine);

// One normally distributed value; nothing is carried between calls.
double randomNormal(std::mt19937& engine, double mean, double standardDeviation);

} // namespace rm
