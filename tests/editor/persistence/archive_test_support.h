#pragma once

#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"
#include "cell/project_errors.h"
#include "persistence/save_options.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace editor::urdf::testing {

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entries as (name, content); a name ending in "@" is written as a symbolic link to its content.
inline void writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto& [name, content] : entries) {
        QuaZipNewInfo info(name.endsWith('@') ? name.chopped(1) : name);
        if (name.endsWith('@'))
            info.externalAttr = (0120777u << 16);
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
        file.write(content);
    }
}

// An entry as an archive holds it: its bytes as stored (compressed or not), how, and what of.
struct StoredEntry
{
    QByteArray bytes;
    int method = -1;
    quint32 crc = 0;
    QDateTime time;

    bool operator==(const StoredEntry&) const = default;
};

inline std::map<QString, StoredEntry> storedEntries(const QString& archive)
{
    std::map<QString, StoredEntry> found;
    QuaZip zip(archive);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip)) << archive.toStdString();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        EXPECT_TRUE(zip.getCurrentFileInfo(&info));
        QuaZipFile in(&zip);
        int method = 0;
        int level = 0;
        EXPECT_TRUE(in.open(QIODevice::ReadOnly, &method, &level, true));
        found[info.name] = {in.readAll(), method, info.crc, info.dateTime};
    }
    return found;
}

// Where a file's bytes lie and when they were last written: a file written anew is another.
inline std::pair<ino_t, std::int64_t> fileStamp(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return {status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// A one-link cell whose body is the mesh file, under its own name, as the entries of an archive.
inline std::vector<std::pair<QString, QByteArray>> cellWithMesh(const QString& meshFile)
{
    QFile mesh(meshFile);
    EXPECT_TRUE(mesh.open(QIODevice::ReadOnly)) << meshFile.toStdString();
    const QString name = QStringLiteral("meshes/") + meshFile.section(QLatin1Char('/'), -1);
    return {
        {QStringLiteral("model.urdf"), "<robot name=\"cell\"><link name=\"part\"><visual><geometry><mesh filename=\""
                                           + name.toUtf8() + "\"/></geometry></visual></link></robot>"},
        {QStringLiteral("model.srdf"), "<robot name=\"cell\"/>"},
        {QStringLiteral("model.json"),
         R"({"uuid": "2b1f3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d", "name": "cell", "version": "1"})"},
        {name, mesh.readAll()}};
}

// The files found by fuzzing the mesh library's readers: a crash, an assertion and a hang.
inline std::vector<QString> crashingMeshes()
{
    const QString folder = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/mesh/");
    return {folder + "assimp-off-segv-in-process.off", folder + "assimp-smd-findinvaliddata-assert-in-process.smd",
            folder + "assimp-smd-nodes-hang-in-process.smd"};
}

// Opens an archive whose mesh is one of crashingMeshes(), with a deadline of 3 s for each mesh:
// the load must fail within the deadline with the mesh's error, naming it.
template <typename Load>
void expectTheLoadFailsNamingTheMesh(const QString& mesh, Load load)
{
    const std::string name = mesh.section(QLatin1Char('/'), -1).toStdString();
    SaveOptions options;
    options.meshImport.deadline = std::chrono::seconds(3);
    const auto start = std::chrono::steady_clock::now();
    // The mesh's error reaches the window as it is, whatever its kind.
    std::string failure = "loaded";
    try {
        load(options);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << name;
    EXPECT_NE(failure.find("meshes/" + name), std::string::npos) << failure;
    // The archive names the file; its private unpacked copy appears nowhere.
    EXPECT_EQ(failure.find(" /", 1), std::string::npos) << failure;
    EXPECT_EQ(failure.find("'/"), std::string::npos) << failure;
    EXPECT_TRUE(failure.find("the reader crashed") != std::string::npos
                || failure.find("took longer than 3 s") != std::string::npos)
        << failure;
}

// Archive tests: a Qt application, settings of their own and a work folder.
class ArchiveTest : public ::testing::Test
{
protected:
    // A path in the work folder.
    std::string file(const char* name) const { return work_.filePath(QString::fromLatin1(name)).toStdString(); }

    // The text of the ProjectLoadError that load throws, or "loaded".
    template <typename Load>
    static std::string loadFailure(Load load)
    {
        try {
            load();
        } catch (const ProjectLoadError& e) {
            return e.what();
        }
        return "loaded";
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
};

} // namespace editor::urdf::testing
