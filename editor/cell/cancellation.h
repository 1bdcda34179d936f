#pragma once

#include <atomic>

namespace editor::urdf {

// The user's request to stop a long load or save, shared between the window that asks and the
// work that polls it. A save that reaches its commit point claims it first: from then on a
// request is refused and the save runs to its end, so a save is either stopped with the old cell
// standing or carried out whole.
class Cancellation
{
public:
    // Asks the work to stop; false when the work is past its commit point and goes on.
    bool request()
    {
        int expected = Running;
        if (!state_.compare_exchange_strong(expected, Requested))
            return expected == Requested;
        requested_.store(true);
        return true;
    }
    bool requested() const { return state_.load() == Requested; }
    // Called by the work at its commit point: false when a request came first (the work stops
    // there instead).
    bool enterCommit()
    {
        int expected = Running;
        return state_.compare_exchange_strong(expected, Committing) || expected == Committing;
    }
    bool committing() const { return state_.load() == Committing; }
    // The request as a flag, for the readers that poll one (mesh imports); it lives as long as
    // this object.
    const std::atomic<bool>* flag() const { return &requested_; }

private:
    enum State : int
    {
        Running,
        Requested,
        Committing,
    };
    std::atomic<int> state_{Running};
    std::atomic<bool> requested_{false};
};

} // namespace editor::urdf
