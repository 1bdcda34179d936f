#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace rm {

// A stop test polled by long computations: fires when its predicate returns
// true or once terminate() has been called (from any thread).
class TerminationCondition
{
public:
    // Fires only after terminate().
    TerminationCondition();
    explicit TerminationCondition(std::function<bool()> condition);

    TerminationCondition(const TerminationCondition& other);
    TerminationCondition(TerminationCondition&& other) noexcept;
    TerminationCondition& operator=(const TerminationCondition& other);

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Fires once the steady clock has passed the moment of creation plus the
    // given number of seconds. NaN or +infinity never fire.
    static TerminationCondition timeout(double seconds);
    // The same on another clock (tests drive one by hand); it must outlive the
    // condition and its copies.
    static TerminationCondition timeout(double seconds, Clock clock);

    // Fires when either operand fires; a null operand never fires. The
    // operands are referenced, not copied, and must outlive the result.
    static TerminationCondition any(const TerminationCondition* a, const TerminationCondition* b);

    // True means stop. The predicate is not called once the flag is raised.
    bool operator()() const;

    void terminate();

private:
    std::function<bool()> condition;
    std::atomic<bool> terminated{false};
};

// False for a missing condition, otherwise the condition's verdict.
bool isTerminated(const TerminationCondition* condition);

} // namespace rm
