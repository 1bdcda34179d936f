/*
 * Tells a long computation whether to stop, from a raised flag or else from a stored predicate.
 * The flag is atomic, so terminate() may come from another thread during a poll. Timeouts and
 * combinations are ordinary conditions whose lambda holds the deadline or the two operands.
 */
#include "rm/util/termination_condition.h"

#include <chrono>
#include <utility>

namespace rm {

TerminationCondition::TerminationCondition() : condition([] { return false; }) {}

TerminationCondition::TerminationCondition(std::function<bool()> condition) : condition(std::move(condition)) {}

// The copy takes the flag as it stands; a later terminate() on one does not reach the other.
TerminationCondition::TerminationCondition(const TerminationCondition& other)
    : condition(other.condition), terminated(other.terminated.load())
{}

TerminationCondition::TerminationCondition(TerminationCondition&& other) noexcept
    : condition(std::move(other.condition)), terminated(other.terminated.load())
{}

TerminationCondition& TerminationCondition::operator=(const TerminationCondition& other)
{
    if (this != &other) {
        condition = other.condition;
        terminated.store(other.terminated.load());
    }
    return *this;
}

TerminationCondition TerminationCondition::timeout(double seconds)
{
    return timeout(seconds, [] { return std::chrono::steady_clock::now(); });
}

TerminationCondition TerminationCondition::timeout(double seconds, Clock clock)
{
    using std::chrono::duration_cast;
    const auto now = duration_cast<std::chrono::nanoseconds>(clock().time_since_epoch()).count();
    // Kept as a double so that NaN and +infinity need no special case: the comparison below is
    // then false.
    const double deadline = static_cast<double>(now) + seconds * 1e9;
    return TerminationCondition([deadline, clock = std::move(clock)] {
        const auto reading = duration_cast<std::chrono::nanoseconds>(clock().time_since_epoch()).count();
        return static_cast<double>(reading) > deadline;
    });
}

TerminationCondition TerminationCondition::any(const TerminationCondition* a, const TerminationCondition* b)
{
    // b is not polled when a fires, and terminate() on the result leaves both operands alone.
    return TerminationCondition([a, b] { return isTerminated(a) || isTerminated(b); });
}

bool TerminationCondition::operator()() const
{
    if (terminated.load())
        return true;
    // A true verdict is not stored: the next poll asks the predicate again.
    return condition();
}

void TerminationCondition::terminate()
{
    terminated.store(true);
}

bool isTerminated(const TerminationCondition* condition)
{
    return condition != nullptr && (*condition)();
}

} // namespace rm
