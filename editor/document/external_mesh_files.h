#pragma once

// The files and commands that external mesh editing exchanges with the mesh
// editor: working-folder layout, side files holding a body's world pose, the
// placeholders of the configured command lines and the bounded runs of the
// conversion commands.

#include "ids/uuid.h"

#include <Eigen/Geometry>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class QWidget;

namespace editor {

// A side file that cannot be used; what() names the file and the problem.
class SideFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "00112233-4455-6677-8899-aabbccddeeff": the bytes in stored order, lower case.
QString uuidText(const tamsor::Uuid& uuid);
// 32 hexadecimal digits of either case, bare or with hyphens after the 8th,
// 12th, 16th and 20th digit, optionally in one pair of braces; nothing else.
std::optional<tamsor::Uuid> parseUuidText(QStringView text);

// {"origin":[x,y,z],"rotation":[w,x,y,z]}, compact, every number a JSON float.
std::string sideFileText(const Eigen::Isometry3d& pose);
// Writes the side file in one piece (a failed write leaves no partial file).
// False with the reason in error.
bool writeSideFile(const QString& path, const Eigen::Isometry3d& pose, QString& error);
// The pose of a side file's text. Only floating-point numbers are taken; the
// quaternion is normalised and a zero or non-finite one refused. Throws
// SideFileError naming `name`.
Eigen::Isometry3d parseSideFile(const std::string& text, const QString& name);
// Reads and parses the whole file; throws SideFileError.
Eigen::Isometry3d readSideFile(const QString& path);

// Replaces "%APP%", then "%DIR%", then "%RW_DIR%" inside every entry, each
// entry on its own: an entry stays one argument whatever the values hold.
QStringList expandPlaceholders(const QStringList& entries, const QString& app, const QString& dir,
                               const QString& rwDir);

// The folder that "%RW_DIR%" stands for: the first of appDir, the data
// folder of the installation the executable belongs to (appDir/../share/rigwright)
// and "rigwright" in each of dataDirs that holds a "scripts" folder; appDir
// when none does.
QString scriptsHome(const QString& appDir, const QStringList& dataDirs);
// The same for this program and the system's data folders.
QString scriptsHome();

// Exit code returned by runCommand for a program that cannot be started.
inline constexpr int commandFailedToStart = -2;
// Exit code returned by runCommand for a program that crashed.
inline constexpr int commandCrashed = -1;

// How a command run ended.
struct CommandResult
{
    enum class Stop
    {
        None,     // the program ended by itself
        TimedOut, // it ran past its time and was stopped
        Cancelled // the user stopped it
    };
    // The program's exit code, commandFailedToStart or commandCrashed; for a
    // stopped run whatever its end gave.
    int exitCode = 0;
    Stop stop = Stop::None;

    bool succeeded() const { return stop == Stop::None && exitCode == 0; }
};

// Runs the first entry as program with the others as its arguments, without a
// shell, inheriting environment, working folder and console, in a process
// group of its own. While it runs, an application-modal busy dialog over
// parent (may be null) shows label and offers Cancel, and the calling thread
// (the GUI thread) keeps serving events. Cancel, Escape or the time-out stop
// the command: its group gets SIGTERM, and SIGKILL a few seconds later if it
// is still there; the call returns once the program has ended. An empty list
// has nothing to run and counts as success (0).
CommandResult runCommand(const QStringList& command, std::chrono::milliseconds timeout, const QString& label,
                         QWidget* parent);

// Runs work on the pool of the user's files (tamsor::userFilePool) while the calling thread (the
// GUI thread) keeps serving events, so the windows paint, but takes no input. Work that has not
// ended after a moment gets an application-modal busy dialog over parent (may be null) showing
// label and offering Cancel, which sets the flag the work polls. Returns true once the work has
// ended, or false at once on a cancel (or when the application quits): a read stuck in a drive is
// not waited for, so the work must own what it touches.
bool runWhileServingEvents(std::function<void(const std::atomic<bool>& cancelled)> work, const QString& label,
                           QWidget* parent);

// Empties the folder `dir`/`name` by removing it and making it again. A symbolic
// link in its place is removed as a link and never followed. Throws
// std::runtime_error when the old entry cannot be removed or the folder made.
void recreateFolder(const QString& dir, const QString& name);

} // namespace editor
