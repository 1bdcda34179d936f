#include "persistence/template_expansion.h"

#include "cell/project_errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>

namespace editor {

namespace {

// Far beyond any real template; a larger file is not read into memory.
constexpr qint64 maxTemplateSize = 16 * 1024 * 1024;

std::string text(const QString& string)
{
    return string.toStdString();
}

} // namespace

void expandTemplates(const std::string& directory, const boost::json::object& parameterValues,
                     tamsor::ScriptTemplateExpander::Limits limits)
{
    const QDir root(QString::fromStdString(directory));
    tamsor::ScriptTemplateExpander expander(limits);
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw urdf::ProjectLoadError("Could not open javascript file " + text(relative) + " for expansion");
        if (!path.endsWith(QLatin1String(".js")))
            continue;
        if (file.size() > maxTemplateSize)
            throw urdf::ProjectLoadError("Could not expand template " + text(relative) + ": it is larger than "
                                         + std::to_string(maxTemplateSize) + " bytes");
        const QString source = QString::fromUtf8(file.readAll());
        file.close();

        QString expansion;
        try {
            expansion = expander.expand(source, parameterValues);
        } catch (const tamsor::ScriptTemplateError& e) {
            throw urdf::ProjectLoadError("Could not expand template " + text(relative) + ": " + e.what());
        }

        const QString target = path.chopped(3);
        QSaveFile out(target);
        const QByteArray bytes = expansion.toUtf8();
        if (target.endsWith(QLatin1Char('/')) || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
            || !out.commit())
            throw urdf::ProjectLoadError("Could not write " + text(root.relativeFilePath(target))
                                         + " expanded from template " + text(relative));
    }
}

} // namespace editor
