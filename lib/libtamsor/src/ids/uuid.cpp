#include "ids/uuid.h"

#include <boost/uuid/random_generator.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <random>

namespace tamsor {

namespace {

// Boost seeds only engines with a seed() taking no argument, which std::mt19937
// lacks: left to itself every generator would start from the same default
// seed and hand out the same identifiers. The engine's whole state is
// therefore seeded here from the operating system's random source.
class Generator
{
public:
    Generator() : engine_(seeded()), generator_(engine_) {}
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    Uuid operator()() { return generator_(); }

private:
    static std::mt19937 seeded()
    {
        std::random_device source;
        std::array<std::uint32_t, std::mt19937::state_size> words;
        std::generate(words.begin(), words.end(), std::ref(source));
        std::seed_seq sequence(words.begin(), words.end());
        return std::mt19937(sequence);
    }

    std::mt19937 engine_;
    boost::uuids::basic_random_generator<std::mt19937> generator_;
};

} // namespace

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
    static std::mutex mutex;
    static Generator generator;
    const std::lock_guard lock(mutex);
    return generator();
}

} // namespace tamsor
