/*
 * Runs tools under bash through one fixed script, either reporting the end by signals or blocking
 * until it comes. wrapCommand builds the argument list that the script takes apart again, so the
 * two must change together. The blocking lookups go through run, which records outcome_ and
 * failure_, and then read the output process_ still holds. Ending a tool early goes through
 * killGroup, which relies on the process group set up in the constructor. RosPackageLookup puts a
 * cache over findPackage, with a new RosProcess for each name not yet looked up.
 */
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

// Sources every path before "--" in order, stopping at the first failure, puts
// the folders given with "--package-folder" first on ROS_PACKAGE_PATH, then
// runs the rest as the tool. The setup scripts see no arguments of ours, as in
// a terminal. Everything variable is an argument, never part of this text.
const QString setupScript = QStringLiteral(
    "__rigwright_setup=()\n"
    "__rigwright_packages=\n"
    "while [ \"$#\" -gt 0 ] && [ \"$1\" != -- ]; do\n"
    "  if [ \"$1\" = --package-folder ] && [ \"$#\" -gt 1 ]; then\n"
    "    __rigwright_packages=\"${__rigwright_packages:+$__rigwright_packages:}$2\"; shift 2; continue\n"
    "  fi\n"
    "  __rigwright_setup+=(\"$1\"); shift\n"
    "done\n"
    "[ \"$#\" -gt 1 ] || exit 127\n"
    "shift\n"
    "__rigwright_tool=(\"$@\")\n"
    "set --\n"
    "for __rigwright_file in \"${__rigwright_setup[@]}\"; do\n"
    "  source \"$__rigwright_file\" || { printf 'could not source %s\\n' \"$__rigwright_file\" >&2; exit 121; }\n"
    "done\n"
    "if [ -n \"$__rigwright_packages\" ]; then\n"
    "  export ROS_PACKAGE_PATH=\"$__rigwright_packages${ROS_PACKAGE_PATH:+:$ROS_PACKAGE_PATH}\"\n"
    "fi\n"
    "set -- \"${__rigwright_tool[@]}\"\n"
    "exec \"$@\"\n");

// Bash takes the first argument after the script as $0. Without this name the first setup script
// would land there and never be sourced.
const QString shellName = QStringLiteral("rigwright-ros");

} // namespace

RosProcess::RosProcess(QStringList setupDirectories, QObject* parent)
    : RosProcess(std::move(setupDirectories), {}, parent)
{}

RosProcess::RosProcess(QStringList setupDirectories, QStringList packageFolders, QObject* parent)
    : QObject(parent), process_(new QProcess(this)), setupDirectories_(std::move(setupDirectories)),
      packageFolders_(std::move(packageFolders))
{
    // Its own process group, so that a time-out or close ends the tool too, not only bash.
    process_->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Both signals are needed: a process that fails to start reports errorOccurred but never
    // finished.
    connect(process_, &QProcess::errorOccurred, this, [this] { emit error(); });
    connect(process_, &QProcess::finished, this, [this] { emit finished(); });
}

RosProcess::~RosProcess()
{
    // Killing waits for the end, which would otherwise emit finished or error from an object
    // already being destroyed.
    process_->disconnect(this);
    killGroup();
}

void RosProcess::stop()
{
    // Blocks the signals of this object, not those of process_. killGroup waits for the end, so it
    // normally arrives while the blocker is still in place.
    const QSignalBlocker blocker(this);
    killGroup();
}

void RosProcess::killGroup()
{
    if (process_->state() == QProcess::NotRunning)
        return;
    const qint64 pid = process_->processId();
    // A negative id addresses the whole group. An id of 0 must not get through, because kill would
    // then hit the editor's own group.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    // Reaches the child directly in case it has not yet moved into its own group. The wait then
    // collects it, so that process_ can be started again.
    process_->kill();
    process_->waitForFinished(5000);
}

// For the setup folder /ros, the package folder /ws and "rospack find arm", the arguments after
// the script are: rigwright-ros /ros/setup.bash --package-folder /ws -- rospack find arm. The
// script stops at the first "--", so a later one among the tool's arguments reaches the tool
// unchanged.
RosProcess::Command RosProcess::wrapCommand(const QStringList& setupDirectories, const QString& program,
                                            const QStringList& arguments, const QStringList& packageFolders)
{
    QStringList wrapped{QStringLiteral("-c"), setupScript, shellName};
    for (const QString& directory : setupDirectories)
        wrapped.append(directory + QDir::separator() + QStringLiteral("setup.bash"));
    for (const QString& folder : packageFolders)
        wrapped << QStringLiteral("--package-folder") << folder;
    wrapped.append(QStringLiteral("--"));
    wrapped.append(program);
    wrapped.append(arguments);
    return {QStringLiteral("bash"), wrapped};
}

void RosProcess::start(const QString& program, const QStringList& arguments)
{
    const Command command = wrapCommand(setupDirectories_, program, arguments, packageFolders_);
    process_->start(command.program, command.arguments, QIODevice::ReadWrite);
}

void RosProcess::startDetached(const QStringList& setupDirectories, const QString& program,
                               const QStringList& arguments, const QStringList& packageFolders)
{
    const Command command = wrapCommand(setupDirectories, program, arguments, packageFolders);
    QProcess::startDetached(command.program, command.arguments, QDir::homePath());
}

bool RosProcess::run(const QString& program, const QStringList& arguments)
{
    failure_.clear();
    outcome_ = Outcome::Succeeded;
    start(program, arguments);
    const QString command = (QStringList{program} + arguments).join(QLatin1Char(' '));
    if (!process_->waitForFinished(timeout_)) {
        // The wait also fails when bash never started, which is no time-out. This is worked out
        // before killGroup, which changes the state it depends on.
        const bool started = process_->state() != QProcess::NotRunning || process_->error() != QProcess::FailedToStart;
        killGroup();
        outcome_ = Outcome::NotRun;
        failure_ = started ? describeFailure(
                       command, QStringLiteral("did not end within ")
                                    + QString::fromStdString(rm::secondsText(std::chrono::milliseconds(timeout_))))
                           : describeEnd(command);
        return false;
    }
    if (process_->error() != QProcess::UnknownError || process_->exitStatus() != QProcess::NormalExit
        || process_->exitCode() != 0) {
        // UnknownError is QProcess's value for no error so far. An exit code means something only
        // after a normal exit, so this is tested before the codes: 121 gives SetupFailed, 127
        // NotRun and 1 Refused.
        const bool ended =
            process_->error() == QProcess::UnknownError && process_->exitStatus() == QProcess::NormalExit;
        // 126 and 127: the shell found no tool to run.
        const int code = process_->exitCode();
        outcome_ = !ended                        ? Outcome::NotRun
                   : code == setupFailedExitCode ? Outcome::SetupFailed
                   : code == 126 || code == 127  ? Outcome::NotRun
                                                 : Outcome::Refused;
        failure_ = describeEnd(command);
        return false;
    }
    return true;
}

QString RosProcess::describeFailure(const QString& command, const QString& what) const
{
    // Both values go in with one call, so a "%2" inside the command is not taken for a
    // placeholder.
    QString text = QStringLiteral("\"%1\" %2").arg(command, what);
    QStringList scripts;
    for (const QString& directory : setupDirectories_)
        scripts.append(directory + QDir::separator() + QStringLiteral("setup.bash"));
    text += scripts.isEmpty() ? QStringLiteral(", run from PATH without a setup script")
                              : QStringLiteral(", after sourcing %1").arg(scripts.join(QStringLiteral(", ")));
    // Reading empties the buffer, so a second description of the same run would lack the tool's
    // error output.
    const QString output = QString::fromUtf8(process_->readAllStandardError()).trimmed();
    if (!output.isEmpty())
        text += QStringLiteral(": ") + output;
    return text;
}

QString RosProcess::describeEnd(const QString& command) const
{
    // This concerns bash itself; a missing tool shows up as exit code 127 further down.
    if (process_->error() == QProcess::FailedToStart)
        return describeFailure(command, QStringLiteral("could not be started: ") + process_->errorString());
    if (process_->error() != QProcess::UnknownError || process_->exitStatus() != QProcess::NormalExit)
        return describeFailure(command, QStringLiteral("crashed: ") + process_->errorString());
    if (process_->exitCode() == setupFailedExitCode)
        return describeFailure(command, QStringLiteral("did not run because a setup script failed"));
    return describeFailure(command, QStringLiteral("ended with exit code %1").arg(process_->exitCode()));
}

std::optional<std::string> RosProcess::findPackage(const std::string& name)
{
    if (!run(QStringLiteral("rospack"), {QStringLiteral("find"), QString::fromStdString(name)}))
        return std::nullopt;
    const QString folder = QString::fromUtf8(process_->readAllStandardOutput()).trimmed();
    if (folder.isEmpty()) {
        // Replaces the Succeeded that run has just recorded, since an exit code of 0 without a
        // folder is no answer.
        outcome_ = Outcome::Refused;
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
    // Splitting an empty string would give one empty name. Here outcome() stays Succeeded, which
    // tells an empty list from a failed call.
    if (output.isEmpty())
        return {};
    return output.split(QLatin1Char('\n'));
}

RosPackageLookup::RosPackageLookup(QStringList setupDirectories, QStringList packageFolders)
    : setupDirectories_(std::move(setupDirectories)), packageFolders_(std::move(packageFolders))
{}

// Misses are cached as well as hits, so a lookup that ran into the time limit is not waited for
// again. The reason and the outcome are copied out because the runner ends with this call.
std::optional<std::string> RosPackageLookup::operator()(const std::string& package)
{
    const auto known = found_.find(package);
    if (known != found_.end())
        return known->second;
    RosProcess runner(setupDirectories_, packageFolders_);
    std::optional<std::string> folder = runner.findPackage(package);
    if (!folder) {
        failures_[package] = runner.failure().toStdString();
        outcomes_[package] = runner.outcome();
    }
    return found_[package] = std::move(folder);
}

bool RosPackageLookup::failedToLook(const std::string& package) const
{
    const auto it = outcomes_.find(package);
    // Refused means the tools did answer. A name that was found or never looked up has no entry
    // and gives false.
    return it != outcomes_.end() && it->second != RosProcess::Outcome::Refused;
}

std::string RosPackageLookup::failure(const std::string& package) const
{
    const auto it = failures_.find(package);
    return it == failures_.end() ? std::string() : it->second;
}

} // namespace editor

#include "moc_ros_process.cpp"
