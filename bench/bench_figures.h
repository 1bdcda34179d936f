#pragma once

// Figures the benchmarks that compare rounds print: medians, spreads and the machine's load.

#include <algorithm>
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

// The load averages of the last 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace rw::bench
