// How loading and forward kinematics grow with the size of a robot: serial
// chains of 7, 50, 500 and 5,000 revolute joints, generated as URDF text, are
// read, given a state and fully updated. Both should grow linearly, so the
// 5,000-joint time should stay within about ten times the 500-joint time; the
// ratios between consecutive sizes are printed after the table.

#include "rm/io/urdf_reader.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<std::int64_t> sizes = {7, 50, 500, 5000};

// A chain as a real description writes it: links with a collision box, joints
// with origins turned by rpy, alternating axes and limits. Joints are declared
// after all links, so every joint looks up two links among all of them.
std::string chainUrdf(std::int64_t joints)
{
    std::ostringstream text;
    text << "<?xml version=\"1.0\"?>\n<robot name=\"chain\">\n";
    for (std::int64_t i = 0; i <= joints; ++i) {
        text << "  <link name=\"link_" << i << "\"><collision><origin xyz=\"0 0 0.05\"/>"
             << "<geometry><box size=\"0.04 0.04 0.1\"/></geometry></collision></link>\n";
    }
    const char* axes[] = {"0 0 1", "0 1 0", "1 0 0"};
    for (std::int64_t i = 0; i < joints; ++i) {
        text << "  <joint name=\"joint_" << i << "\" type=\"revolute\"><parent link=\"link_" << i
             << "\"/><child link=\"link_" << i + 1 << "\"/><origin xyz=\"0 0.01 0.1\" rpy=\"0 0.1 0\"/>"
             << "<axis xyz=\"" << axes[i % 3] << "\"/><limit lower=\"-3\" upper=\"3\" velocity=\"2\"/></joint>\n";
    }
    text << "</robot>\n";
    return text.str();
}

std::unique_ptr<rm::World> load(const std::string& text)
{
    std::istringstream stream(text);
    rm::UrdfOptions options;
    options.lengthScale = 1000.0;
    return rm::loadUrdf(stream, options);
}

void BM_LoadChain(benchmark::State& run)
{
    const std::string text = chainUrdf(run.range(0));
    for (auto _ : run) {
        auto world = load(text);
        benchmark::DoNotOptimize(world.get());
    }
    run.SetItemsProcessed(run.iterations() * run.range(0));
}
BENCHMARK(BM_LoadChain)->ArgsProduct({sizes})->Unit(benchmark::kMicrosecond);

// A new state (all zeros, poses computed) and a full update from given positions.
void BM_StateAndFullUpdate(benchmark::State& run)
{
    const auto world = load(chainUrdf(run.range(0)));
    const Eigen::VectorXd positions =
        Eigen::VectorXd::LinSpaced(static_cast<Eigen::Index>(world->variableCount), -1, 1);
    for (auto _ : run) {
        rm::State state(world.get());
        state.setPositions(positions);
        benchmark::DoNotOptimize(state.linkTransforms.back().matrix().data());
    }
    run.SetItemsProcessed(run.iterations() * run.range(0));
}
BENCHMARK(BM_StateAndFullUpdate)->ArgsProduct({sizes})->Unit(benchmark::kMicrosecond);

// The full update alone, on a state that already exists.
void BM_FullUpdate(benchmark::State& run)
{
    const auto world = load(chainUrdf(run.range(0)));
    rm::State state(world.get());
    Eigen::VectorXd positions = Eigen::VectorXd::LinSpaced(static_cast<Eigen::Index>(world->variableCount), -1, 1);
    for (auto _ : run) {
        positions[0] += 1e-9;
        state.setPositions(positions);
        benchmark::DoNotOptimize(state.linkTransforms.back().matrix().data());
    }
    run.SetItemsProcessed(run.iterations() * run.range(0));
}
BENCHMARK(BM_FullUpdate)->ArgsProduct({sizes})->Unit(benchmark::kMicrosecond);

// The usual table, then for each benchmark the time of every size against the
// previous one. CPU time, and with --benchmark_repetitions the fastest run of
// each size: both keep other load on a shared machine out of the ratios.
class GrowthReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            const std::int64_t size = std::stoll(name.substr(slash + 1));
            const double time = run.GetAdjustedCPUTime();
            auto [entry, first] = times[name.substr(0, slash)].try_emplace(size, time);
            if (!first)
                entry->second = std::min(entry->second, time);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nGrowth with the number of joints (linear: the ratio of the sizes)\n");
        for (const auto& [name, points] : times) {
            for (auto previous = points.begin(), next = std::next(previous); next != points.end(); previous = next++) {
                const auto& [smaller, before] = *previous;
                const auto& [larger, after] = *next;
                if (before > 0.0)
                    std::printf("%-24s %5lld -> %5lld joints: %6.2fx the time (sizes %.1fx)\n", name.c_str(),
                                static_cast<long long>(smaller), static_cast<long long>(larger), after / before,
                                static_cast<double>(larger) / static_cast<double>(smaller));
            }
        }
    }

private:
    // Per benchmark: size -> fastest CPU time per iteration.
    std::map<std::string, std::map<std::int64_t, double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
