#pragma once

// Debian's ROS tools and diff, run for real by the tests that check what the
// editor writes: as program and arguments, never through a shell.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace editor::testing {

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

// The tool's exit code (-1 when it crashed or timed out) and its output and
// errors together, run with the given environment. A tool that is missing
// fails the test: the set-up script installs it.
inline ToolRun runInstalledTool(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    ToolRun result;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed: run scripts/setup-deps.sh";
        return result;
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    // A catkin_make of a whole workspace takes a few minutes on a slow machine.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace editor::testing
