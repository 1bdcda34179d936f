// A helper program for the helper-process tests: each request is a command, answered as it asks.
//   echo <n>           the request back, with n bytes handed over beside it
//   pid                its process id
//   progress <k> <ms>  k interim answers, ms apart, then "done"
//   silent             no answer ever
//   crash segv|abort   ends by that signal
//   allocate <mb>      takes and touches that many megabytes, then "allocated"
//   throw              the service fails with "the service failed"
//   retire             "retired", with 10 bytes handed over, and the helper ends after it
//   pidfile <path>     writes its process id to the file, then no answer ever
//   threads            how many threads the process has
//   keep <ms>          "kept", with 10 bytes handed over, keeping something whose freeing takes
//                      that long until the answer is out

#include "rm/util/helper_process.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

void answer(rm::HelperReplies& replies, const std::string& text)
{
    replies.message().assign(text.begin(), text.end());
}

// What a service keeps until its answer is out, slow to free.
class SlowToFree
{
public:
    explicit SlowToFree(std::chrono::milliseconds takes) : takes_(takes) {}
    SlowToFree(const SlowToFree&) = delete;
    SlowToFree& operator=(const SlowToFree&) = delete;
    ~SlowToFree() { std::this_thread::sleep_for(takes_); }

private:
    std::chrono::milliseconds takes_;
};

[[noreturn]] void silent()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void serve(std::string_view request, rm::HelperReplies& replies)
{
    std::istringstream in{std::string(request)};
    std::string command;
    in >> command;
    if (command == "echo") {
        std::size_t size = 0;
        in >> size;
        answer(replies, std::string(request));
        replies.attachment().resize(size);
        for (std::size_t i = 0; i < size; ++i)
            replies.attachment()[i] = static_cast<char>(i % 251);
    } else if (command == "pid") {
        answer(replies, std::to_string(::getpid()));
    } else if (command == "progress") {
        int steps = 0;
        int interval = 0;
        in >> steps >> interval;
        for (int i = 0; i < steps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interval));
            replies.interim("step " + std::to_string(i));
        }
        answer(replies, "done");
    } else if (command == "silent") {
        silent();
    } else if (command == "crash") {
        std::string how;
        in >> how;
        std::raise(how == "abort" ? SIGABRT : SIGSEGV);
    } else if (command == "allocate") {
        std::size_t megabytes = 0;
        in >> megabytes;
        std::vector<char> taken(megabytes << 20);
        std::memset(taken.data(), 1, taken.size());
        // The memory stays taken while the caller watches.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        answer(replies, "allocated " + std::to_string(taken[taken.size() / 2]));
    } else if (command == "retire") {
        answer(replies, "retired");
        replies.attachment().resize(10);
        for (std::size_t i = 0; i < 10; ++i)
            replies.attachment()[i] = static_cast<char>(i);
        replies.retire();
    } else if (command == "threads") {
        std::size_t threads = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++threads;
        answer(replies, std::to_string(threads));
    } else if (command == "keep") {
        int takes = 0;
        in >> takes;
        replies.keepUntilAnswered(std::make_shared<SlowToFree>(std::chrono::milliseconds(takes)));
        answer(replies, "kept");
        replies.attachment().assign(10, 'k');
    } else if (command == "throw") {
        throw std::runtime_error("the service failed");
    } else if (command == "pidfile") {
        std::string path;
        in >> path;
        std::ofstream(path) << ::getpid() << "\n";
        silent();
    } else {
        throw std::runtime_error("unknown command " + command);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return rm::serveHelperRequests(argc, argv, serve);
}
