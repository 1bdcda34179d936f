// Hostile archives, written byte by byte: entries sharing one compressed
// stream, headers that disagree, sizes that lie, more than the bounds allow.

#include "persistence/archive_model_serialiser.h"
#include "persistence/zip_archive.h"

#include "support/qt_application.h"
#include "cell/project.h"
#include "cell/project_errors.h"
#include "cell/world.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <array>

namespace editor {
namespace {

// Writes the low width bytes of value, lowest byte first, as zip fields are laid out, and drops
// higher bits. For example, 0x04034b50 in 4 bytes comes out as 50 4B 03 04.
void put(QByteArray& out, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The CRC-32 that zip headers carry, computed bytewise through a table that is built on the first
// call and then reused.
quint32 crc32Of(const QByteArray& data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            // Eight shifts, one per bit of the index, reduce each byte in advance, so the loop
            // below needs one lookup per byte.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Raw deflate of the bytes.
QByteArray deflated(const QByteArray& data)
{
    const QByteArray zlibStream = qCompress(data, 1); // 4-byte length, 2-byte header, ..., 4-byte checksum
    // Six bytes go from the front and four from the back, hence size minus 10. Zip method 8 holds
    // bare deflate data without the zlib wrapping.
    return zlibStream.mid(6, zlibStream.size() - 10);
}

// One entry as the writer should claim it. Nothing checks the fields against each other, which is
// what lets a test lie. Members are filled by position elsewhere, so their order matters.
struct RawEntry
{
    QByteArray name;
    QByteArray data; // as stored
    quint16 method = 0;
    quint32 crc = 0;
    // The declared unpacked size. The packed size is not a field: zipBytes takes it from
    // data.size().
    quint64 size = 0;
    // Central-directory values where they differ from the local header's.
    std::optional<QByteArray> centralName{};
    std::optional<quint64> centralSize{};
    // Points this entry's central record at an earlier entry's local header.
    std::optional<int> sameDataAs{};
};

// A zip file exactly as the entries say, lies included.
QByteArray zipBytes(const std::vector<RawEntry>& entries)
{
    QByteArray file;
    std::vector<quint64> offsets;
    for (const RawEntry& entry : entries) {
        // An alias writes no local header or data. It still pushes an offset, so that offsets[i]
        // belongs to entries[i] in the second loop, and it must name an earlier entry because
        // later offsets do not exist yet.
        if (entry.sameDataAs) {
            offsets.push_back(offsets[static_cast<std::size_t>(*entry.sameDataAs)]);
            continue;
        }
        offsets.push_back(static_cast<quint64>(file.size()));
        put(file, 0x04034b50, 4);
        put(file, 20, 2);
        put(file, 0, 2);
        put(file, entry.method, 2);
        put(file, 0, 4);
        put(file, entry.crc, 4);
        put(file, static_cast<quint64>(entry.data.size()), 4);
        put(file, entry.size, 4);
        put(file, static_cast<quint64>(entry.name.size()), 2);
        put(file, 0, 2);
        file.append(entry.name);
        file.append(entry.data);
    }
    const quint64 listOffset = static_cast<quint64>(file.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& entry = entries[i];
        // An alias takes method, checksum and packed size from the entry it points at, but keeps
        // its own name and, if set, its own central size.
        const RawEntry& data = entry.sameDataAs ? entries[static_cast<std::size_t>(*entry.sameDataAs)] : entry;
        const QByteArray name = entry.centralName.value_or(entry.name);
        put(file, 0x02014b50, 4);
        put(file, 0x031E, 2);
        put(file, 20, 2);
        put(file, 0, 2);
        put(file, data.method, 2);
        put(file, 0, 4);
        put(file, data.crc, 4);
        put(file, static_cast<quint64>(data.data.size()), 4);
        put(file, entry.centralSize.value_or(data.size), 4);
        put(file, static_cast<quint64>(name.size()), 2);
        put(file, 0, 2);
        put(file, 0, 2);
        put(file, 0, 2);
        put(file, 0, 2);
        // The upper 16 bits hold the Unix mode, here a regular file with permissions 0644.
        // Widening to 64 bits first matters: 0100644 shifted by 16 is 0x81A40000, too large for a
        // signed 32-bit int.
        put(file, quint64(0100644) << 16, 4);
        put(file, offsets[i], 4);
        file.append(name);
    }
    // Taken before the end record is appended, so it covers the central records only.
    const quint64 listSize = static_cast<quint64>(file.size()) - listOffset;
    put(file, 0x06054b50, 4);
    put(file, 0, 4);
    put(file, entries.size(), 2);
    put(file, entries.size(), 2);
    put(file, listSize, 4);
    put(file, listOffset, 4);
    put(file, 0, 2);
    return file;
}

// An honest uncompressed entry: method 0, with checksum and size matching the content. Tests start
// from this and falsify one field.
RawEntry stored(const QByteArray& name, const QByteArray& content)
{
    return {name, content, 0, crc32Of(content), static_cast<quint64>(content.size())};
}

class ZipBoundsTest : public ::testing::Test
{
protected:
    // A path inside this test's own temporary directory, which is deleted with the fixture.
    QString file(const char* name) const { return work_.filePath(QString::fromLatin1(name)); }

    QApplication& app_ = rw::test::qtApplication();
    QTemporaryDir work_;
};

TEST_F(ZipBoundsTest, hostileArchivesAreRefusedAtOnceLeavingNothingBehind)
{
    // 64 MiB of zeros in one stream; six entries that all claim it.
    const QByteArray zeros(64 << 20, '\0');
    const RawEntry bomb{"zeros0", deflated(zeros), 8, crc32Of(zeros), static_cast<quint64>(zeros.size())};
    std::vector<RawEntry> overlapping{bomb};
    for (int i = 1; i < 6; ++i) {
        RawEntry alias = bomb;
        alias.centralName = "zeros" + QByteArray::number(i);
        // Entry 0 is the bomb itself, so the file holds one local header and stream but six
        // central records, together claiming 6 x 64 = 384 MiB.
        alias.sameDataAs = 0;
        overlapping.push_back(alias);
    }
    // The same stream declared as 1000 bytes, in both headers.
    RawEntry lying = bomb;
    // centralSize stays unset, so both headers agree on the false size and only unpacking the
    // stream can reveal it.
    lying.size = 1000;
    RawEntry renamed = stored("model.urdf", "<robot/>");
    renamed.centralName = "model.srdf";
    RawEntry resized = stored("model.urdf", "<robot/>");
    // The content is 8 bytes, as the local header says; only the central record claims 4.
    resized.centralSize = 4;
    // Twenty one-byte entries break the limit of 10 entries while staying far below 1000 bytes.
    std::vector<RawEntry> many;
    for (int i = 0; i < 20; ++i)
        many.push_back(stored("f" + QByteArray::number(i), "x"));
    // Three entries pass the count limit, and two make 800 bytes; the third brings the total to
    // 1200, over the 1000 allowed.
    std::vector<RawEntry> large;
    for (int i = 0; i < 3; ++i)
        large.push_back(stored("part" + QByteArray::number(i), QByteArray(400, 'y')));

    const ExtractionLimits tight{1000, 10};
    const struct
    {
        const char* what;
        std::vector<RawEntry> entries;
        ExtractionLimits limits;
        const char* reason;
    } cases[] = {
        {"overlapping entries", overlapping, {}, "holds entries whose data overlap"},
        {"an entry larger than it declares", {lying}, {}, "entry 'zeros0'"},
        {"names that disagree", {renamed}, {}, "the headers of entry 'model.srdf' disagree"},
        {"sizes that disagree", {resized}, {}, "the headers of entry 'model.urdf' disagree"},
        {"too many entries", many, tight, "holds 20 entries, more than the 10 allowed"},
        {"too many bytes", large, tight, "unpacks to more than 1000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(file("hostile.kxmodel"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(zipBytes(c.entries));
        out.close();

        // Started after the archive is written, so only the extraction is timed.
        QElapsedTimer timer;
        timer.start();
        try {
            extractArchive(file("hostile.kxmodel"), file("target"), c.limits);
            ADD_FAILURE() << "extracted";
        } catch (const ArchiveError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
        }
        EXPECT_LT(timer.elapsed(), 1000);
        // The target must not exist even after a refusal midway. The cases share this path, so a
        // leftover would also spill into the next one.
        EXPECT_FALSE(QFileInfo::exists(file("target")));
    }
}

TEST_F(ZipBoundsTest, theCellArchiveSaysWhyItCouldNotBeExtracted)
{
    std::vector<RawEntry> many;
    for (int i = 0; i < 3; ++i)
        many.push_back(stored("f" + QByteArray::number(i), "x"));
    QFile out(file("cell.kxmodel"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(zipBytes(many));
    out.close();

    urdf::SaveOptions options;
    // One fewer than the three entries written above, so the limit set in the options has to reach
    // the extraction.
    options.extraction.maxEntries = 2;
    urdf::ArchiveModelSerialiser archive(file("cell.kxmodel").toStdString(), options);
    try {
        archive.loadModel();
        ADD_FAILURE() << "loaded";
    } catch (const urdf::ProjectLoadError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("Error extracting cell model file: "));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("holds 3 entries, more than the 2 allowed"));
    }
    EXPECT_TRUE(QDir(QString::fromStdString(archive.directory())).isEmpty());
}

TEST_F(ZipBoundsTest, aPackingRemovesThePartialArchivesOfKilledOnesAndNothingElse)
{
    // The packed directory is separate from work_, so its model.urdf does not show up in the
    // listing at the end.
    QTemporaryDir cell;
    QFile model(cell.filePath(QStringLiteral("model.urdf")));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("<robot/>");
    model.close();

    const auto make = [&](const char* name, QFile::Permissions permissions) {
        QFile litter(file(name));
        EXPECT_TRUE(litter.open(QIODevice::WriteOnly));
        litter.write("partial");
        litter.close();
        // Set explicitly, because the permissions of a newly created file depend on the
        // environment.
        litter.setPermissions(permissions);
    };
    const QFile::Permissions temporary = QFile::ReadOwner | QFile::WriteOwner;
    make("cell.kxmodel.Ab12Cd", temporary);
    make("cell.kxmodel.x9Y8z7", temporary);
    // The suffix "backup" has six letters just like "Ab12Cd", so the name alone cannot tell them
    // apart; the wider read permissions do.
    make("cell.kxmodel.backup", temporary | QFile::ReadGroup | QFile::ReadOther); // the user's copy
    make("other.kxmodel.Ab12Cd", temporary);                                      // another archive's

    packDirectory(cell.path(), file("cell.kxmodel"));
    // Hidden files are listed too, so a dot-named leftover of the packing itself would fail the
    // comparison.
    QStringList left = QDir(work_.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("cell.kxmodel"), QStringLiteral("cell.kxmodel.backup"),
                                 QStringLiteral("other.kxmodel.Ab12Cd")}));
}

} // namespace
} // namespace editor
