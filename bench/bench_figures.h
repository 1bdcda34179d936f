#pragma once

// Figures the benchmarks that compare rounds print: medians, spreads and the machine's load.

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace rw::bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Spread
{
    double min, median, max;
};

// The smallest, median and largest of the values (at least one).
inline Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), median(values), values.back()};
}

// The six orders of three ways (0, 1, 2) that take turns, in an order in which each way comes
// after each of the others as often as the other way round: in a fixed rotation each always follows
// the same one, and whatever that one leaves behind (warm caches, a processor left idle, pages still
// going to the disk) would weigh on one way only. Turn k runs turnOrder(k).
inline const std::array<int, 3>& turnOrder(std::size_t turn)
{
    static constexpr std::array<std::array<int, 3>, 6> orders = {{
        {0, 1, 2},
        {1, 2, 0},
        {2, 0, 1},
        {0, 2, 1},
        {2, 1, 0},
        {1, 0, 2},
    }};
    return orders[turn % orders.size()];
}

// The load averages of the last 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace rw::bench
