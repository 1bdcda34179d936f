#include "ros/ros_process.h"

#include "rm/util/helper_process.h"

#include <QDir>
#include <QProcess>
#include <QSignalBlocker>

#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace editor {

namespace {

// Sources every path before "--" in order, stopping at the first failure, then
// runs the rest as the tool. The setup scripts see no arguments of ours, as in
// a terminal. Everything variable is an argument, never part of this text.
const QString setupScript = QStringLiteral(
    "__rigwright_setup=()\n"
    "while [ \"$#\" -gt 0 ] && [ \"$1\" != -- ]; do __rigwright_setup+=(\"$1\"); shift; done\n"
    "[ \"$#\" -gt 1 ] || exit 127\n"
    "shift\n"
    "__rigwright_tool=(\"$@\")\n"
    "set --\n"
    "for __rigwright_file in \"${__rigwright_setup[@]}\"; do\n"
    "  source \"$__rigwright_file\" || { printf 'could not source %s\\n' \"$__rigwright_file\" >&2; exit 1; }\n"
    "done\n"
    "set -- \"${__rigwright_tool[@]}\"\n"
    "exec \"$@\"\n");

const QString shellName = QStringLiteral("rigwright-ros");

} // namespace

RosProcess::RosProcess(QStringList setupDirectories, QObject* parent)
    : QObject(parent), process_(new QProcess(this)), setupDirectories_(std::move(setupDirectories))
{
    // Its own process group, so that a time-out or close ends the tool too, not only bash.
    process_->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process_, &QProcess::errorOccurred, this, [this] { emit error(); });
    connect(process_, &QProcess::finished, this, [this] { emit finished(); });
}

RosProcess::~RosProcess()
{
    process_->disconnect(this);
    killGroup();
}

void RosProcess::stop()
{
    const QSignalBlocker blocker(this);
    killGroup();
}

void RosProcess::killGroup()
{
    if (process_->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process_->processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process_->kill();
    process_->waitForFinished(5000);
}

RosProcess::Command RosProcess::wrapCommand(const QStringList& setupDirectories, const QString& program,
                                            const QStringList& arguments)
{
    QStringList wrapped{QStringLiteral("-c"), setupScript, shellName};
    for (const QString& directory : setupDirectories)
        wrapped.append(directory + QDir::separator() + QStringLiteral("setup.bash"));
    wrapped.append(QStringLiteral("--"));
    wrapped.append(program);
    wrapped.append(arguments);
    return {QStringLiteral("bash"), wrapped};
}

void RosProcess::start(const QString& program, const QStringList& arguments)
{
    const Command command = wrapCommand(setupDirectories_, program, arguments);
    process_->start(command.program, command.arguments, QIODevice::ReadWrite);
}

void RosProcess::startDetached(const QStringList& setupDirectories, const QString& program,
                               const QStringList& arguments)
{
    const Command command = wrapCommand(setupDirectories, program, arguments);
    QProcess::startDetached(command.program, command.arguments, QDir::homePath());
}

bool RosProcess::run(const QString& program, const QStringList& arguments)
{
    failure_.clear();
    start(program, arguments);
    const QString command = (QStringList{program} + arguments).join(QLatin1Char(' '));
    if (!process_->waitForFinished(timeout_)) {
        const bool started = process_->state() != QProcess::NotRunning || process_->error() != QProcess::FailedToStart;
        killGroup();
        failure_ = started ? describeFailure(
                       command, QStringLiteral("did not end within ")
                                    + QString::fromStdString(rm::secondsText(std::chrono::milliseconds(timeout_))))
                           : describeEnd(command);
        return false;
    }
    if (process_->error() != QProcess::UnknownError || process_->exitStatus() != QProcess::NormalExit
        || process_->exitCode() != 0) {
        failure_ = describeEnd(command);
        return false;
    }
    return true;
}

QString RosProcess::describeFailure(const QString& command, const QString& what) const
{
    QString text = QStringLiteral("\"%1\" %2").arg(command, what);
    QStringList scripts;
    for (const QString& directory : setupDirectories_)
        scripts.append(directory + QDir::separator() + QStringLiteral("setup.bash"));
    text += scripts.isEmpty() ? QStringLiteral(", run from PATH without a setup script")
                              : QStringLiteral(", after sourcing %1").arg(scripts.join(QStringLiteral(", ")));
    const QString output = QString::fromUtf8(process_->readAllStandardError()).trimmed();
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

QString RosProcess::describeEnd(const QString& command) const
{
    if (process_->error() == QProcess::FailedToStart)
        return describeFailure(command, QStringLiteral("could not be started: ") + process_->errorString());
    if (process_->error() != QProcess::UnknownError || process_->exitStatus() != QProcess::NormalExit)
        return describeFailure(command, QStringLiteral("crashed: ") + process_->errorString());
    return describeFailure(command, QStringLiteral("ended with exit code %1").arg(process_->exitCode()));
}

std::optional<std::string> RosProcess::findPackage(const std::string& name)
{
    if (!run(QStringLiteral("rospack"), {QStringLiteral("find"), QString::fromStdString(name)}))
        return std::nullopt;
    const QString folder = QString::fromUtf8(process_->readAllStandardOutput()).trimmed();
    if (folder.isEmpty()) {
        failure_ = describeFailure(QStringLiteral("rospack find ") + QString::fromStdString(name),
                                   QStringLiteral("printed no folder"));
        return std::nullopt;
    }
    return folder.toStdString();
}

QStringList RosProcess::listPackageNames()
{
    if (!run(QStringLiteral("rospack"), {QStringLiteral("list-names")}))
        return {};
    const QString output = QString::fromUtf8(process_->readAllStandardOutput().trimmed());
    if (output.isEmpty())
        return {};
    return output.split(QLatin1Char('\n'));
}

RosPackageLookup::RosPackageLookup(QStringList setupDirectories) : setupDirectories_(std::move(setupDirectories)) {}

std::optional<std::string> RosPackageLookup::operator()(const std::string& package)
{
    const auto known = found_.find(package);
    if (known != found_.end())
        return known->second;
    RosProcess runner(setupDirectories_);
    std::optional<std::string> folder = runner.findPackage(package);
    if (!folder)
        failures_[package] = runner.failure().toStdString();
    return found_[package] = std::move(folder);
}

std::string RosPackageLookup::failure(const std::string& package) const
{
    const auto it = failures_.find(package);
    return it == failures_.end() ? std::string() : it->second;
}

} // namespace editor

#include "moc_ros_process.cpp"
