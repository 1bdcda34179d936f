#include "ros/ros_process.h"

#include <QDir>
#include <QProcess>
#include <QSignalBlocker>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace editor {

namespace {

// Sources every path before "--" in order, stopping at the first failure, then
// runs the rest as the tool. The setup scripts see no arguments of ours, as in
// a terminal. Everything variable is an argument, never part of this text.
const QString setupScript =
    QStringLiteral("__rigwright_setup=()\n"
                   "while [ \"$#\" -gt 0 ] && [ \"$1\" != -- ]; do __rigwright_setup+=(\"$1\"); shift; done\n"
                   "[ \"$#\" -gt 1 ] || exit 127\n"
                   "shift\n"
                   "__rigwright_tool=(\"$@\")\n"
                   "set --\n"
                   "for __rigwright_file in \"${__rigwright_setup[@]}\"; do\n"
                   "  source \"$__rigwright_file\" || exit 1\n"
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
    start(program, arguments);
    if (!process_->waitForFinished(timeout_)) {
        killGroup();
        return false;
    }
    return process_->error() == QProcess::UnknownError && process_->exitStatus() == QProcess::NormalExit
           && process_->exitCode() == 0;
}

std::optional<std::string> RosProcess::findPackage(const std::string& name)
{
    if (!run(QStringLiteral("rospack"), {QStringLiteral("find"), QString::fromStdString(name)}))
        return std::nullopt;
    const QString folder = QString::fromUtf8(process_->readAllStandardOutput()).trimmed();
    if (folder.isEmpty())
        return std::nullopt;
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
    return found_[package] = runner.findPackage(package);
}

} // namespace editor

#include "moc_ros_process.cpp"
