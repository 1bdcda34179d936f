#include "concurrent/computation_pool.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

namespace tamsor {

namespace {

void waitForComputations()
{
    computationPool()->waitForDone();
}

} // namespace

QThreadPool* computationPool()
{
    static QThreadPool pool;
    static const bool made = [] {
        pool.setObjectName(QStringLiteral("computations"));
        pool.setMaxThreadCount(QThread::idealThreadCount());
        // Jobs still at work when the application ends must not outlive what they use.
        if (QCoreApplication::instance())
            qAddPostRoutine(waitForComputations);
        return true;
    }();
    static_cast<void>(made);
    return &pool;
}

} // namespace tamsor
