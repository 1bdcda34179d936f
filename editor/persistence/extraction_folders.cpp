/*
 * Gives unpacked archives private folders and clears away those that dead processes left.
 * extractionRoot picks the base, and makeExtractionFolder puts a folder into it whose name starts
 * with the process id. removeOrphanedExtractionFolders reads that id back from the name to ask
 * whether the process still runs, so the names made here and the patterns that match them must
 * change together. privateFolderProblem is the check a folder passes before extractionRoot reuses
 * it or the cleanup deletes it.
 */
#include "persistence/extraction_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace editor {

namespace {

// Signal 0 delivers nothing and only tests for the process. Just ESRCH counts as gone, since EPERM
// means it runs under another user. Ids of 0 or below would address process groups, and 0 is also
// what toLongLong gives for digits that overflow.
bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the folder itself (not what a link names) is a folder of this user
// that only the user can enter; otherwise the reason.
QString privateFolderProblem(const QString& folder)
{
    struct stat status;
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return systemReason(errno);
    // Must come before the chmod below, which would follow the link and change its target.
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("it is not a folder");
    if (status.st_uid != ::getuid())
        return QStringLiteral("it belongs to another user");
    // Mode 0750 leaves 0050 under the mask and is narrowed to 0700; 0700 leaves 0 and stays
    // untouched.
    if ((status.st_mode & 0077) != 0 && ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return QStringLiteral("others can enter it and its mode cannot be changed (%1)").arg(systemReason(errno));
    return {};
}

QString describe(const QString& folder, const QString& problem)
{
    return folder + QStringLiteral(": ") + problem;
}

const QRegularExpression& fallbackPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^rigwright-([0-9]+)-[A-Za-z0-9]{6}$"));
    return pattern;
}

// This process's folder in the shared temporary folder, made once by mkdtemp
// (a fresh random name, mode 0700), so that nobody can have planted it.
QString fallbackRoot(QString* error)
{
    static std::mutex mutex;
    static QString made;
    static QString madeIn;
    const std::lock_guard lock(mutex);
    const QString temporary = QDir::tempPath();
    // The cached folder serves again only while the temporary path is the same and the folder
    // still passes the check; once it is deleted, lstat fails and a new one is made.
    if (!made.isEmpty() && madeIn == temporary && privateFolderProblem(made).isEmpty())
        return made;
    QByteArray pattern = QFile::encodeName(temporary + QStringLiteral("/rigwright-%1-XXXXXX").arg(::getpid()));
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = describe(QDir::tempPath(), systemReason(errno));
        return {};
    }
    if (!made.isEmpty())
        ::rmdir(QFile::encodeName(made).constData()); // left behind when the temporary folder moved, if empty
    made = QFile::decodeName(pattern);
    madeIn = temporary;
    // Registered once, though made may change later: the handler reads it at exit, and made,
    // constructed earlier, is destroyed after the handler ran.
    static const bool registered = [] {
        // Empty at a normal exit: every extraction folder went with its serialiser.
        std::atexit([] { ::rmdir(QFile::encodeName(made).constData()); });
        return true;
    }();
    (void)registered;
    return made;
}

int removeGoneFolders(const QString& base, const QRegularExpression& name)
{
    int removed = 0;
    QDirIterator it(base, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QRegularExpressionMatch match = name.match(it.fileName());
        // The name is tested first because the id comes from its capture; a folder counts only
        // when its whole removal succeeded.
        if (match.hasMatch() && processIsGone(match.captured(1).toLongLong()) && privateFolderProblem(path).isEmpty()
            && QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace

QString extractionRoot(QString* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return fallbackRoot(error);
    const QString root = runtime + QStringLiteral("/rigwright");
    // An existing entry is accepted here and judged by privateFolderProblem next.
    if (::mkdir(QFile::encodeName(root).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = describe(root, systemReason(errno));
        return {};
    }
    const QString problem = privateFolderProblem(root);
    if (!problem.isEmpty()) {
        if (error)
            *error = describe(root, problem);
        return {};
    }
    return root;
}

QString makeUserPrivateFolder(const QString& folder)
{
    // Each missing level is made 0700 at once, so that nobody can enter it meanwhile.
    const QString parent = QFileInfo(folder).absolutePath();
    // For /a/b/c with only /a present, the call for /a/b runs first, then c is made. The
    // comparison ends the recursion at the root, which is its own parent.
    if (!QFileInfo(parent).isDir() && parent != folder) {
        const QString problem = makeUserPrivateFolder(parent);
        if (!problem.isEmpty())
            return problem;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return describe(folder, systemReason(errno));
    const QString problem = privateFolderProblem(folder);
    return problem.isEmpty() ? QString() : describe(folder, problem);
}

std::unique_ptr<QTemporaryDir> makeExtractionFolder(const QString& root, QString* error)
{
    QString reason;
    const QString base = root.isEmpty() ? extractionRoot(&reason) : root;
    // The result is never null: failure shows as an invalid QTemporaryDir.
    if (base.isEmpty()) {
        if (error)
            *error = reason;
        return std::make_unique<QTemporaryDir>(QStringLiteral("/nonexistent/rigwright-XXXXXX")); // invalid
    }
    auto folder = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + QString::number(::getpid())
                                                  + QStringLiteral("-XXXXXX"));
    if (!folder->isValid() && error)
        *error = describe(base, folder->errorString());
    return folder;
}

int removeOrphanedExtractionFolders(const QString& root)
{
    static const QRegularExpression name(QStringLiteral("^([0-9]+)-[A-Za-z0-9]{6}$"));
    if (!root.isEmpty())
        return removeGoneFolders(root, name);
    // Runs without a runtime folder leave folders of their own in the temporary folder.
    int removed = removeGoneFolders(QDir::tempPath(), fallbackPattern());
    // Without this test extractionRoot would make a fresh fallback folder just to search it.
    if (!qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty()) {
        const QString base = extractionRoot();
        if (!base.isEmpty())
            removed += removeGoneFolders(base, name);
    }
    return removed;
}

} // namespace editor
