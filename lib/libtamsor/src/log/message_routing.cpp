/*
 * Sends the messages of Qt and of the robot-model library to writeLog for as long as a
 * ScopedLogRouting lives, then restores the handlers it replaced.
 */
#include "log/message_routing.h"

#include "log/log.h"

#include "rm/util/message_sink.h"

#include <QString>

namespace tamsor {

namespace {

severity qtSeverity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return debug;
    case QtInfoMsg:
        return info;
    case QtWarningMsg:
        return warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return error;
    }
    // Reached only by a type outside the cases above.
    return warning;
}

void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    writeLog(qtSeverity(type), message.toStdString());
    // Qt aborts right after a fatal message: what is queued must reach the outputs first.
    if (type == QtFatalMsg)
        shutdownLogging();
}

void logModelMessage(rm::MessageLevel level, const std::string& message)
{
    writeLog(level == rm::MessageLevel::Warning ? warning : info, message);
}

} // namespace

ScopedLogRouting::ScopedLogRouting()
    : previousModelHandler_(rm::setMessageHandler(&logModelMessage)),
      previousQtHandler_(qInstallMessageHandler(&logQtMessage))
{}

ScopedLogRouting::~ScopedLogRouting()
{
    // Puts back whatever the constructor found, so nested routings must end in the reverse order
    // of their creation.
    qInstallMessageHandler(previousQtHandler_);
    rm::setMessageHandler(std::move(previousModelHandler_));
}

} // namespace tamsor
