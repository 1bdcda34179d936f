/*
 * Checks that streamed messages reach the current handler as whole texts with their level. The
 * first test relies on the default handler, the second nests scoped handlers, and the third swaps
 * handlers while several threads are sending. The handler is shared by the whole process, so each
 * test that installs one does it through a scope object.
 */
#include "rm/util/message_sink.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Captured = std::vector<std::pair<rm::MessageLevel, std::string>>;

TEST(MessageSinkTest, defaultHandlerPrintsWarningsToStandardErrorAndInformationToStandardOutput)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The pieces join into one message without separators. The line break comes from the default
    // handler, since captured texts further down have none.
    rm::warning() << "Link '"
                  << "a"
                  << "' has " << 2 << " parents";
    rm::info() << std::fixed << std::setprecision(2) << 1.5;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Link 'a' has 2 parents\n");
    EXPECT_EQ(out, "1.50\n");
}

TEST(MessageSinkTest, scopedHandlerCapturesMessagesAndRestoresThePreviousOne)
{
    // Declared before the scopes so that the vectors outlive the handlers that write into them by
    // reference.
    Captured outer;
    Captured inner;
    rm::ScopedMessageHandler outerScope([&](rm::MessageLevel l, const std::string& t) { outer.emplace_back(l, t); });
    {
        rm::ScopedMessageHandler innerScope(
            [&](rm::MessageLevel l, const std::string& t) { inner.emplace_back(l, t); });
        rm::warning() << "first";
    }
    // The inner scope has ended, so this goes to the outer handler. Each list holding exactly one
    // entry shows that the inner handler replaced the outer one and did not pass messages on.
    rm::info() << "second";
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], std::make_pair(rm::MessageLevel::Warning, std::string("first")));
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0], std::make_pair(rm::MessageLevel::Info, std::string("second")));
}

TEST(MessageSinkTest, messagesFromManyThreadsArriveWholeWhileTheHandlerIsReplaced)
{
    std::mutex mutex;
    std::size_t count = 0;
    bool allWhole = true;
    auto handler = [&](rm::MessageLevel, const std::string& t) {
        // Four threads send at once, and every copy of the handler shares this mutex and the
        // counters through its references.
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        allWhole = allWhole && t == "one whole line";
    };
    rm::ScopedMessageHandler scope(handler);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int k = 0; k < 500; ++k)
                rm::warning() << "one whole" << ' ' << "line";
        });
    for (int k = 0; k < 100; ++k)
        rm::setMessageHandler(handler); // same behaviour, new object each time
    // Joining first makes it correct to read the counters below without the lock. 4 threads times
    // 500 messages must give 2000, none lost or doubled during a swap.
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(allWhole);
    EXPECT_EQ(count, 2000u);
}

} // namespace
