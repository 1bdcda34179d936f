#include "rm/util/processors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

// A thread confined to one processor (as taskset confines a program) counts one; the rest of the
// test program keeps its own set.
TEST(UsableProcessors, followTheThreadsProcessorSetNotTheMachine)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(rm::usableProcessors(), static_cast<std::size_t>(CPU_COUNT(&all)));

    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    std::size_t confined = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
        confined = rm::usableProcessors();
    }).join();
    EXPECT_EQ(confined, 1u);
    EXPECT_EQ(rm::usableProcessors(), static_cast<std::size_t>(CPU_COUNT(&all)));
}

} // namespace
