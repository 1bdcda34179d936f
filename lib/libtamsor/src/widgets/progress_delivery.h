#pragma once

// Carries progress reports from whatever thread reports them to a widget on
// its own thread, coalesced: at most one delivery is queued per widget, and a
// report arriving meanwhile only replaces what that delivery will show.

#include "rm/util/progress_reporter.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tamsor {

namespace progress_delivery {

// Book-keeping of queued deliveries over all widgets, for measuring.
void queued();
void settled();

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

    // Any thread.
    void post(Report report)
    {
        std::lock_guard lock(mutex);
        latest = std::move(report);
        if (pending || !target)
            return;
        pending = true;
        progress_delivery::queued();
        // Under the lock: detach() cannot finish, nor the target die, while this posts.
        QMetaObject::invokeMethod(
            target, [self = this->shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
    }

    void detach() override
    {
        std::lock_guard lock(mutex);
        target = nullptr;
        if (pending) {
            pending = false;
            progress_delivery::settled();
        }
    }

private:
    LatestProgress(QObject* target, Apply apply) : target(target), apply(std::move(apply)) {}

    void deliver()
    {
        Report report;
        {
            std::lock_guard lock(mutex);
            if (!pending)
                return;
            pending = false;
            progress_delivery::settled();
            report = std::move(latest);
        }
        apply(report);
    }

    std::mutex mutex;
    QObject* target;
    bool pending = false;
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

    bool isActive() const { return handle != nullptr; }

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
