#include "persistence/extraction_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace editor {

namespace {

bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString extractionRoot()
{
    const QString root = QDir::tempPath() + QStringLiteral("/rigwright-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(root);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else's folder, or a link to one, is no place for our files.
    struct stat status;
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 0077) != 0)
        return {};
    return root;
}

std::unique_ptr<QTemporaryDir> makeExtractionFolder(const QString& root)
{
    const QString base = root.isEmpty() ? extractionRoot() : root;
    if (base.isEmpty())
        return std::make_unique<QTemporaryDir>(QStringLiteral("/nonexistent/rigwright-XXXXXX")); // invalid
    return std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + QString::number(::getpid())
                                           + QStringLiteral("-XXXXXX"));
}

int removeOrphanedExtractionFolders(const QString& root)
{
    const QString base = root.isEmpty() ? extractionRoot() : root;
    if (base.isEmpty())
        return 0;
    static const QRegularExpression name(QStringLiteral("^([0-9]+)-[A-Za-z0-9]{6}$"));
    int removed = 0;
    QDirIterator it(base, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QRegularExpressionMatch match = name.match(it.fileName());
        if (match.hasMatch() && processIsGone(match.captured(1).toLongLong()) && QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace editor
