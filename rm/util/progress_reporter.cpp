/*
 * Delivers progress changes to subscribers and folds several reporters into one percentage. A
 * change is stored first, then a snapshot of the subscriber list is called on the changing thread.
 * An aggregate is itself a subscriber of its children: a child's notification runs combine(),
 * which sets the aggregate's own progress and so notifies its subscribers in turn, up through
 * nested aggregates. Children and aggregates hold raw pointers to each other, so each destructor
 * unlinks both directions.
 */
#include "rm/util/progress_reporter.h"

#include <algorithm>
#include <utility>

namespace rm {

struct ProgressReporter::CallbackOwner::Subscribers
{
    std::mutex mutex;
    // A list, because each handle keeps an iterator that must survive other insertions and
    // erasures. Shared pointers let a snapshot keep a callable alive after it is unsubscribed.
    std::list<std::shared_ptr<Callback>> callbacks;
};

ProgressReporter::CallbackOwner::CallbackOwner(std::weak_ptr<Subscribers> subscribers,
                                               std::list<std::shared_ptr<Callback>>::iterator position)
    : subscribers(std::move(subscribers)), position(position)
{}

ProgressReporter::CallbackOwner::~CallbackOwner()
{
    // The locked pointer keeps the mutex and list alive until the erase is done, even if the
    // reporter dies meanwhile.
    if (const auto list = subscribers.lock()) {
        std::lock_guard lock(list->mutex);
        list->callbacks.erase(position);
    }
}

ProgressReporter::ProgressReporter(int maximum, std::string name)
    : maximum_(maximum), name_(std::move(name)), subscribers(std::make_shared<CallbackOwner::Subscribers>())
{}

ProgressReporter::ProgressReporter(std::string name) : ProgressReporter(100, std::move(name)) {}

ProgressReporter::ProgressReporter(std::string name, int maximum) : ProgressReporter(maximum, std::move(name)) {}

ProgressReporter::ProgressReporter(const ProgressReporter& other)
    : maximum_(other.maximum_), name_(other.name_), value_(other.value_.load()), message_(other.message()),
      subscribers(std::make_shared<CallbackOwner::Subscribers>())
{
    std::lock_guard lock(other.subscribers->mutex);
    for (const auto& callback : other.subscribers->callbacks)
        subscribers->callbacks.push_back(std::make_shared<Callback>(*callback));
}

ProgressReporter::~ProgressReporter()
{
    // removeReporter edits our list of aggregates, so walk a copy.
    const auto including = aggregates;
    for (AggregateProgressReporter* aggregate : including)
        aggregate->removeReporter(this);
    // Handles that outlive us find the subscriber list gone once the last
    // reference below is dropped.
}

void ProgressReporter::setValue(int value)
{
    // Only the upper end is limited: with maximum 100, 130 is stored as 100, while -5 stays -5.
    value_.store(std::min(value, maximum_));
    notify();
}

void ProgressReporter::setMessage(std::string message)
{
    {
        // Released before notify(), which calls message() and takes this same non-recursive mutex.
        std::lock_guard lock(messageMutex);
        message_ = std::move(message);
    }
    notify();
}

void ProgressReporter::setProgress(std::string message, int value)
{
    // Subscribers first see the new message with the old value.
    setMessage(std::move(message));
    setValue(value);
    notify();
}

std::shared_ptr<ProgressReporter::CallbackOwner> ProgressReporter::addCallback(Callback callback) const
{
    std::lock_guard lock(subscribers->mutex);
    const auto position =
        subscribers->callbacks.insert(subscribers->callbacks.end(), std::make_shared<Callback>(std::move(callback)));
    // Plain new, since make_shared cannot reach the private constructor.
    return std::shared_ptr<CallbackOwner>(new CallbackOwner(subscribers, position));
}

std::string ProgressReporter::message() const
{
    std::lock_guard lock(messageMutex);
    return message_;
}

void ProgressReporter::notify() const
{
    // Call a snapshot of the subscribers with no lock held: a callback may
    // subscribe or unsubscribe, and other threads may do so meanwhile.
    std::vector<std::shared_ptr<Callback>> snapshot;
    {
        std::lock_guard lock(subscribers->mutex);
        snapshot.assign(subscribers->callbacks.begin(), subscribers->callbacks.end());
    }
    // Each subscriber gets a fresh copy of the message and a fresh value.
    for (const auto& callback : snapshot)
        (*callback)(message(), value_.load());
}

AggregateProgressReporter::AggregateProgressReporter(std::string name) : ProgressReporter(100, std::move(name)) {}

AggregateProgressReporter::AggregateProgressReporter(const std::vector<ProgressReporter*>& reporters, std::string name)
    : AggregateProgressReporter(std::move(name))
{
    for (ProgressReporter* reporter : reporters)
        addReporter(reporter);
}

AggregateProgressReporter::~AggregateProgressReporter()
{
    removeAllReporters();
}

void AggregateProgressReporter::addReporter(ProgressReporter* reporter)
{
    reporters_.push_back(reporter);
    // Stored at the same index as its reporter; removeReporter relies on the two vectors staying
    // parallel.
    subscriptions.push_back(reporter->addCallback([this, reporter](std::string, int) { combine(reporter); }));
    reporter->aggregates.push_back(this);
}

void AggregateProgressReporter::removeReporter(ProgressReporter* reporter)
{
    const auto it = std::find(reporters_.begin(), reporters_.end(), reporter);
    if (it == reporters_.end())
        return;
    // Taken before the erase, which invalidates the iterator.
    const auto index = it - reporters_.begin();
    reporters_.erase(it);
    // Releasing the handle unsubscribes from the child.
    subscriptions.erase(subscriptions.begin() + index);
    std::erase(reporter->aggregates, this);
}

void AggregateProgressReporter::removeAllReporters()
{
    // Each call drops one entry, so the loop ends; taking the last keeps the others in place.
    while (!reporters_.empty())
        removeReporter(reporters_.back());
}

// Every child weighs the same, whatever its maximum. Two children at 50 of 200 and 30 of 40 give
// 12.5, cut to 12, then 37.5 + 12 = 49.5, cut to 49.
void AggregateProgressReporter::combine(const ProgressReporter* child)
{
    int total = 0;
    const double n = static_cast<double>(reporters_.size());
    // Each child's share is cut to a whole number before the next is added.
    for (const ProgressReporter* c : reporters_)
        total = static_cast<int>(static_cast<double>(c->value()) / c->maximum() / n * 100.0 + total);

    setProgress(child->name(), total);

    const auto it = std::find(reporters_.begin(), reporters_.end(), child);
    if (it != reporters_.end())
        currentIndex_.store(static_cast<int>(it - reporters_.begin()));
}

} // namespace rm
