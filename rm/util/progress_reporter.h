#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rm {

class AggregateProgressReporter;

// Publishes the progress of a long computation (a value up to a fixed maximum
// and a message) to any number of subscribers. Values and messages may be set
// from worker threads while subscribers come and go on another thread;
// callbacks run synchronously on the thread that made the change, with no
// lock held.
class ProgressReporter
{
public:
    using Callback = std::function<void(std::string, int)>;

    // Subscription handle: the callback stays subscribed as long as one shared
    // copy of its handle is alive. Releasing it after the reporter died is
    // harmless.
    class CallbackOwner
    {
    public:
        ~CallbackOwner();
        CallbackOwner(const CallbackOwner&) = delete;
        CallbackOwner& operator=(const CallbackOwner&) = delete;

    private:
        friend class ProgressReporter;
        struct Subscribers;

        CallbackOwner(std::weak_ptr<Subscribers> subscribers, std::list<std::shared_ptr<Callback>>::iterator position);

        std::weak_ptr<Subscribers> subscribers;
        std::list<std::shared_ptr<Callback>>::iterator position;
    };

    ProgressReporter(int maximum, std::string name);
    explicit ProgressReporter(std::string name);
    ProgressReporter(std::string name, int maximum);

    // Copies maximum, name, value, message and the subscribed callables; the
    // copy belongs to no aggregate, and the copied callables cannot be
    // unsubscribed from it.
    ProgressReporter(const ProgressReporter& other);
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    virtual ~ProgressReporter();

    // Stores min(value, maximum), then notifies.
    void setValue(int value);
    void setMessage(std::string message);
    // setMessage, setValue, then one more notification.
    void setProgress(std::string message, int value);

    // The callable is not called at subscription.
    [[nodiscard]] std::shared_ptr<CallbackOwner> addCallback(Callback callback) const;

    const std::string& name() const { return name_; }
    int maximum() const { return maximum_; }
    int value() const { return value_.load(); }
    std::string message() const;

private:
    friend class AggregateProgressReporter;

    void notify() const;

    int maximum_;
    std::string name_;
    std::atomic<int> value_{0};
    std::string message_;
    mutable std::mutex messageMutex;
    // Shared with the subscription handles, so that a handle released after
    // the reporter died finds the list gone instead of a dangling reporter.
    std::shared_ptr<CallbackOwner::Subscribers> subscribers;
    std::vector<AggregateProgressReporter*> aggregates;
};

// A reporter (maximum 100) whose value combines the progress of an ordered
// list of child reporters and whose message names the child that reported
// last. Children are added and removed on one thread, not while they notify.
// Neither side owns the other; whichever dies first unlinks itself.
class AggregateProgressReporter : public ProgressReporter
{
public:
    explicit AggregateProgressReporter(std::string name);
    AggregateProgressReporter(const std::vector<ProgressReporter*>& reporters, std::string name);
    AggregateProgressReporter(const AggregateProgressReporter&) = delete;
    AggregateProgressReporter& operator=(const AggregateProgressReporter&) = delete;
    ~AggregateProgressReporter() override;

    // A reporter is added to the same aggregate at most once.
    void addReporter(ProgressReporter* reporter);
    // The reporter must be a current child.
    void removeReporter(ProgressReporter* reporter);
    void removeAllReporters();

    const std::vector<ProgressReporter*>& reporters() const { return reporters_; }
    // Position of the child that reported last.
    int currentIndex() const { return currentIndex_.load(); }

private:
    void combine(const ProgressReporter* child);

    std::atomic<int> currentIndex_{0};
    std::vector<ProgressReporter*> reporters_;
    std::vector<std::shared_ptr<CallbackOwner>> subscriptions;
};

} // namespace rm
