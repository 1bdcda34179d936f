#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

class QProcess;

namespace editor {

// Runs one command-line tool of a ROS installation ("rospack", "xacro",
// "roslaunch") the way a ROS user's terminal would: under bash, after the
// "setup.bash" of every setup folder has been sourced in order, with the
// package folders first on ROS_PACKAGE_PATH. The tool and
// its arguments never become shell text: a fixed script sources the scripts
// named in its arguments and then runs the tool from its arguments, so no
// folder, package or file name can split or run a further command. The shell
// and the tool run in a process group of their own, which is killed when a
// lookup times out or the runner is destroyed while it runs.
class RosProcess : public QObject
{
    Q_OBJECT

public:
    // A program with its argument list.
    struct Command
    {
        QString program;
        QStringList arguments;
    };

    // How the last blocking call ended.
    enum class Outcome
    {
        Succeeded,
        // The tool ran and said no (exited non-zero, or printed nothing where an answer was due).
        Refused,
        // A setup script could not be sourced, so the tool never ran.
        SetupFailed,
        // The tool could not be started, crashed or passed the time limit.
        NotRun,
    };

    // The blocking lookups give up after this long.
    static constexpr int timeoutMs = 30000;
    // The exit code of the shell when a setup script could not be sourced.
    static constexpr int setupFailedExitCode = 121;

    explicit RosProcess(QStringList setupDirectories, QObject* parent = nullptr);
    // Package folders are searched as entries of ROS_PACKAGE_PATH, before
    // those the setup scripts or the editor's environment give.
    RosProcess(QStringList setupDirectories, QStringList packageFolders, QObject* parent = nullptr);
    ~RosProcess() override;

    // Exit code, error and output of the last run; its output may be
    // redirected before a start.
    QProcess* process() const { return process_; }
    const QStringList& setupDirectories() const { return setupDirectories_; }

    // Starts the wrapped tool and returns; the end arrives through finished or error.
    void start(const QString& program, const QStringList& arguments);
    // Starts the wrapped tool detached, in the user's home folder; the tool
    // outlives the editor. Whether it started is not reported.
    static void startDetached(const QStringList& setupDirectories, const QString& program, const QStringList& arguments,
                              const QStringList& packageFolders = {});

    // The folder of the named package ("rospack find"), or nothing when the
    // tool fails, exits non-zero, prints nothing or passes the time limit.
    std::optional<std::string> findPackage(const std::string& name);
    // "rospack list-names": the output trimmed and split at line feeds, empty
    // lines between names kept; empty when the tool fails.
    QStringList listPackageNames();
    // Runs the tool to its end or the time limit; true when it exited with 0.
    bool run(const QString& program, const QStringList& arguments);
    // Why the last blocking call failed, for the user: the command, what went
    // wrong, the setup scripts sourced and the tool's own error output.
    // Empty after a success.
    const QString& failure() const { return failure_; }
    Outcome outcome() const { return outcome_; }
    // The same for a run through start that ended in error or finished
    // without success; command is what was started, for the text.
    QString describeEnd(const QString& command) const;

    // "bash" with "-c", the fixed script, a name for $0, the "setup.bash" of
    // each setup folder, "--package-folder" and the folder for each package
    // folder, "--", the program and its arguments.
    static Command wrapCommand(const QStringList& setupDirectories, const QString& program,
                               const QStringList& arguments, const QStringList& packageFolders = {});

    // Ends a running tool and everything it started, without signals.
    void stop();

    // Shortens the time limit of the blocking calls (tests).
    void setTimeout(int milliseconds) { timeout_ = milliseconds; }

signals:
    void finished();
    void error();

private:
    // Kills the shell and everything it started.
    void killGroup();
    QString describeFailure(const QString& command, const QString& what) const;

    QProcess* process_;
    QString failure_;
    Outcome outcome_ = Outcome::Succeeded;
    QStringList setupDirectories_;
    QStringList packageFolders_;
    int timeout_ = timeoutMs;
};

// Package folders looked up through the ROS tools, each distinct name once:
// one lookup serves one load or one save.
class RosPackageLookup
{
public:
    explicit RosPackageLookup(QStringList setupDirectories, QStringList packageFolders = {});

    std::optional<std::string> operator()(const std::string& package);
    // Why the lookup of the package found nothing; empty when it found it or was not made.
    std::string failure(const std::string& package) const;
    // Whether the lookup of the package could not be made (the ROS tools gave
    // no answer), as opposed to the tools not knowing the package.
    bool failedToLook(const std::string& package) const;

private:
    QStringList setupDirectories_;
    QStringList packageFolders_;
    std::map<std::string, std::optional<std::string>> found_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, RosProcess::Outcome> outcomes_;
};

} // namespace editor
