/*
 * Exercises a profiler that times named runs, started and ended by hand or by timers tied to a
 * scope. A run belongs to the thread that began it, while timing() and report() merge the threads'
 * numbers by name. Tests that need exact durations hand manualNow to the profiler and call
 * advance() between start and end, so a step of 5 ms reads as 0.005 s. With the default time
 * source they check counts, text or bounds instead. The manual clock is shared by the whole
 * program and never set back, so only differences between its readings mean anything.
 */
#include "rm/util/profiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Used as the start value of min and, negated, of max, so the first duration replaces both. The
// negated maximum is needed because numeric_limits<double>::min() is a tiny positive number.
constexpr double kLargest = std::numeric_limits<double>::max();

// A clock that moves only when a test advances it, so durations are exact and
// no test depends on how long a sleep really takes.
std::atomic<std::int64_t> manualNanoseconds{0};

// Reads a counter at namespace scope, so its plain address can be given to a profiler. The time
// point is built by an implicit conversion, which compiles only if the clock's tick is no coarser
// than a nanosecond.
rm::Profiler::Clock::time_point manualNow()
{
    return rm::Profiler::Clock::time_point(std::chrono::nanoseconds(manualNanoseconds.load()));
}

// Taking nanoseconds lets callers pass milliseconds without loss: 5ms adds 5000000.
void advance(std::chrono::nanoseconds step)
{
    manualNanoseconds += step.count();
}

std::vector<std::string> lines(const std::string& text)
{
    // getline gives no extra empty line after the final newline, so the size is the number of
    // report lines, and empty text gives an empty vector.
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::string reportOf(const rm::Profiler& profiler)
{
    std::ostringstream os;
    profiler.report(os);
    return os.str();
}

// What timing() returns for a name without statistics, whether it was never used, cleared or not
// recorded. These are untouched start values, so exact comparison is right.
void expectInitial(const rm::Profiler::Timing& timing)
{
    EXPECT_EQ(timing.count, 0u);
    EXPECT_EQ(timing.total, 0.0);
    EXPECT_EQ(timing.min, kLargest);
    EXPECT_EQ(timing.max, -kLargest);
    EXPECT_EQ(timing.start, rm::Profiler::Clock::time_point{});
}

TEST(ProfilerTest, unknownNameYieldsInitialValues)
{
    rm::Profiler profiler;
    expectInitial(profiler.timing("never"));
}

TEST(ProfilerTest, singleRunSetsCountTotalMinAndMax)
{
    rm::Profiler profiler(&manualNow);
    {
        rm::ScopedTimer timer("rm::Test::run", profiler);
        advance(5ms);
    }
    const auto timing = profiler.timing("rm::Test::run");
    EXPECT_EQ(timing.count, 1u);
    EXPECT_DOUBLE_EQ(timing.total, 0.005);
    EXPECT_EQ(timing.min, timing.total);
    EXPECT_EQ(timing.max, timing.total);
    // The start time is not handed out, even for a name that has run.
    EXPECT_EQ(timing.start, rm::Profiler::Clock::time_point{});
}

TEST(ProfilerTest, scopedTimerEndsItsRunWhenLeftByException)
{
    rm::Profiler profiler;
    // Nothing calls end() by hand on this path, so the run counted below can only come from the
    // timer's destructor during unwinding.
    EXPECT_THROW(
        {
            rm::ScopedTimer timer("throwing", profiler);
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    EXPECT_EQ(profiler.timing("throwing").count, 1u);
}

TEST(ProfilerTest, endWithoutBeginRecordsNothing)
{
    rm::Profiler profiler;
    // This thread has no table in this profiler at all.
    profiler.end("a");
    expectInitial(profiler.timing("a"));

    // This thread has a table, but not for this name.
    profiler.begin("b");
    profiler.end("a");
    expectInitial(profiler.timing("a"));
    // The stray end of "a" must not close the run still open under "b".
    EXPECT_EQ(profiler.timing("b").count, 0u);
}

TEST(ProfilerTest, twoEndsAfterOneBeginCountTwoRunsFromTheSameStart)
{
    rm::Profiler profiler(&manualNow);
    profiler.begin("a");
    advance(2ms);
    profiler.end("a");
    advance(2ms);
    // end() leaves the start in place, so this one measures 4 ms from the same begin, after 2 ms
    // for the first. The two runs overlap and the total holds both.
    profiler.end("a");
    const auto timing = profiler.timing("a");
    EXPECT_EQ(timing.count, 2u);
    EXPECT_DOUBLE_EQ(timing.min, 0.002);
    EXPECT_DOUBLE_EQ(timing.max, 0.004);
}

TEST(ProfilerTest, nestedRunsOfOneNameMeasureFromTheInnerBegin)
{
    rm::Profiler profiler(&manualNow);
    profiler.begin("a");
    advance(200ms);
    // There is one start per name and thread, not a stack, so this begin replaces the one 200 ms
    // earlier. Both ends below then measure 1 ms.
    profiler.begin("a");
    advance(1ms);
    profiler.end("a");
    profiler.end("a");
    const auto timing = profiler.timing("a");
    EXPECT_EQ(timing.count, 2u);
    // Neither run includes the 200 ms before the inner begin.
    EXPECT_DOUBLE_EQ(timing.max, 0.001);
}

// A call-site timer ends in the slot its start found; it must still measure
// from the latest start of its scope and drop a run that a clear() overtook,
// also when later runs on the thread renewed the slots in between.
TEST(ProfilerTest, callSiteTimersNestAndDropTheRunsAClearOvertook)
{
    rm::Profiler profiler(&manualNow);
    static const rm::ProfilerScope site("rm::Test::timerSlot");
    {
        rm::ScopedTimer outer(site, profiler);
        advance(200ms);
        // Timers end in reverse order, inner before outer. Both read this later start and record 1
        // ms, although outer has lived for 201 ms.
        rm::ScopedTimer inner(site, profiler);
        advance(1ms);
    }
    auto timing = profiler.timing("rm::Test::timerSlot");
    EXPECT_EQ(timing.count, 2u);
    EXPECT_DOUBLE_EQ(timing.max, 0.001);

    {
        rm::ScopedTimer open(site, profiler);
        // Forgets the start of open while that timer is still alive. The next timer begins a fresh
        // run of 2 ms in the same scope and ends first; when open ends after it, it must not take
        // that newer start for its own, so the count stays at 1.
        profiler.clear();
        advance(5ms);
        {
            rm::ScopedTimer after(site, profiler);
            advance(2ms);
        }
    }
    timing = profiler.timing("rm::Test::timerSlot");
    EXPECT_EQ(timing.count, 1u);
    EXPECT_DOUBLE_EQ(timing.min, 0.002);
    EXPECT_DOUBLE_EQ(timing.max, 0.002);

    // A named end after a timer's run counts from the timer's start.
    {
        rm::ScopedTimer timer(site, profiler);
        advance(3ms);
        // Records 3 ms. The timer's destructor, 1 ms later, records 4 ms from the same start, so
        // with the earlier run of 2 ms there are three runs and 2 + 3 + 4 = 9 ms in total.
        profiler.end("rm::Test::timerSlot");
        advance(1ms);
    }
    timing = profiler.timing("rm::Test::timerSlot");
    EXPECT_EQ(timing.count, 3u);
    EXPECT_DOUBLE_EQ(timing.max, 0.004);
    EXPECT_NEAR(timing.total, 0.009, 1e-12);
}

TEST(ProfilerTest, runEndedOnAnotherThreadIsNotRecorded)
{
    rm::Profiler profiler;
    profiler.begin("a");
    // The join guarantees that end() has run before the check, so a count of 0 means it found no
    // start on its own thread, not that it came too late.
    std::thread([&] { profiler.end("a"); }).join();
    EXPECT_EQ(profiler.timing("a").count, 0u);
}

TEST(ProfilerTest, firstBeginOnANewThreadRecordsItsStart)
{
    rm::Profiler profiler;
    // The count is read after the thread has ended, so its statistics must outlive it.
    std::thread([&] { rm::ScopedTimer timer("a", profiler); }).join();
    EXPECT_EQ(profiler.timing("a").count, 1u);
}

TEST(ProfilerTest, sameNameOnTwoThreadsIsMergedIntoOneLine)
{
    // One thread after the other, as both move the one hand-driven clock.
    rm::Profiler profiler(&manualNow);
    auto timeRuns = [&](int runs, std::chrono::milliseconds each) {
        for (int i = 0; i < runs; ++i) {
            rm::ScopedTimer timer("shared", profiler);
            advance(each);
        }
    };
    std::thread(timeRuns, 2, 1ms).join();
    std::thread(timeRuns, 3, 10ms).join();

    // 2 * 1 ms and 3 * 10 ms give 5 runs and 32 ms. The minimum comes from the first thread and
    // the maximum from the second, so both tables must enter the merge.
    const auto timing = profiler.timing("shared");
    EXPECT_EQ(timing.count, 5u);
    EXPECT_NEAR(timing.total, 0.032, 1e-12);
    EXPECT_DOUBLE_EQ(timing.min, 0.001);
    EXPECT_DOUBLE_EQ(timing.max, 0.010);

    const auto reportLines = lines(reportOf(profiler));
    ASSERT_EQ(reportLines.size(), 1u);
    EXPECT_NE(reportLines[0].find("shared: "), std::string::npos);
    EXPECT_NE(reportLines[0].find(" (5 runs, avg "), std::string::npos);
}

TEST(ProfilerTest, callSitesAndNamedRunsOfOneNameShareOneLine)
{
    rm::Profiler profiler(&manualNow);
    static const rm::ProfilerScope first("rm::Test::shared");
    static const rm::ProfilerScope second("rm::Test::shared");
    static const rm::ProfilerScope other("rm::Test::other");
    // The identifier goes by the text of the name, not by the object, which lets separate call
    // sites feed one entry.
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first.id(), other.id());
    EXPECT_EQ(second.name(), "rm::Test::shared");
    {
        rm::ScopedTimer timer(first, profiler);
        advance(1ms);
    }
    {
        rm::ScopedTimer timer(second, profiler);
        advance(3ms);
    }
    // Begun through a call site, ended by name, and the other way round.
    profiler.begin(first);
    advance(2ms);
    profiler.end("rm::Test::shared");
    profiler.begin("rm::Test::shared");
    advance(4ms);
    profiler.end(second);

    // The four runs took 1, 3, 2 and 4 ms, 10 ms in all.
    const auto timing = profiler.timing("rm::Test::shared");
    EXPECT_EQ(timing.count, 4u);
    EXPECT_NEAR(timing.total, 0.010, 1e-12);
    EXPECT_DOUBLE_EQ(timing.min, 0.001);
    EXPECT_DOUBLE_EQ(timing.max, 0.004);
    // Creating a scope is not a run: other has an identifier but neither statistics nor a report
    // line.
    expectInitial(profiler.timing("rm::Test::other"));
    EXPECT_EQ(lines(reportOf(profiler)).size(), 1u);
}

TEST(ProfilerTest, callSiteRunsOnManyThreadsAreAllCountedAcrossAClear)
{
    rm::Profiler profiler;
    static const rm::ProfilerScope site("rm::Test::threaded");
    constexpr int runs = 20000;
    auto work = [&] {
        for (int i = 0; i < runs; ++i) {
            rm::ScopedTimer timer(site, profiler);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work);
    for (auto& thread : threads)
        thread.join();
    // Exactly 80000: an update lost between threads, or a table dropped with its thread, would
    // lower the count.
    EXPECT_EQ(profiler.timing("rm::Test::threaded").count, 4u * runs);

    // The same threads' slots (by thread identifier) start over after a clear.
    profiler.clear();
    threads.clear();
    // Two threads instead of four make the expected count 40000, so runs left over from before the
    // clear cannot go unnoticed.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(work);
    for (auto& thread : threads)
        thread.join();
    const auto timing = profiler.timing("rm::Test::threaded");
    EXPECT_EQ(timing.count, 2u * runs);
    // Real durations are unknown, so only their order is checked.
    EXPECT_LE(timing.min, timing.max);
    EXPECT_GE(timing.total, timing.max);
}

TEST(ProfilerTest, reportLineHasTheDocumentedFormat)
{
    rm::Profiler profiler;
    for (int i = 0; i < 4; ++i) {
        rm::ScopedTimer timer("rm::SubMesh::calculateHalfEdges", profiler);
    }
    const auto reportLines = lines(reportOf(profiler));
    ASSERT_EQ(reportLines.size(), 1u);
    // The groups capture total, average, minimum and maximum. \S+ also accepts exponents, which
    // the very short runs here may need.
    const std::regex format(
        R"(rm::SubMesh::calculateHalfEdges: (\S+)s \(4 runs, avg (\S+)s, min (\S+)s, max (\S+)s\))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(reportLines[0], match, format)) << reportLines[0];
    const auto timing = profiler.timing("rm::SubMesh::calculateHalfEdges");
    // A stream prints six significant digits by default, a relative error of at most 5e-6, so 1e-5
    // is enough margin. The average is allowed the total's tolerance, four times wider.
    EXPECT_NEAR(std::stod(match[1]), timing.total, timing.total * 1e-5);
    EXPECT_NEAR(std::stod(match[2]), timing.total / 4, timing.total * 1e-5);
    EXPECT_NEAR(std::stod(match[3]), timing.min, timing.min * 1e-5);
    EXPECT_NEAR(std::stod(match[4]), timing.max, timing.max * 1e-5);
}

TEST(ProfilerTest, reportUsesTheStreamsFloatingPointFormat)
{
    rm::Profiler profiler;
    profiler.begin("a");
    profiler.end("a");
    std::ostringstream os;
    // The numbers take the flags and precision of the caller's stream, so two fixed decimals must
    // show up in all four of them.
    os.setf(std::ios::fixed);
    os.precision(2);
    profiler.report(os);
    EXPECT_TRUE(
        std::regex_match(os.str(), std::regex(R"(a: 0\.\d\ds \(1 runs, avg 0\.\d\ds, min 0\.\d\ds, max 0\.\d\ds\)\n)")))
        << os.str();
}

TEST(ProfilerTest, nameBegunButNeverEndedIsReportedWithZeroRuns)
{
    rm::Profiler profiler;
    // begin() alone creates the entry. As no run has ended, the report shows the start values of
    // min and max.
    profiler.begin("open");
    const std::string report = reportOf(profiler);
    // 0 / 0 is printed as the platform's stream prints not-a-number.
    const bool matches = report == "open: 0s (0 runs, avg nans, min 1.79769e+308s, max -1.79769e+308s)\n"
                         || report == "open: 0s (0 runs, avg -nans, min 1.79769e+308s, max -1.79769e+308s)\n";
    EXPECT_TRUE(matches) << report;
}

TEST(ProfilerTest, reportIsSortedByTotalTimeNotByName)
{
    rm::Profiler profiler(&manualNow);
    // The names are in alphabetical order and are recorded in that order too, while the expected
    // order is b, c, a, so neither sorting by name nor keeping the order of use would pass.
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> scopes = {
        {"a.short", 1ms}, {"b.long", 30ms}, {"c.medium", 10ms}};
    for (const auto& [name, duration] : scopes) {
        rm::ScopedTimer timer(name, profiler);
        advance(duration);
    }
    const auto reportLines = lines(reportOf(profiler));
    ASSERT_EQ(reportLines.size(), 3u);
    // rfind with position 0 can match only at the start of the line.
    EXPECT_EQ(reportLines[0].rfind("b.long: ", 0), 0u);
    EXPECT_EQ(reportLines[1].rfind("c.medium: ", 0), 0u);
    EXPECT_EQ(reportLines[2].rfind("a.short: ", 0), 0u);
}

TEST(ProfilerTest, emptyProfilerReportsNothingAndReportDoesNotReset)
{
    rm::Profiler profiler;
    EXPECT_EQ(reportOf(profiler), "");

    profiler.begin("a");
    profiler.end("a");
    const std::string first = reportOf(profiler);
    EXPECT_EQ(lines(first).size(), 1u);
    EXPECT_EQ(reportOf(profiler), first);

    // The operator must write the same text as report() and return the stream, so that "tail" can
    // follow.
    std::ostringstream viaOperator;
    viaOperator << profiler << "tail";
    EXPECT_EQ(viaOperator.str(), first + "tail");
}

TEST(ProfilerTest, clearDropsStatisticsAndRunsInProgress)
{
    rm::Profiler profiler;
    profiler.begin("done");
    profiler.end("done");
    // Together with "done" and the other thread's run, clear() meets a finished run, an open one
    // and one from a thread that has already ended.
    profiler.begin("open");
    std::thread([&] {
        profiler.begin("other");
        profiler.end("other");
    }).join();

    profiler.clear();
    expectInitial(profiler.timing("done"));
    expectInitial(profiler.timing("other"));
    EXPECT_EQ(reportOf(profiler), "");

    // The begin came before the clear, so its start is gone and this end has nothing to measure.
    profiler.end("open");
    expectInitial(profiler.timing("open"));

    // Recording goes on normally after a clear.
    profiler.begin("done");
    profiler.end("done");
    EXPECT_EQ(profiler.timing("done").count, 1u);
}

TEST(ProfilerTest, nothingIsRecordedWhileNotRecordingAndStatisticsSurvive)
{
    rm::Profiler profiler;
    EXPECT_TRUE(profiler.isRecording());
    profiler.begin("kept");
    profiler.end("kept");
    const std::string before = reportOf(profiler);

    profiler.setRecording(false);
    EXPECT_FALSE(profiler.isRecording());
    {
        rm::ScopedTimer literal("rm::Test::literal", profiler);
        rm::ScopedTimer owned(std::string("rm::Test::owned"), profiler);
    }
    profiler.begin("kept");
    profiler.end("kept");
    std::thread([&] { rm::ScopedTimer timer("rm::Test::literal", profiler); }).join();
    expectInitial(profiler.timing("rm::Test::literal"));
    expectInitial(profiler.timing("rm::Test::owned"));
    // Identical text shows two things: the silent runs added no line, and the numbers of "kept"
    // did not change.
    EXPECT_EQ(reportOf(profiler), before);

    profiler.setRecording(true);
    {
        rm::ScopedTimer literal("rm::Test::literal", profiler);
        // The temporary string dies at the end of this statement while the timer lives on, so
        // ending the run must not depend on the caller's string.
        rm::ScopedTimer owned(std::string("rm::Test::owned"), profiler);
    }
    EXPECT_EQ(profiler.timing("rm::Test::literal").count, 1u);
    EXPECT_EQ(profiler.timing("rm::Test::owned").count, 1u);
    EXPECT_EQ(profiler.timing("kept").count, 1u);
}

TEST(ProfilerTest, timerBuiltWhileNotRecordingStaysSilentAfterASwitch)
{
    rm::Profiler profiler;
    profiler.setRecording(false);
    {
        rm::ScopedTimer timer("rm::Test::run", profiler);
        // The timer's destructor runs with recording switched on, but its start was never taken,
        // so there is no run to record.
        profiler.setRecording(true);
    }
    expectInitial(profiler.timing("rm::Test::run"));
}

TEST(ProfilerTest, profilerBuiltAfterAnotherDiedStartsEmpty)
{
    // A thread remembers the table it last used; a new profiler (possibly at
    // the same address) must not see the old one's table.
    for (int round = 0; round < 3; ++round) {
        auto profiler = std::make_unique<rm::Profiler>();
        EXPECT_EQ(profiler->timing("a").count, 0u);
        profiler->begin("a");
        profiler->end("a");
        EXPECT_EQ(profiler->timing("a").count, 1u);
    }
}

TEST(ProfilerTest, twoProfilersUsedAlternatelyKeepSeparateStatistics)
{
    rm::Profiler first;
    rm::Profiler second;
    first.begin("a");
    second.begin("a");
    first.end("a");
    // Switching between the profilers on one thread must not disturb the run still open in second.
    // Its two ends below both count, as end() keeps the start.
    first.begin("b");
    second.end("a");
    second.end("a");
    first.end("b");
    EXPECT_EQ(first.timing("a").count, 1u);
    EXPECT_EQ(first.timing("b").count, 1u);
    EXPECT_EQ(second.timing("a").count, 2u);
    EXPECT_EQ(second.timing("b").count, 0u);
}

TEST(ProfilerTest, instanceIsOneProfilerForAllThreads)
{
    rm::Profiler* fromThread = nullptr;
    std::thread([&] { fromThread = &rm::Profiler::instance(); }).join();
    EXPECT_EQ(fromThread, &rm::Profiler::instance());
}

TEST(ProfilerTest, concurrentRecordingReportingAndClearingIsSafe)
{
    rm::Profiler profiler;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            // All workers share x and y, and each has one name of its own, so shared and separate
            // entries change while the main thread reads.
            const std::string names[] = {"x", "y", "thread" + std::to_string(t)};
            int i = 0;
            while (!stop.load()) {
                rm::ScopedTimer timer(names[i++ % 3], profiler);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        std::ostringstream os;
        profiler.report(os);
        profiler.timing("x");
        // Clears in rounds 0, 50, 100 and 150, while workers may have runs open.
        if (i % 50 == 0)
            profiler.clear();
    }
    stop = true;
    for (auto& worker : workers)
        worker.join();
    // Only after the joins can nothing new arrive, so only now must a clear leave the report
    // empty.
    profiler.clear();
    EXPECT_EQ(reportOf(profiler), "");
}

// The default profiler may time in counter ticks; its durations must still be
// seconds of the steady clock. A sleep is only bounded from below, so the upper
// bound is loose: it catches a wrong calibration, not a slow machine.
TEST(ProfilerTest, defaultTimeSourceMeasuresInSeconds)
{
    rm::Profiler profiler;
    const auto started = rm::Profiler::Clock::now();
    {
        rm::ScopedTimer timer("sleeping", profiler);
        std::this_thread::sleep_for(30ms);
    }
    // Taken after the timer has ended, with started taken before it was built, so outside covers
    // the whole timed run. Both bounds allow 2 percent for calibration.
    const double outside = std::chrono::duration<double>(rm::Profiler::Clock::now() - started).count();
    const auto timing = profiler.timing("sleeping");
    ASSERT_EQ(timing.count, 1u);
    EXPECT_GE(timing.total, 0.030 * 0.98);
    EXPECT_LE(timing.total, outside * 1.02);
    // Every profiler of the process shares one calibration.
    EXPECT_EQ(rm::Profiler().usesTimeStampCounter(), profiler.usesTimeStampCounter());
    // With a clock handed in, counter ticks must not be used, or advance() would have no effect.
    EXPECT_FALSE(rm::Profiler(&manualNow).usesTimeStampCounter());
}

} // namespace
