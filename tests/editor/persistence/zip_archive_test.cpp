#include "persistence/zip_archive.h"

#include "editor/persistence/archive_test_support.h"
#include "editor/support/test_files.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

namespace editor {
namespace {

namespace fs = std::filesystem;

using testing::writeFile;
using urdf::testing::fileStamp;
using urdf::testing::storedEntries;
using urdf::testing::StoredEntry;

struct ZipEntry
{
    QString name;
    QByteArray content;
    quint32 unixMode = 0100644; // regular file
};

// Writes a zip with exactly the given names and types, as a hostile packer
// could; stored uncompressed, so that a test can damage an entry's bytes.
void writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const ZipEntry& entry : entries) {
        QuaZipNewInfo info(entry.name);
        info.externalAttr = entry.unixMode << 16;
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, 0, 0));
        file.write(entry.content);
        file.close();
    }
    zip.close();
    ASSERT_EQ(zip.getZipError(), 0);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder, relative, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return work_.filePath(name); }

    std::string extractionFailure(const std::vector<ZipEntry>& entries)
    {
        writeZip(path(QStringLiteral("bad.kxmodel")), entries);
        try {
            extractArchive(path(QStringLiteral("bad.kxmodel")), path(QStringLiteral("target")));
        } catch (const ArchiveError& e) {
            return e.what();
        }
        return "extracted";
    }

    QTemporaryDir work_;
};

TEST_F(ZipArchiveTest, aPackedCellUnpacksToTheSameFilesWithoutAnEnclosingFolder)
{
    const QString cell = path(QStringLiteral("cell"));
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("model.urdf"), "<robot/>"},
        {QStringLiteral("model.json"), "{}"},
        {QStringLiteral("meshes/visual/base.glb"), QByteArray("glTF\0\1\xff", 7)},
        {QStringLiteral("meshes/collision/Ünïcode hull.stl"), QByteArray(200000, 'x')},
        {QStringLiteral("empty"), QByteArray()},
    };
    for (const auto& [name, content] : files)
        writeFile(cell + QLatin1Char('/') + name, content);
    QDir().mkpath(cell + QStringLiteral("/meshes/unused"));

    const QString archive = path(QStringLiteral("cell.kxmodel"));
    packDirectory(cell, archive);

    QuaZip zip(archive);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    QStringList names = zip.getFileNameList();
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("empty"), QStringLiteral("meshes/"), QStringLiteral("meshes/collision/"),
                           QStringLiteral("meshes/collision/Ünïcode hull.stl"), QStringLiteral("meshes/unused/"),
                           QStringLiteral("meshes/visual/"), QStringLiteral("meshes/visual/base.glb"),
                           QStringLiteral("model.json"), QStringLiteral("model.urdf")}));

    const QString target = path(QStringLiteral("unpacked"));
    QStringList written = extractArchive(archive, target);
    written.sort();
    EXPECT_EQ(written, filesBelow(cell));
    EXPECT_EQ(filesBelow(target), filesBelow(cell));
    for (const auto& [name, content] : files)
        EXPECT_EQ(readFile(target + QLatin1Char('/') + name), content) << name.toStdString();
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/meshes/unused")).isDir());
}

TEST_F(ZipArchiveTest, refusesEntriesThatWouldLandOutsideTheTarget)
{
    const QByteArray evil = "overwritten";
    for (const QString& name :
         {QStringLiteral("../escaped"), QStringLiteral("meshes/../../escaped"), QStringLiteral("..\\escaped"),
          QStringLiteral("/tmp/escaped"), QStringLiteral("\\escaped"), QStringLiteral("C:/escaped"),
          QStringLiteral("c:escaped"), QStringLiteral(".."), QStringLiteral("")}) {
        // The good entry comes first: nothing may be written before the bad one is seen.
        const std::string failure = extractionFailure({{QStringLiteral("model.urdf"), "<robot/>"}, {name, evil}});
        EXPECT_EQ(failure, "Archive '" + path(QStringLiteral("bad.kxmodel")).toStdString()
                               + "' holds an entry outside its folder '" + name.toStdString() + "'");
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("target/model.urdf")))) << name.toStdString();
    }
    EXPECT_EQ(filesBelow(work_.path()), QStringList{QStringLiteral("bad.kxmodel")});
}

TEST_F(ZipArchiveTest, refusesSymbolicLinksInsteadOfFollowingThem)
{
    // A link to a folder outside, then a file "through" it: the classic two-step escape.
    const std::string failure = extractionFailure({{QStringLiteral("meshes"), work_.path().toUtf8(), 0120777},
                                                   {QStringLiteral("meshes/escaped"), "overwritten"}});
    EXPECT_EQ(failure,
              "Archive '" + path(QStringLiteral("bad.kxmodel")).toStdString() + "' holds a symbolic link 'meshes'");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("escaped"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("target/meshes"))));
}

TEST_F(ZipArchiveTest, doesNotWriteThroughALinkAlreadyInTheTarget)
{
    QTemporaryDir outside;
    QDir().mkpath(path(QStringLiteral("target")));
    fs::create_directory_symlink(outside.path().toStdString(), path(QStringLiteral("target/meshes")).toStdString());
    const std::string failure = extractionFailure({{QStringLiteral("meshes/a.stl"), "solid"}});
    EXPECT_NE(failure, "extracted");
    EXPECT_TRUE(filesBelow(outside.path()).isEmpty());
}

TEST_F(ZipArchiveTest, aDamagedOrForeignFileFailsWithoutLeavingFilesBehind)
{
    writeFile(path(QStringLiteral("not-a-zip.kxmodel")), "PK but not really");
    EXPECT_THROW(extractArchive(path(QStringLiteral("not-a-zip.kxmodel")), path(QStringLiteral("target"))),
                 ArchiveError);
    EXPECT_THROW(extractArchive(path(QStringLiteral("missing.kxmodel")), path(QStringLiteral("target"))), ArchiveError);

    // Flip a byte of the second entry's stored data: its CRC check fails after the first was written.
    const QString archive = path(QStringLiteral("damaged.kxmodel"));
    writeZip(archive, {{QStringLiteral("a.txt"), "first entry"}, {QStringLiteral("b.txt"), QByteArray(64, 'b')}});
    QByteArray bytes = readFile(archive);
    const qsizetype at = bytes.indexOf(QByteArray(64, 'b'));
    ASSERT_GT(at, 0);
    bytes[at + 10] = 'c';
    writeFile(archive, bytes);
    EXPECT_THROW(extractArchive(archive, path(QStringLiteral("target"))), ArchiveError);
    EXPECT_TRUE(filesBelow(path(QStringLiteral("target"))).isEmpty());

    writeZip(path(QStringLiteral("empty.kxmodel")), {});
    EXPECT_THROW(extractArchive(path(QStringLiteral("empty.kxmodel")), path(QStringLiteral("target"))), ArchiveError);
}

TEST_F(ZipArchiveTest, readsOneEntryIntoMemoryUpToACap)
{
    const QString archive = path(QStringLiteral("preset.kxpreset"));
    writeZip(archive, {{QStringLiteral("model.urdf"), "<robot/>"},
                       {QStringLiteral("preset.json"), R"({"name":"p"})"},
                       {QStringLiteral("big.json"), QByteArray(5000, ' ')},
                       {QStringLiteral("link.json"), "preset.json", 0120777}});
    EXPECT_EQ(readArchiveEntry(archive, QStringLiteral("preset.json"), 12), QByteArray(R"({"name":"p"})"));
    EXPECT_EQ(readArchiveEntry(archive, QStringLiteral("Preset.json"), 100), std::nullopt);
    EXPECT_EQ(readArchiveEntry(path(QStringLiteral("missing.kxpreset")), QStringLiteral("preset.json"), 100),
              std::nullopt);
    EXPECT_THROW(readArchiveEntry(archive, QStringLiteral("preset.json"), 11), ArchiveError);
    EXPECT_THROW(readArchiveEntry(archive, QStringLiteral("big.json"), 4999), ArchiveError);
    EXPECT_THROW(readArchiveEntry(archive, QStringLiteral("link.json"), 100), ArchiveError);
}

TEST_F(ZipArchiveTest, aFailedPackLeavesTheOldArchiveAsItWas)
{
    const QString cell = path(QStringLiteral("cell"));
    writeFile(cell + QStringLiteral("/model.urdf"), "<robot/>");
    const QString archive = path(QStringLiteral("cell.kxmodel"));
    packDirectory(cell, archive);
    const QByteArray before = readFile(archive);

    writeFile(cell + QStringLiteral("/model.urdf"), "<robot name=\"changed\"/>");
    fs::create_symlink("/etc/passwd", (cell + QStringLiteral("/meshes.stl")).toStdString());
    EXPECT_THROW(packDirectory(cell, archive), ArchiveError);
    EXPECT_EQ(readFile(archive), before);
    EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files), QStringList{QStringLiteral("cell.kxmodel")});

    EXPECT_THROW(packDirectory(cell, path(QStringLiteral("no/such/folder/cell.kxmodel"))), ArchiveError);

    // So does a comment that readers could take for the end of the file, or that the end record
    // cannot count (two bytes of UTF-8 to each "é").
    fs::remove((cell + QStringLiteral("/meshes.stl")).toStdString());
    for (const QString& comment : {QStringLiteral("PK\x05\x06 a fake end"), QStringLiteral("two\nlines"),
                                   QString(maxArchiveComment / 2, QChar(0xe9)) + QStringLiteral("xx")}) {
        SCOPED_TRACE(comment.left(20).toStdString());
        EXPECT_THROW(packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, nullptr, comment),
                     ArchiveError);
        EXPECT_EQ(readFile(archive), before);
        EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files), QStringList{QStringLiteral("cell.kxmodel")});
    }
}

// A flag set while an archive is unpacked or packed ends the work at its next block with
// ArchiveCancelled and leaves what was there: no unpacked file and not the folder made for
// them; the old archive, with no partial file or lock beside it.
TEST_F(ZipArchiveTest, aCancelledUnpackingOrPackingLeavesWhatWasThere)
{
    const QString cell = path(QStringLiteral("cell"));
    writeFile(cell + QStringLiteral("/model.urdf"), "<robot/>");
    writeFile(cell + QStringLiteral("/meshes/part.stl"), QByteArray(1024 * 1024, 'x'));
    const QString archive = path(QStringLiteral("cell.kxmodel"));
    packDirectory(cell, archive);
    const QByteArray before = readFile(archive);
    writeFile(cell + QStringLiteral("/model.urdf"), "<robot name=\"changed\"/>");

    const std::atomic<bool> cancelled = true;
    const QString target = path(QStringLiteral("unpacked"));
    EXPECT_THROW(extractArchive(archive, target, {}, &cancelled), ArchiveCancelled);
    EXPECT_FALSE(QFileInfo::exists(target));

    EXPECT_THROW(packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, &cancelled), ArchiveCancelled);
    EXPECT_EQ(readFile(archive), before);
    EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("cell.kxmodel")});

    // Left alone, both go through.
    const std::atomic<bool> running = false;
    EXPECT_EQ(extractArchive(archive, target, {}, &running).size(), 2);
    packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, &running);
    EXPECT_NE(readFile(archive), before);
}

// Files written again with the same bytes (as every save writes them) keep the times the old
// archive gave them, so an unchanged cell packs into the very archive it had; a changed file or
// one with another name gets its own time.
TEST_F(ZipArchiveTest, packingTheSameFilesAgainGivesTheSameArchive)
{
    const QString cell = path(QStringLiteral("cell"));
    const auto writeCell = [&](const QByteArray& urdf) {
        writeFile(cell + QStringLiteral("/model.urdf"), urdf);
        writeFile(cell + QStringLiteral("/meshes/visual/part.stl"), QByteArray(300000, 'x'));
        writeFile(cell + QStringLiteral("/same size.txt"), "abcd");
    };
    const auto age = [&](const QString& name, int seconds) {
        QFile file(cell + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    const auto times = [&](const QString& archive) {
        std::map<QString, QDateTime> found;
        QuaZip zip(archive);
        EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
        for (const QuaZipFileInfo64& info : zip.getFileInfoList64())
            found[info.name] = info.dateTime;
        return found;
    };
    writeCell("<robot/>");
    for (const QString& name :
         {QStringLiteral("model.urdf"), QStringLiteral("meshes/visual/part.stl"), QStringLiteral("same size.txt")})
        age(name, 3600);
    const QString archive = path(QStringLiteral("cell.kxmodel"));
    packDirectory(cell, archive);
    const QByteArray first = readFile(archive);
    const std::map<QString, QDateTime> before = times(archive);

    writeCell("<robot/>");
    packDirectory(cell, archive);
    EXPECT_EQ(readFile(archive), first);

    writeCell("<robot name=\"changed\"/>");
    writeFile(cell + QStringLiteral("/same size.txt"), "dcba");
    packDirectory(cell, archive);
    const std::map<QString, QDateTime> after = times(archive);
    EXPECT_EQ(after.at(QStringLiteral("meshes/visual/part.stl")), before.at(QStringLiteral("meshes/visual/part.stl")));
    EXPECT_GT(after.at(QStringLiteral("model.urdf")), before.at(QStringLiteral("model.urdf")));
    EXPECT_GT(after.at(QStringLiteral("same size.txt")), before.at(QStringLiteral("same size.txt")));
}

// Writes the file anew beside it and renames it into place, as a save writes every file.
void replaceFile(const QString& path, const QByteArray& bytes)
{
    writeFile(path + QStringLiteral(".new"), bytes);
    fs::rename((path + QStringLiteral(".new")).toStdString(), path.toStdString());
}

// A folder unpacked from an archive and packed into it again: the entries of files that are still
// the ones unpacked are copied as the archive stores them (here deflated by another packer at its
// tightest, where a packing of its own would store the large file and deflate the others at the
// default level); small files written again with the same bytes count as unchanged too; and an
// archive whose every entry would stay as it is is not written at all. After every packing the
// archive holds the folder, and packing again at once leaves it alone.
TEST_F(ZipArchiveTest, repackingCopiesUnchangedEntriesAsStoredAndLeavesAnUnchangedArchiveAlone)
{
    QByteArray large;
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += QByteArray::number(qint64(i) * 7919 % 100003) + ' ';
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("model.urdf"), "<robot name=\"cell\"/>"},
        {QStringLiteral("meshes/visual/large.glb"), large},
        {QStringLiteral("meshes/visual/small.stl"), large.left(200000)},
    };
    const QString original = path(QStringLiteral("original.kxmodel"));
    {
        QuaZip zip(original);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        for (const QString& folder : {QStringLiteral("meshes/"), QStringLiteral("meshes/visual/")}) {
            QuaZipFile entry(&zip);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(folder)));
        }
        for (const auto& [name, content] : files) {
            QuaZipNewInfo info(name);
            info.dateTime = QDateTime::currentDateTime().addSecs(-3600);
            QuaZipFile file(&zip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_BEST_COMPRESSION));
            file.write(content);
        }
    }
    const std::map<QString, StoredEntry> originalEntries = storedEntries(original);

    struct Case
    {
        const char* what;
        std::function<void(const QString& cell, const QString& archive)> change;
        bool written;
        // Entries whose stored bytes must be the original archive's.
        std::vector<QString> copied;
    };
    const QString urdf = QStringLiteral("model.urdf");
    const QString largeMesh = QStringLiteral("meshes/visual/large.glb");
    const QString smallMesh = QStringLiteral("meshes/visual/small.stl");
    const std::vector<Case> cases = {
        {"nothing changed", [](const QString&, const QString&) {}, false, {urdf, largeMesh, smallMesh}},
        {"the small files written again with the same bytes",
         [&](const QString& cell, const QString&) {
             replaceFile(cell + QStringLiteral("/model.urdf"), files[0].second);
             replaceFile(cell + QStringLiteral("/meshes/visual/small.stl"), files[2].second);
         },
         false,
         {urdf, largeMesh, smallMesh}},
        {"the description changed",
         [](const QString& cell, const QString&) {
             replaceFile(cell + QStringLiteral("/model.urdf"), "<robot name=\"changed\"/>");
         },
         true,
         {largeMesh, smallMesh}},
        {"the large file written again with the same bytes",
         [&](const QString& cell, const QString&) {
             replaceFile(cell + QStringLiteral("/meshes/visual/large.glb"), large);
         },
         true,
         {urdf, smallMesh}},
        {"a file added",
         [](const QString& cell, const QString&) { writeFile(cell + QStringLiteral("/model.srdf"), "<robot/>"); },
         true,
         {urdf, largeMesh, smallMesh}},
        {"a file removed",
         [](const QString& cell, const QString&) { QFile::remove(cell + QStringLiteral("/meshes/visual/small.stl")); },
         true,
         {urdf, largeMesh}},
        {"the archive written again by another program",
         [&](const QString&, const QString& archive) {
             QFile::remove(archive);
             QFile::copy(original, archive);
         },
         true,
         {urdf, smallMesh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = path(QStringLiteral("cell.kxmodel"));
        const QString cell = path(QStringLiteral("cell"));
        QFile::remove(archive);
        QDir(cell).removeRecursively();
        ASSERT_TRUE(QFile::copy(original, archive));
        PackedFolder packed;
        extractArchive(archive, cell, {}, nullptr, &packed);
        const auto before = fileStamp(archive);
        c.change(cell, archive);
        const auto changed = fileStamp(archive);

        EXPECT_EQ(packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, &packed), c.written);
        EXPECT_EQ(fileStamp(archive) != changed, c.written);
        if (!c.written) {
            EXPECT_EQ(fileStamp(archive), before);
        }
        const std::map<QString, StoredEntry> entries = storedEntries(archive);
        for (const QString& name : c.copied) {
            ASSERT_EQ(entries.count(name), 1u) << name.toStdString();
            EXPECT_TRUE(entries.at(name) == originalEntries.at(name)) << name.toStdString();
        }
        // A large file packed anew is stored, with its time kept when its bytes are the same.
        if (c.written && std::find(c.copied.begin(), c.copied.end(), largeMesh) == c.copied.end()) {
            EXPECT_EQ(entries.at(largeMesh).method, 0);
            EXPECT_EQ(entries.at(largeMesh).bytes, large);
            EXPECT_EQ(entries.at(largeMesh).time, originalEntries.at(largeMesh).time);
        }
        const QString unpacked = path(QStringLiteral("unpacked"));
        QDir(unpacked).removeRecursively();
        extractArchive(archive, unpacked);
        EXPECT_EQ(editor::testing::filesWithBytes(unpacked), editor::testing::filesWithBytes(cell));

        const auto packedOnce = fileStamp(archive);
        EXPECT_FALSE(packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, &packed));
        EXPECT_EQ(fileStamp(archive), packedOnce);
    }
}

// An archive's own comment: written as UTF-8 where the zip file ends, read back whole, and no part
// of what the archive unpacks to. Only a comment that closes a zip file, in UTF-8, is read.
TEST_F(ZipArchiveTest, anArchiveCommentIsWrittenAsUtf8WhereTheFileEndsAndIsNoPartOfTheCell)
{
    const QString cell = path(QStringLiteral("cell"));
    writeFile(cell + QStringLiteral("/model.json"), "{}");
    writeFile(cell + QStringLiteral("/meshes/base.stl"), QByteArray(3000, 's'));
    const QString comment = QStringLiteral("{\"cellName\":\"Zelle \u00fc\u4e2d \U0001f916 \\\"quoted\\\"\"}");
    const QString archive = path(QStringLiteral("cell.kxmodel"));
    packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, nullptr, comment);
    EXPECT_TRUE(readFile(archive).endsWith(comment.toUtf8()));
    EXPECT_EQ(readArchiveComment(archive), comment);
    extractArchive(archive, path(QStringLiteral("unpacked")));
    EXPECT_EQ(editor::testing::filesWithBytes(path(QStringLiteral("unpacked"))), editor::testing::filesWithBytes(cell));
    // The longest comment an end record can count.
    const QString longest = QString(maxArchiveComment / 2, QChar(0xe9)) + QLatin1Char('x');
    const QString longArchive = path(QStringLiteral("long.kxmodel"));
    packDirectory(cell, longArchive, {}, tamsor::defaultCellLockTimeout, nullptr, nullptr, longest);
    EXPECT_EQ(readArchiveComment(longArchive), longest);

    const QString plain = path(QStringLiteral("plain.kxmodel"));
    packDirectory(cell, plain);
    const QByteArray bytes = readFile(plain);
    const auto written = [&](const QString& name, const QByteArray& content) {
        writeFile(path(name), content);
        return path(name);
    };
    // The end record's comment length is its last field: patch it and the bytes after it.
    QByteArray latin1 = bytes.chopped(2) + QByteArray("\x04\x00", 2) + "caf\xe9";
    const struct
    {
        const char* what;
        QString archive;
        std::optional<QString> comment;
    } rows[] = {
        {"no comment", plain, QString()},
        {"bytes after the end record", written(QStringLiteral("trailing.kxmodel"), bytes + "trailing"), std::nullopt},
        {"a comment that is no UTF-8", written(QStringLiteral("latin1.kxmodel"), latin1), std::nullopt},
        {"no zip file", written(QStringLiteral("text.kxmodel"), QByteArray(100, 'x')), std::nullopt},
        {"an empty file", written(QStringLiteral("empty.kxmodel"), QByteArray()), std::nullopt},
        {"no file", path(QStringLiteral("missing.kxmodel")), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(readArchiveComment(row.archive), row.comment);
    }
}

// A packing writes the comment it is given, and writes the archive again when the archive has
// another one; but a packing without a comment never rewrites an unchanged archive only to drop
// the one it holds. Whatever is written anew holds the given comment or none.
TEST_F(ZipArchiveTest, aGivenCommentReachesTheArchiveAndNoneNeverRewritesAnUnchangedOne)
{
    const QString cell = path(QStringLiteral("cell"));
    writeFile(cell + QStringLiteral("/model.json"), "{}");
    writeFile(cell + QStringLiteral("/meshes/large.stl"), QByteArray(3 * 1024 * 1024, 'l'));
    const QString archive = path(QStringLiteral("cell.kxmodel"));
    PackedFolder packed;
    packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, &packed);
    const QString first = QStringLiteral("first \u00e9");
    const struct
    {
        const char* what;
        QString comment;
        bool changeAFile;
        bool written;
        QString stored;
    } steps[] = {
        {"a comment where there was none", first, false, true, first},
        {"the same comment again", first, false, false, first},
        {"no comment, nothing changed", QString(), false, false, first},
        {"another comment", QStringLiteral("second"), false, true, QStringLiteral("second")},
        {"no comment, a file changed", QString(), true, true, QString()},
        {"no comment, nothing changed, none stored", QString(), false, false, QString()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.changeAFile)
            replaceFile(cell + QStringLiteral("/model.json"), "{\"changed\":true}");
        const auto before = fileStamp(archive);
        EXPECT_EQ(packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, &packed, step.comment),
                  step.written);
        EXPECT_EQ(fileStamp(archive) != before, step.written);
        EXPECT_EQ(readArchiveComment(archive), step.stored);
    }
    // The same without knowing the folder, as an autosave's fresh serialiser packs: its large file
    // is then packed anew and the archive written again, with the comment.
    PackedFolder unknown;
    EXPECT_TRUE(packDirectory(cell, archive, {}, tamsor::defaultCellLockTimeout, nullptr, &unknown, first));
    EXPECT_EQ(readArchiveComment(archive), first);
}

} // namespace
} // namespace editor
