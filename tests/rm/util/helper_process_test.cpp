// Helper processes through a helper program made for these tests (tests/rm/util/worker): answers
// and what they hand over, progress, the deadline, crashes, the memory limit, failures of the
// service, cancels, and a helper whose caller has gone.

#include "rm/util/helper_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace rm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string helperTestWorker = RM_HELPER_TEST_WORKER;

HelperLimits limitsOf(milliseconds deadline, std::size_t memoryLimit = std::size_t(1) << 30)
{
    HelperLimits limits;
    limits.deadline = deadline;
    limits.memoryLimit = memoryLimit;
    return limits;
}

std::string pidOfAHelper()
{
    return std::string(callHelper(helperTestWorker, "pid", limitsOf(milliseconds(20000))).message());
}

// How a request that should fail failed.
HelperFailure failureOf(const std::string& request, const HelperLimits& limits,
                        const std::atomic<bool>* cancelled = nullptr)
{
    try {
        callHelper(helperTestWorker, request, limits, {}, cancelled);
    } catch (const HelperFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << request << " was answered";
    return HelperFailure(HelperFailure::Reason::Broken, "answered");
}

// Runs the request on a thread of its own and gives how it failed, or nothing when it did not end
// within `bound`; `unblock` then runs, to let it end, before the thread is joined.
std::optional<HelperFailure> failureWithin(const std::string& request, const HelperLimits& limits,
                                           const std::atomic<bool>* cancelled, milliseconds bound,
                                           const std::function<void()>& unblock)
{
    std::promise<HelperFailure> failed;
    std::future<HelperFailure> failure = failed.get_future();
    std::thread asking([&] { failed.set_value(failureOf(request, limits, cancelled)); });
    const bool ended = failure.wait_for(bound) == std::future_status::ready;
    if (!ended)
        unblock();
    asking.join();
    if (!ended)
        return std::nullopt;
    return failure.get();
}

// Gone, or ended and not yet reaped.
bool helperEnded(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto state = text.rfind(") ");
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] == 'Z';
}

TEST(HelperProcessTest, answersComeBackWithWhatTheyHandOverAndTheHelperIsKept)
{
    const std::string first = pidOfAHelper();
    // Larger than the shared memory so far, and larger again: the helper hands over more.
    for (const std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(3) << 20, std::size_t(20) << 20}) {
        SCOPED_TRACE(size);
        const std::string request = "echo " + std::to_string(size);
        const HelperAnswer answer = callHelper(helperTestWorker, request, limitsOf(milliseconds(20000)));
        EXPECT_FALSE(answer.failed());
        EXPECT_EQ(answer.message(), request);
        ASSERT_EQ(answer.attachment().size(), size);
        bool same = true;
        for (std::size_t i = 0; i < size && same; ++i)
            same = answer.attachment()[i] == static_cast<char>(i % 251);
        EXPECT_TRUE(same);
    }
    EXPECT_EQ(pidOfAHelper(), first) << "the helper is started once and kept";
}

// What a service keeps until its answer is out is freed after the caller has the answer, and
// before the helper takes its next request.
TEST(HelperProcessTest, whatAServiceKeepsIsFreedOnceItsAnswerIsOut)
{
    const std::string first = pidOfAHelper();
    const auto start = Clock::now();
    {
        const HelperAnswer answer = callHelper(helperTestWorker, "keep 3000", limitsOf(milliseconds(20000)));
        EXPECT_LT(Clock::now() - start, milliseconds(2500)) << "the answer waited for the freeing";
        EXPECT_EQ(answer.message(), "kept");
        EXPECT_EQ(answer.attachment(), std::string(10, 'k'));
    }
    EXPECT_EQ(pidOfAHelper(), first);
    EXPECT_GE(Clock::now() - start, milliseconds(3000)) << "the next request came in before the freeing had ended";
}

// The deadline counts from the last thing the helper said: a job that reports its progress may
// take longer than the deadline, a silent one is stopped when it runs out.
TEST(HelperProcessTest, progressKeepsAHelperAliveAndSilenceEndsIt)
{
    std::vector<std::string> heard;
    const auto start = Clock::now();
    const HelperAnswer answer = callHelper(helperTestWorker, "progress 8 100", limitsOf(milliseconds(400)),
                                           [&](std::string_view news) { heard.emplace_back(news); });
    EXPECT_GT(Clock::now() - start, milliseconds(700));
    EXPECT_EQ(answer.message(), "done");
    ASSERT_EQ(heard.size(), 8u);
    EXPECT_EQ(heard.front(), "step 0");
    EXPECT_EQ(heard.back(), "step 7");

    const auto silentStart = Clock::now();
    const HelperFailure failure = failureOf("silent", limitsOf(milliseconds(400)));
    EXPECT_EQ(failure.reason(), HelperFailure::Reason::Deadline);
    EXPECT_STREQ(failure.what(), "took longer than 0.4 s");
    EXPECT_LT(Clock::now() - silentStart, std::chrono::seconds(5));
}

// Any fatal signal is a crash and says which; the next request gets a fresh helper.
TEST(HelperProcessTest, aCrashNamesItsSignalAndTheNextRequestGetsAFreshHelper)
{
    struct Case
    {
        const char* request;
        int signal;
    };
    for (const Case& c : {Case{"crash segv", SIGSEGV}, Case{"crash abort", SIGABRT}}) {
        SCOPED_TRACE(c.request);
        const HelperFailure failure = failureOf(c.request, limitsOf(milliseconds(20000)));
        EXPECT_EQ(failure.reason(), HelperFailure::Reason::Crashed);
        EXPECT_EQ(failure.signal(), c.signal);
        EXPECT_EQ(std::string(failure.what()), "crashed (" + signalDescription(c.signal) + ")");
        EXPECT_FALSE(pidOfAHelper().empty());
    }
}

TEST(HelperProcessTest, memoryBeyondTheLimitStopsTheHelper)
{
    const HelperFailure failure = failureOf("allocate 512", limitsOf(milliseconds(20000), std::size_t(128) << 20));
    EXPECT_EQ(failure.reason(), HelperFailure::Reason::Memory);
    EXPECT_STREQ(failure.what(), "needed more than 128 MB");
}

// The service's own error is an answer, but the helper that gave it is not asked again, nor one
// whose service said its work may have left it unsound: the next request gets a fresh helper.
// A sound answer keeps its helper.
TEST(HelperProcessTest, aHelperThatFailedOrRetiredTakesNoFurtherRequest)
{
    struct Case
    {
        const char* request;
        bool failed;
        const char* message;
        bool kept;
    };
    for (const Case& c : {Case{"throw", true, "the service failed", false}, Case{"retire", false, "retired", false},
                          Case{"echo 10", false, "echo 10", true}}) {
        SCOPED_TRACE(c.request);
        const std::string before = pidOfAHelper();
        {
            const HelperAnswer answer = callHelper(helperTestWorker, c.request, limitsOf(milliseconds(20000)));
            EXPECT_EQ(answer.failed(), c.failed);
            EXPECT_EQ(answer.message(), c.message);
            // A helper that ends hands over what it read all the same.
            EXPECT_EQ(answer.attachment().size(), c.failed ? 0u : 10u);
            // It ends by itself while its answer is still held, without waiting to be stopped.
            if (!c.kept) {
                const auto start = Clock::now();
                while (!helperEnded(before) && Clock::now() - start < std::chrono::seconds(20))
                    std::this_thread::sleep_for(milliseconds(10));
                EXPECT_TRUE(helperEnded(before));
            }
            bool same = answer.attachment().size() == (c.failed ? 0u : 10u);
            for (std::size_t i = 0; i < answer.attachment().size() && same; ++i)
                same = answer.attachment()[i] == static_cast<char>(i % 251);
            EXPECT_TRUE(same);
        }
        EXPECT_EQ(pidOfAHelper() == before, c.kept);
    }
}

// A request that asks for a new helper gets one, though an idle one is there; the idle one is
// still kept for the next request that does not ask.
TEST(HelperProcessTest, aRequestForANewHelperGetsOne)
{
    const std::string kept = pidOfAHelper();
    const std::string fresh(
        callHelper(helperTestWorker, "pid", limitsOf(milliseconds(20000)), {}, nullptr, HelperChoice::Fresh).message());
    EXPECT_NE(fresh, kept);
    EXPECT_FALSE(fresh.empty());
    const std::string later = pidOfAHelper();
    EXPECT_TRUE(later == kept || later == fresh) << later;
}

// A request that wants a helper to itself gets a new one, though an idle one is there, and that
// one ends after its answer, sound as the answer is: the next request never meets it.
TEST(HelperProcessTest, aRequestForAHelperOfItsOwnGetsOneThatEndsAfterIt)
{
    const std::string kept = pidOfAHelper();
    std::string alone;
    {
        const HelperAnswer answer =
            callHelper(helperTestWorker, "pid", limitsOf(milliseconds(20000)), {}, nullptr, HelperChoice::Alone);
        EXPECT_FALSE(answer.failed());
        alone = std::string(answer.message());
    }
    EXPECT_NE(alone, kept);
    ASSERT_FALSE(alone.empty());
    const auto start = Clock::now();
    while (!helperEnded(alone) && Clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(helperEnded(alone));
    const std::string later = pidOfAHelper();
    EXPECT_NE(later, alone);
    EXPECT_FALSE(later.empty());
}

TEST(HelperProcessTest, aCancelStopsTheHelperAtOnce)
{
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(200));
        cancelled = true;
    });
    const auto start = Clock::now();
    const HelperFailure failure = failureOf("silent", limitsOf(milliseconds(60000)), &cancelled);
    canceller.join();
    EXPECT_EQ(failure.reason(), HelperFailure::Reason::Cancelled);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A caller that holds answers while it asks again (or whose helpers are held by callers waiting
// on it) finds every place of the pool taken: its request waits for a free helper no longer than
// its deadline, or until it is cancelled, and once the answers are released requests go through.
TEST(HelperProcessTest, aRequestFindingEveryHelperHeldWaitsNoLongerThanItsDeadline)
{
    std::vector<HelperAnswer> held;
    const auto release = [&] { held.clear(); };
    for (std::size_t i = 0; i < helperPoolCapacity(); ++i)
        held.push_back(callHelper(helperTestWorker, "pid", limitsOf(milliseconds(20000))));

    struct Case
    {
        milliseconds deadline;
        bool cancel;
        HelperFailure::Reason reason;
        const char* message;
    };
    for (const Case& c :
         {Case{milliseconds(300), false, HelperFailure::Reason::Deadline, "waited longer than 0.3 s for a free helper"},
          Case{milliseconds(60000), true, HelperFailure::Reason::Cancelled, "cancelled"}}) {
        SCOPED_TRACE(c.message);
        std::atomic<bool> cancelled{false};
        std::thread canceller([&] {
            if (!c.cancel)
                return;
            std::this_thread::sleep_for(milliseconds(200));
            cancelled = true;
        });
        const auto start = Clock::now();
        const std::optional<HelperFailure> failure =
            failureWithin("pid", limitsOf(c.deadline), &cancelled, milliseconds(10000), release);
        const auto took = Clock::now() - start;
        canceller.join();
        ASSERT_TRUE(failure) << "still waiting for a free helper after 10 s";
        EXPECT_EQ(failure->reason(), c.reason);
        EXPECT_STREQ(failure->what(), c.message);
        EXPECT_EQ(failure->waitedForAHelper(), c.reason == HelperFailure::Reason::Deadline);
        EXPECT_GE(took, milliseconds(c.cancel ? 200 : 300));
        EXPECT_LT(took, milliseconds(c.cancel ? 200 : 300) + std::chrono::seconds(2));
    }

    release();
    EXPECT_FALSE(pidOfAHelper().empty());
}

// A helper that takes no request in (stopped from outside while idle, with more bytes to take
// than the socket holds) is as silent as one that gives no answer: the deadline ends the request.
TEST(HelperProcessTest, aHelperThatTakesNoRequestInIsStoppedAtTheDeadline)
{
    // Limits of their own, so that the request goes to the helper stopped here and no other.
    const HelperLimits limits = limitsOf(milliseconds(300), (std::size_t(1) << 30) + 4096);
    std::string pid;
    {
        const HelperAnswer answer = callHelper(helperTestWorker, "pid", limits);
        pid = std::string(answer.message());
    }
    ASSERT_FALSE(pid.empty());
    const pid_t stopped = static_cast<pid_t>(std::stol(pid));
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

    const std::string request = "silent " + std::string(std::size_t(16) << 20, 'x');
    const auto start = Clock::now();
    const std::optional<HelperFailure> failure =
        failureWithin(request, limits, nullptr, milliseconds(10000), [&] { ::kill(stopped, SIGKILL); });
    const auto took = Clock::now() - start;
    ASSERT_TRUE(failure) << "still sending the request after 10 s";
    EXPECT_EQ(failure->reason(), HelperFailure::Reason::Deadline);
    EXPECT_STREQ(failure->what(), "took longer than 0.3 s");
    EXPECT_LT(took, std::chrono::seconds(3));
    // The helper was stopped for good, not left behind.
    const auto ending = Clock::now();
    while (!helperEnded(pid) && Clock::now() - ending < std::chrono::seconds(10))
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(helperEnded(pid));
}

TEST(HelperProcessTest, aMissingProgramIsNotStarted)
{
    std::string searched;
    EXPECT_EQ(findHelperProgram("", nullptr, "no-such-helper", "/nonexistent/no-such-helper", searched), "");
    EXPECT_NE(searched.find("/nonexistent/no-such-helper"), std::string::npos) << searched;
    EXPECT_EQ(findHelperProgram("/chosen/one", nullptr, "no-such-helper", nullptr, searched), "/chosen/one");
    try {
        callHelper("/nonexistent/no-such-helper", "pid", limitsOf(milliseconds(20000)));
        FAIL() << "answered";
    } catch (const HelperFailure& failure) {
        EXPECT_EQ(failure.reason(), HelperFailure::Reason::NotStarted);
        EXPECT_STREQ(failure.what(), std::strerror(ENOENT));
    }
}

// Watching for its caller to go takes the helper no thread of its own: the readers it serves run
// in a process of one thread, where the allocator they lean on takes no locks.
TEST(HelperProcessTest, aHelperServesInAProcessOfOneThread)
{
    EXPECT_EQ(callHelper(helperTestWorker, "threads", limitsOf(milliseconds(20000))).message(), "1");
}

// A helper held in a reader that never returns ends by itself once its caller has gone (the
// caller crashed, say): it is not left behind.
TEST(HelperProcessTest, aHelperWhoseCallerHasGoneEnds)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    std::vector<char*> arguments{const_cast<char*>(helperTestWorker.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, helperTestWorker.c_str(), &actions, nullptr, arguments.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);

    const std::filesystem::path pidFile =
        std::filesystem::temp_directory_path() / ("helper-gone-" + std::to_string(::getpid()));
    const std::string request = "pidfile " + pidFile.string();
    const std::uint64_t length = request.size();
    ASSERT_EQ(::write(ends[0], &length, sizeof(length)), static_cast<ssize_t>(sizeof(length)));
    ASSERT_EQ(::write(ends[0], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    // Once it is at work, its caller goes.
    const auto start = Clock::now();
    while (!std::filesystem::exists(pidFile) && Clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(pidFile));
    ::close(ends[0]);

    int status = 0;
    pid_t ended = 0;
    const auto closed = Clock::now();
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - closed < std::chrono::seconds(10))
        std::this_thread::sleep_for(milliseconds(10));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the helper went on after its caller had gone";
    } else {
        EXPECT_TRUE(WIFEXITED(status)) << status;
    }
    std::filesystem::remove(pidFile);
}

} // namespace
} // namespace rm
