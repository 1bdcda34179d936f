/*
 * Checks preset ids as text and maps them to archive paths within the presets folder.
 * presetArchivePath() applies the textual rule first, then resolves folder and file through links
 * and compares the two. The archive itself need not exist.
 */
#include "presets/preset_id.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace editor {

namespace {

bool isSafeIdSegment(const std::string& segment)
{
    if (segment.empty() || segment == "." || segment == "..")
        return false;
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and count as control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        return c == '\\' || c == ':' || u < 0x20 || u == 0x7f;
    });
}

// The canonical form of a path that need not exist yet: its deepest existing
// ancestor resolved, the rest appended.
QString canonicalOfPossiblyMissing(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        // Prepending keeps path order: if only "/p" exists, "/p/a/b" collects "b", then "a", and
        // leaves "a", "b".
        rest.prepend(info.fileName());
        const QString parent = info.path();
        // A path that is its own parent has nowhere further to climb; without this the loop would
        // not end.
        if (parent == existing)
            return {};
        existing = parent;
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    for (const QString& part : rest)
        canonical += QLatin1Char('/') + part;
    return canonical;
}

} // namespace

bool isWellFormedPresetId(const std::string& id)
{
    // "./arm" is checked from index 2. "a//b" and "a/" fail on their empty segment.
    std::size_t start = id.rfind("./", 0) == 0 ? 2 : 0;
    if (id.size() == start)
        return false;
    while (true) {
        const std::size_t end = id.find('/', start);
        if (!isSafeIdSegment(id.substr(start, end == std::string::npos ? std::string::npos : end - start)))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::optional<QString> presetArchivePath(const QString& presetsFolder, const std::string& id)
{
    if (!isWellFormedPresetId(id))
        return std::nullopt;
    if (presetsFolder.isEmpty())
        return QString();
    const QString folder = canonicalOfPossiblyMissing(QFileInfo(presetsFolder).absoluteFilePath());
    const QString file = QDir(presetsFolder).absoluteFilePath(QString::fromStdString(id) + QStringLiteral(".kxpreset"));
    const QString canonicalFile = canonicalOfPossiblyMissing(file);
    // The added slash keeps a sibling such as "/presets-old" from matching "/presets".
    if (folder.isEmpty() || canonicalFile.isEmpty() || !canonicalFile.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    return QDir::cleanPath(file);
}

} // namespace editor
