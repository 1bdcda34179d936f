#pragma once

#include <QtGlobal>

#include <functional>
#include <string>

namespace rm {
enum class MessageLevel;
}

namespace tamsor {

// Routes the messages of the robot-model library (information as info,
// warnings as warning) and of Qt (debug, info, warning; critical and fatal as
// error) into the log while it lives, and puts the previous handlers back
// afterwards. The application holds one from start-up to exit, so that the
// program has one log.
class ScopedLogRouting
{
public:
    ScopedLogRouting();
    ~ScopedLogRouting();
    ScopedLogRouting(const ScopedLogRouting&) = delete;
    ScopedLogRouting& operator=(const ScopedLogRouting&) = delete;

private:
    std::function<void(rm::MessageLevel, const std::string&)> previousModelHandler_;
    QtMessageHandler previousQtHandler_ = nullptr;
};

} // namespace tamsor
