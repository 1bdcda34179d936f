/*
 * Builds preview images, metadata text and whole preset archives for tests, with the files laid
 * out in temporary directories that go away by themselves. The bytes form of an archive goes
 * through the file form: it packs to a temporary path and reads that file back. The wait helper
 * stands apart and runs the event loop until a condition holds, so it needs a QCoreApplication.
 */
#pragma once

// Small preset archives and images for the preset library's tests.

#include "persistence/zip_archive.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace rw::test {

inline QByteArray presetTestImage(int width, int height, const char* format)
{
    // RGB32 has no alpha channel, so the picture can also be saved in formats without
    // transparency, such as JPEG.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray presetTestMetadataJson(const std::string& name, const std::string& version,
                                         const std::string& type = "robot")
{
    // The arguments go in unescaped, so a name with a quote or a backslash would give text that no
    // longer parses.
    return QByteArray::fromStdString(R"({"name": ")" + name + R"(", "author": "Test", "version": ")" + version
                                     + R"(", "manufacturer": "Maker <Co>", "type": ")" + type + R"("})");
}

// Writes a preset archive at path: "preset.json" (unless metadataJson is
// empty) and "preview.png" when preview is not empty.
inline void writePresetTestArchive(const QString& path, const QByteArray& metadataJson, const QByteArray& preview = {})
{
    QTemporaryDir content;
    if (!metadataJson.isEmpty()) {
        QFile file(content.filePath(QStringLiteral("preset.json")));
        file.open(QIODevice::WriteOnly);
        file.write(metadataJson);
    }
    if (!preview.isEmpty()) {
        QFile file(content.filePath(QStringLiteral("preview.png")));
        file.open(QIODevice::WriteOnly);
        file.write(preview);
    }
    // Written in every case, so the archive has an entry even without metadata and preview.
    QFile other(content.filePath(QStringLiteral("model.json")));
    other.open(QIODevice::WriteOnly);
    other.write("{}");
    // This file object lives until the function ends, so it is closed by hand: the packer would
    // otherwise run while "{}" may still sit in the write buffer. The two files above are closed
    // by the end of their blocks.
    other.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    editor::packDirectory(content.path(), path);
}

inline QByteArray presetTestArchiveBytes(const QByteArray& metadataJson, const QByteArray& preview = {})
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.kxpreset"));
    writePresetTestArchive(path, metadataJson, preview);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Runs the event loop until done holds or the time is up; returns done().
inline bool presetTestWaitFor(const std::function<bool()>& done, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    // The condition is asked before the first round, so one that already holds returns without
    // running any event.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace rw::test
