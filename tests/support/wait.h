#pragma once

// Waits in a test for what the event loop brings about. The caller asserts on the answer: Qt's
// QTRY_ macros report a time-out outside GoogleTest's view and return quietly, so a test that
// timed out passed.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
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

// Delivers events until `count()` has not changed for `quietMs` (with `atLeastOne`, and it has
// changed), for at most `limitMs`, and returns by how much it changed. For counts that a shared
// X server delays or adds to, such as a view's paints: late events of a fresh window end before a
// caller counts, and what is counted has had time to come.
template <typename Count>
int countUntilQuiet(Count count, bool atLeastOne, int quietMs = 300, int limitMs = 10000)
{
    const int before = count();
    int seen = before;
    QElapsedTimer sinceLast;
    QElapsedTimer total;
    sinceLast.start();
    total.start();
    while (total.elapsed() < limitMs && (sinceLast.elapsed() < quietMs || (atLeastOne && seen == before))) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
        if (const int now = count(); now != seen) {
            seen = now;
            sinceLast.restart();
        }
    }
    return count() - before;
}

} // namespace rw::test
