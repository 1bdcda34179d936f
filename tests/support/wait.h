#pragma once

// Waits in a test for what the event loop brings about. The caller asserts on the answer: Qt's
// QTRY_ macros report a time-out outside GoogleTest's view and return quietly, so a test that
// timed out passed.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

namespace rw::test {

// True once the condition holds, false when the time is up first. Delivers posted events,
// deferred deletions included, between its checks.
template <typename Condition>
bool waitUntil(Condition condition, int milliseconds = 10000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

} // namespace rw::test
