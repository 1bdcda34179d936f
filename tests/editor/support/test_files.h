#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace editor::testing {

// Writes the bytes to path, making its folder; executable for the owner on request.
inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder, hidden ones included, by its path relative to the folder, with its
// bytes.
inline std::map<QString, QByteArray> filesWithBytes(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

// The relative paths of filesWithBytes snapshots whose files differ, came or went.
inline std::vector<std::string> changedFiles(const std::map<QString, QByteArray>& before,
                                             const std::map<QString, QByteArray>& after)
{
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : before) {
        const auto found = after.find(path);
        if (found == after.end() || found->second != bytes)
            changed.push_back(path.toStdString());
    }
    for (const auto& [path, bytes] : after) {
        if (!before.count(path))
            changed.push_back(path.toStdString());
    }
    return changed;
}

} // namespace editor::testing
