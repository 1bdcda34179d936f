#pragma once

// Helper processes: programs that read input a bad file can crash, hang or blow up, each in a
// process of its own under a memory cap, so that nothing a file does there reaches the caller.
// Helpers are started once and kept for later requests, up to one per processor; one that
// failed, answered with an error, said its work may have left it unsound, or served many requests
// (readers leak) is stopped and the next request starts a fresh one.
//
// A request is bytes; the helper answers with interim answers (progress) and one final answer,
// which may hand over a large result beside it through shared memory.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rm {

// Bounds of one request, passed down by whoever asks for the work.
struct HelperLimits
{
    // Memory the helper may take, in bytes; beyond it the request is stopped. 0: no limit.
    std::size_t memoryLimit = std::size_t(2) << 30;
    // How long the helper may go without answering; beyond it the request is stopped. Every
    // interim answer starts it anew, so a long job that reports its progress may take longer.
    // It also bounds the wait for a free helper when every one is at work.
    std::chrono::milliseconds deadline = std::chrono::seconds(60);
};

// A request that got no final answer.
class HelperFailure : public std::runtime_error
{
public:
    enum class Reason
    {
        NotStarted, // the program could not be found or started
        Crashed,    // ended by a signal
        Deadline,   // silent for longer than the deadline, or no helper free within it
        Memory,     // over the memory limit
        Cancelled,  // stopped because the caller's flag was set
        Broken,     // ended otherwise, or answered nonsense
    };

    HelperFailure(Reason reason, const std::string& detail, int signal = 0)
        : std::runtime_error(detail), reason_(reason), signal_(signal)
    {}
    // The deadline ran out while every helper the pool may have was at work for other requests.
    static HelperFailure noFreeHelper(std::chrono::milliseconds deadline);

    Reason reason() const { return reason_; }
    // The signal that ended a crashed helper, else 0.
    int signal() const { return signal_; }
    // True when the request never reached a helper: none was free within the deadline.
    bool waitedForAHelper() const { return waitedForAHelper_; }

private:
    Reason reason_;
    int signal_;
    bool waitedForAHelper_ = false;
};

// "signal 11, Segmentation fault".
std::string signalDescription(int signal);
// "2048 MB", "1.5 s": the limits as messages give them, whatever the locale.
std::string megabytesText(std::size_t bytes);
std::string secondsText(std::chrono::milliseconds duration);

// Where the helper program is: `chosen` when not empty, else the program the environment
// variable names, else `name` next to the running program, else `buildPath` (the one this build
// made). Empty when none is there, with the places looked at in `searched`.
std::string findHelperProgram(const std::string& chosen, const char* variable, const char* name, const char* buildPath,
                              std::string& searched);

class HelperAnswer;
class HelperLease;
class HelperReplies;

// Which helper a request goes to.
enum class HelperChoice
{
    // One kept from an earlier request, else a new one.
    Any,
    // A new one, for work that a library gets wrong in a process that has done other work before
    // (one that reads memory it never wrote, which only a new process has cleared).
    Fresh,
    // A new one that is stopped after this request, for work that may leave a library's state
    // unsound for the next one in ways the helper cannot tell (input no check could vouch for).
    Alone,
};

// How many helpers may be alive at once, at work or idle: one per usable processor, at most 16.
std::size_t helperPoolCapacity();

// Sends the request to a helper running `program` (taken from the pool, or started) and waits
// for its final answer within the limits. When every helper of the pool is at work (held by
// answers not yet released among them), the request waits for one no longer than its deadline;
// the deadline for the helper's silence starts anew once it has one. `interim` receives every
// interim answer on the calling thread; `cancelled`, when given, is polled, and the wait or the
// helper is stopped once it is set. Throws HelperFailure.
HelperAnswer callHelper(const std::string& program, std::string_view request, const HelperLimits& limits,
                        const std::function<void(std::string_view)>& interim = {},
                        const std::atomic<bool>* cancelled = nullptr, HelperChoice choice = HelperChoice::Any);

// The helper program's main loop: answers the requests on standard input, which is the socket
// callHelper made, each with the service, until the caller closes it. The command line's
// "--memory-limit <bytes>" caps the process's memory; running out of it ends the process with a
// code that says so, an exception of the service becomes a failed answer with its text, after
// which the helper ends, as it does after a request whose service called HelperReplies::retire.
// The process also ends at once when the caller goes away. Returns the program's exit code.
int serveHelperRequests(int argc, char** argv, const std::function<void(std::string_view, HelperReplies&)>& service);

// The final answer of a request. It keeps the helper that gave it until it is destroyed, since
// the attachment lies in that helper's shared memory; then the helper goes back to the pool.
class HelperAnswer
{
public:
    HelperAnswer(HelperAnswer&&) noexcept;
    HelperAnswer& operator=(HelperAnswer&&) noexcept;
    ~HelperAnswer();

    // True when the helper's service failed with an exception: message() is its text. The helper
    // that gave it is not used again.
    bool failed() const { return failed_; }
    std::string_view message() const { return {message_.data(), message_.size()}; }
    std::string_view attachment() const { return attachment_; }
    // Stops the helper instead of keeping it, for an answer the caller could not make sense of.
    void discardHelper();

private:
    friend HelperAnswer callHelper(const std::string&, std::string_view, const HelperLimits&,
                                   const std::function<void(std::string_view)>&, const std::atomic<bool>*,
                                   HelperChoice);
    HelperAnswer(std::unique_ptr<HelperLease> lease, bool failed, std::vector<char> message,
                 std::string_view attachment);

    std::unique_ptr<HelperLease> lease_;
    bool failed_ = false;
    std::vector<char> message_;
    std::string_view attachment_;
};

// The helper program's side of one request.
class HelperReplies
{
public:
    // Sends an interim answer now; safe from any thread. False when the caller has gone.
    bool interim(std::string_view bytes);
    // What the final answer holds, and what it hands over beside it.
    std::vector<char>& message() { return message_; }
    std::vector<char>& attachment() { return attachment_; }
    // Keeps what the service made until the final answer has gone out, and frees it then: the
    // caller need not wait for the freeing of what it was given a copy of.
    void keepUntilAnswered(std::shared_ptr<void> held) { held_.push_back(std::move(held)); }
    // Ends the helper once this request is answered, for work that went wrong in a way that may
    // leave the libraries' state unsound (a file that failed to read): it takes no other request.
    void retire() { retiring_ = true; }

private:
    friend int serveHelperRequests(int, char**, const std::function<void(std::string_view, HelperReplies&)>&);
    explicit HelperReplies(int fd) : fd_(fd) {}

    int fd_;
    std::vector<char> message_;
    std::vector<char> attachment_;
    std::vector<std::shared_ptr<void>> held_;
    bool retiring_ = false;
};

} // namespace rm
