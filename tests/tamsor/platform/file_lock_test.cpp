// Locks that only a live process holds: whatever a dead one left in the lock
// file is taken over at once, a live holder is waited for within the bound
// and named.

#include "platform/file_lock.h"

#include "support/late_cancel.h"
#include "support/lock_holder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace tamsor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileLockTest : public ::testing::Test
{
protected:
    std::string lockPath() const { return folder_.filePath(QStringLiteral("saving.lock")).toStdString(); }

    QTemporaryDir folder_;
};

TEST_F(FileLockTest, whatADeadHolderLeftIsTakenOverAtOnce)
{
    struct Case
    {
        const char* what;
        std::string contents;
    };
    // An empty file is what a kill between creating and writing the file leaves.
    const Case cases[] = {
        {"an empty file", ""},
        {"garbage", std::string("\0\xff\n\n", 4)},
        {"a process that is gone", "999999\nRigwright\nthis-host\n"},
        {"a live process of another host", std::to_string(::getpid()) + "\nRigwright\nother-host\n"},
    };
    for (const Case& leftover : cases) {
        SCOPED_TRACE(leftover.what);
        std::ofstream(lockPath(), std::ios::binary) << leftover.contents;
        FileLock lock(lockPath());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(lock.lock(5s), FileLock::Result::Locked);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        std::ifstream in(lockPath());
        std::int64_t pid = 0;
        in >> pid;
        EXPECT_EQ(pid, ::getpid()) << "the file says who holds it now";
        lock.unlock();
        EXPECT_FALSE(fs::exists(lockPath()));
    }
}

TEST_F(FileLockTest, aLiveHolderIsWaitedForWithinTheBoundAndNamed)
{
    rw::test::LockHolder holder(lockPath());
    ASSERT_TRUE(holder.holds());
    const pid_t child = holder.pid();
    FileLock lock(lockPath());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lock.lock(300ms), FileLock::Result::Busy);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(lock.holderPid(), child);
    EXPECT_FALSE(lock.isLocked());

    // The holder dies in the middle of a wait: the waiter gets the lock then.
    std::thread killer([&holder] {
        std::this_thread::sleep_for(200ms);
        holder.release();
    });
    EXPECT_EQ(lock.lock(10s), FileLock::Result::Locked);
    killer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The caller's flag ends a wait well before its bound, whoever keeps the lock
// (another process, or another open of the file in this one) and whichever
// side waits; nothing is held afterwards, the holder is named, and once the
// holder is gone the same lock object is taken at once.
TEST_F(FileLockTest, theCallersFlagEndsAWaitWithinASliceOfItsBound)
{
    using Mode = FileLock::Mode;
    struct Case
    {
        const char* what;
        Mode held;
        bool inThisProcess;
        Mode wanted;
    };
    const Case cases[] = {
        {"a writer waits for another program's writer", Mode::Exclusive, false, Mode::Exclusive},
        {"a reader waits for another program's writer", Mode::Exclusive, false, Mode::Shared},
        {"a writer waits for another program's reader", Mode::Shared, false, Mode::Exclusive},
        {"a writer waits for another open in this process", Mode::Exclusive, true, Mode::Exclusive},
        {"a reader waits for another open in this process", Mode::Exclusive, true, Mode::Shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<rw::test::LockHolder> other;
        std::optional<FileLock> here;
        if (c.inThisProcess) {
            here.emplace(lockPath(), c.held);
            ASSERT_EQ(here->lock(0ms), FileLock::Result::Locked);
        } else {
            other.emplace(lockPath(), c.held);
            ASSERT_TRUE(other->holds());
        }
        FileLock lock(lockPath(), c.wanted);
        std::atomic<bool> cancelled{false};
        const auto start = std::chrono::steady_clock::now();
        FileLock::Result result;
        {
            const rw::test::LateCancel cancel(cancelled);
            result = lock.lock(30s, &cancelled);
            EXPECT_LT(cancel.since(), 1s);
        }
        EXPECT_EQ(result, FileLock::Result::Cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_FALSE(lock.isLocked());
        if (c.held == Mode::Exclusive) {
            EXPECT_EQ(lock.holderPid(), c.inThisProcess ? ::getpid() : other->pid());
        }
        EXPECT_EQ(lock.heldShared(), c.held == Mode::Shared);

        // A raised flag ends nothing that need not wait.
        other.reset();
        here.reset();
        EXPECT_EQ(lock.lock(30s, &cancelled), FileLock::Result::Locked);
        lock.unlock();
        EXPECT_FALSE(fs::exists(lockPath()));
    }
}

TEST_F(FileLockTest, twoLocksOfOneFileInOneProcessExcludeEachOther)
{
    FileLock first(lockPath());
    FileLock second(lockPath());
    ASSERT_EQ(first.lock(0ms), FileLock::Result::Locked);
    EXPECT_EQ(first.lock(0ms), FileLock::Result::Locked) << "held already";
    EXPECT_EQ(second.lock(50ms), FileLock::Result::Busy);
    EXPECT_EQ(second.holderPid(), ::getpid());
    first.unlock();
    EXPECT_EQ(second.lock(0ms), FileLock::Result::Locked);
}

TEST_F(FileLockTest, aPlantedLinkOrFolderIsNeitherFollowedNorRemovedAndSaysWhatItIs)
{
    const std::string target = folder_.filePath(QStringLiteral("elsewhere")).toStdString();
    std::ofstream(target) << "keep";
    fs::create_symlink(target, lockPath());
    for (const FileLock::Mode mode : {FileLock::Mode::Exclusive, FileLock::Mode::Shared}) {
        FileLock lock(lockPath(), mode);
        EXPECT_EQ(lock.lock(0ms), FileLock::Result::Failed);
        EXPECT_TRUE(lock.foundNoFile());
        EXPECT_EQ(lock.error(), "it is a symbolic link");
    }
    EXPECT_TRUE(fs::is_symlink(lockPath()));
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");

    fs::remove(lockPath());
    fs::create_directory(lockPath());
    FileLock lock(lockPath());
    EXPECT_EQ(lock.lock(0ms), FileLock::Result::Failed);
    EXPECT_TRUE(lock.foundNoFile());
    EXPECT_EQ(lock.error(), "it is a folder");
    EXPECT_TRUE(fs::is_directory(lockPath()));
}

// Readers share the lock; a writer waits for all of them, and the last one to
// go removes the file.
TEST_F(FileLockTest, sharedLocksGoTogetherAndKeepAnExclusiveOneOut)
{
    FileLock first(lockPath(), FileLock::Mode::Shared);
    FileLock second(lockPath(), FileLock::Mode::Shared);
    FileLock writer(lockPath());
    ASSERT_EQ(first.lock(0ms), FileLock::Result::Locked);
    ASSERT_EQ(second.lock(0ms), FileLock::Result::Locked);
    EXPECT_EQ(writer.lock(50ms), FileLock::Result::Busy);
    EXPECT_TRUE(writer.heldShared());
    first.unlock();
    EXPECT_TRUE(fs::exists(lockPath())) << "still held by the second reader";
    EXPECT_EQ(writer.lock(0ms), FileLock::Result::Busy);
    second.unlock();
    EXPECT_FALSE(fs::exists(lockPath()));

    ASSERT_EQ(writer.lock(0ms), FileLock::Result::Locked);
    FileLock reader(lockPath(), FileLock::Mode::Shared);
    EXPECT_EQ(reader.lock(50ms), FileLock::Result::Busy);
    EXPECT_FALSE(reader.heldShared());
    EXPECT_EQ(reader.holderPid(), ::getpid());
    writer.unlock();
    EXPECT_EQ(reader.lock(0ms), FileLock::Result::Locked);
}

// A writer that waits holds the gate: readers that come later queue behind
// it instead of keeping it out for ever, and it gets the lock as soon as the
// readers before it are done.
TEST_F(FileLockTest, aWaitingWriterIsNotOvertakenByLaterReaders)
{
    FileLock early(lockPath(), FileLock::Mode::Shared);
    ASSERT_EQ(early.lock(0ms), FileLock::Result::Locked);
    FileLock writer(lockPath());
    std::atomic<int> result{-1};
    std::thread waiting([&] { result = static_cast<int>(writer.lock(60s)); });

    // Once the writer waits at the gate, a new reader cannot get in.
    FileLock late(lockPath(), FileLock::Mode::Shared);
    bool keptOut = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !keptOut && std::chrono::steady_clock::now() < deadline;) {
        keptOut = late.lock(0ms) == FileLock::Result::Busy;
        late.unlock();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(keptOut);
    EXPECT_EQ(result.load(), -1) << "the writer waits while the early reader holds the lock";
    early.unlock();
    waiting.join();
    EXPECT_EQ(result.load(), static_cast<int>(FileLock::Result::Locked));
    EXPECT_EQ(late.lock(50ms), FileLock::Result::Busy);
    writer.unlock();
    EXPECT_EQ(late.lock(0ms), FileLock::Result::Locked);
}

} // namespace
} // namespace tamsor
