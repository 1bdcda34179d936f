#pragma once

// Carries progress reports from whatever thread makes them to a widget on its
// own thread, coalesced: at most one delivery is queued per widget, and a
// report arriving meanwhile only replaces what that delivery will show. After
// a delivery the widget rests for a moment; reports during the rest are shown
// together when it ends, so a fast worker queues nothing at all.

#include "rm/util/progress_reporter.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace tamsor {

namespace progress_delivery {

// How long a widget rests after showing a report.
inline constexpr int restMilliseconds = 30;

// Book-keeping over all widgets, for measuring.
void queued();
void delivered();
void scheduled();
void idle();

// Guards a sink's few fields; held for a handful of instructions (and for
// posting the one queued call), so spinning beats sleeping on a mutex.
class SpinLock
{
public:
    void lock()
    {
        while (flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { flag.clear(std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

} // namespace progress_delivery

class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    // On the target's thread: no report reaches the target any more.
    virtual void detach() = 0;
};

template <typename Report>
class LatestProgress final : public ProgressSink, public std::enable_shared_from_this<LatestProgress<Report>>
{
public:
    using Apply = std::function<void(Report&)>;

    // `apply` runs on the target's thread with the latest report. The sink
    // detaches itself when the target is destroyed.
    static std::shared_ptr<LatestProgress> create(QObject* target, Apply apply)
    {
        std::shared_ptr<LatestProgress> sink(new LatestProgress(target, std::move(apply)));
        std::weak_ptr<LatestProgress> weak = sink;
        sink->destroyedConnection = QObject::connect(target, &QObject::destroyed, [weak] {
            if (const auto alive = weak.lock())
                alive->detach();
        });
        return sink;
    }

    ~LatestProgress() override { QObject::disconnect(destroyedConnection); }

    // Any thread, any rate.
    void post(Report report)
    {
        update([&report](Report& latest) { latest = std::move(report); });
    }

    // As post, writing the report in place: `write` gets the latest report
    // under the sink's lock, so it must be quick.
    template <typename Write>
    void update(Write&& write)
    {
        std::lock_guard lock(mutex);
        write(latest);
        dirty = true;
        if (stage != Stage::Idle || !target)
            return;
        stage = Stage::Queued;
        progress_delivery::scheduled();
        progress_delivery::queued();
        // Under the lock: detach() cannot finish, nor the target die, while this posts.
        QMetaObject::invokeMethod(
            target, [self = this->shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
    }

    void detach() override
    {
        std::lock_guard lock(mutex);
        target = nullptr;
        if (stage == Stage::Queued)
            progress_delivery::delivered();
        if (stage != Stage::Idle)
            progress_delivery::idle();
        stage = Stage::Idle;
    }

private:
    enum class Stage
    {
        Idle,
        Queued,
        Resting,
    };

    LatestProgress(QObject* target, Apply apply) : target(target), apply(std::move(apply)) {}

    void deliver()
    {
        Report report;
        {
            std::lock_guard lock(mutex);
            if (stage != Stage::Queued)
                return;
            progress_delivery::delivered();
            stage = Stage::Resting;
            report = latest;
            dirty = false;
        }
        show(report);
    }

    void endRest()
    {
        Report report;
        {
            std::lock_guard lock(mutex);
            if (stage != Stage::Resting)
                return;
            if (!dirty) {
                stage = Stage::Idle;
                progress_delivery::idle();
                return;
            }
            report = latest;
            dirty = false;
        }
        show(report);
    }

    // On the target's thread, which is alive: a dead one detached the sink.
    void show(Report& report)
    {
        apply(report);
        if (!target)
            return;
        QTimer::singleShot(progress_delivery::restMilliseconds, target,
                           [self = this->shared_from_this()] { self->endRest(); });
    }

    progress_delivery::SpinLock mutex;
    QObject* target;
    Stage stage = Stage::Idle;
    bool dirty = false;
    Report latest{};
    Apply apply;
    QMetaObject::Connection destroyedConnection;
};

// A subscription to a reporter whose reports reach a widget: ends when
// destroyed, also for a report that is already on its way.
class ProgressSubscription
{
public:
    ProgressSubscription() = default;
    ProgressSubscription(std::shared_ptr<rm::ProgressReporter::CallbackOwner> handle,
                         std::shared_ptr<ProgressSink> sink)
        : sink(std::move(sink)), handle(std::move(handle))
    {}
    ProgressSubscription(ProgressSubscription&&) noexcept = default;
    ProgressSubscription& operator=(ProgressSubscription&& other) noexcept
    {
        end();
        sink = std::move(other.sink);
        handle = std::move(other.handle);
        return *this;
    }
    ~ProgressSubscription() { end(); }

private:
    void end()
    {
        if (sink)
            sink->detach();
        sink.reset();
        handle.reset();
    }

    std::shared_ptr<ProgressSink> sink;
    std::shared_ptr<rm::ProgressReporter::CallbackOwner> handle;
};

} // namespace tamsor
