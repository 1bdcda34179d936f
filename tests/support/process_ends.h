#pragma once

// Whether a process that a test had stopped has ended.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace rw::test {

// Whether the process ends within the time. A killed program's child is orphaned, and its zombie stays
// until the system's first process reaps it, which on a loaded machine can take seconds: a zombie
// has ended.
inline bool processEnds(pid_t pid, int milliseconds = 2000)
{
    for (int waited = 0;; waited += 50) {
        if (::kill(pid, 0) != 0)
            return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            // "pid (name) state ...": the state follows the last ')'.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X'))
                return true;
        }
        if (waited >= milliseconds)
            return false;
        QThread::msleep(50);
    }
}

} // namespace rw::test
