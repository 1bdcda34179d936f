/*
 * Imports from a local presets folder are run end to end: loading into the cache, the failure
 * codes and the copying in of files from elsewhere. The fixture writes its archives first and then
 * runs a local pass, because importPreset finds a preset by its listed entry. Results come back as
 * futures that finish while presetTestWaitFor waits, and failures arrive as PresetException inside
 * them. The synchroniser has neither a service address nor a network manager, so everything here
 * happens on disk.
 */
#include "presets/preset_exception.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_test_archives.h"
#include "support/qt_application.h"

#include "cell/preset.h"
#include "cell/joint.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include <QSignalSpy>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QByteArray importRailMetadata =
    R"({"name": "Rail", "author": "test", "version": "1", "uuid": "0b6a3e0c-9d3f-4f8e-8b43-1f2a6c1d2e3f", "type": "other"})";
const QByteArray importRailContents =
    R"({"version": 2, "components": [{"other": {"name": "rail", "group": "rail", "uuid": "5f0c6c86-2f57-4a5e-9d1b-6a2d1e9c3b7a"}}]})";
// The joint "slide" is what the tests look up afterwards to tell that the model was really loaded.
const QByteArray importRailUrdf = R"(<robot name="rail"><link name="base"/><link name="carriage"/>
<joint name="slide" type="fixed"><parent link="base"/><child link="carriage"/><origin xyz="0.25 0 0"/></joint></robot>)";
const QByteArray importRailSrdf = R"(<robot name="rail"><group name="rail"><joint name="slide"/></group></robot>)";

// A presets folder with a loadable rail preset and a broken one, listed by a local pass.
class PresetImportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeRail(presets() + "/rails/rail.kxpreset");
        QFile broken(presets() + "/broken.kxpreset");
        QDir().mkpath(presets());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a zip");
        broken.close();
        // Valid metadata but no model: the local pass lists it, and only the import fails.
        rw::test::writePresetTestArchive(presets() + "/nomodel.kxpreset", importRailMetadata);
        localPass();
    }

    // Writes the four parts into a temporary directory and packs that into path, creating the
    // parent folders first. Each QFile closes at the end of its loop turn, so all bytes are on
    // disk before packDirectory reads them.
    static void writeRail(const QString& path)
    {
        QTemporaryDir content;
        for (const auto& [name, bytes] :
             {std::pair{"preset.json", importRailMetadata}, std::pair{"model.json", importRailContents},
              std::pair{"model.urdf", importRailUrdf}, std::pair{"model.srdf", importRailSrdf}}) {
            QFile file(content.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        editor::packDirectory(content.path(), path);
    }

    void localPass()
    {
        // The spy is attached before the pass starts so that the signal cannot be missed; being
        // new for each call, it expects exactly one.
        QSignalSpy ended(&sync, &editor::PresetRemoteSync::synchronised);
        sync.synchroniseLocal();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; }));
    }

    QString presets() const { return folder.filePath(QStringLiteral("presets")); }

    // Waits for the future, then lets result() rethrow what it stores. Returns the exception's
    // code and, if asked, its detail; -1 means that the import succeeded.
    template <typename T>
    static int importFailureCode(QFuture<T> future, QString* detail = nullptr)
    {
        EXPECT_TRUE(rw::test::presetTestWaitFor([&] { return future.isFinished(); }));
        try {
            future.result();
        } catch (const editor::PresetException& e) {
            if (detail)
                *detail = e.detail();
            return e.code();
        }
        return -1;
    }

    bool applicationReady = (rw::test::qtApplication(), true);
    QTemporaryDir folder;
    // Built from folder and after the application, so it has to stay declared below both.
    editor::PresetRemoteSync sync{QString(), folder.filePath(QStringLiteral("presets")), nullptr};
};

TEST_F(PresetImportFixture, ImportLoadsOnceAndRerollsUuids)
{
    QList<int> states;
    // The state is read at the moment of each signal, which records the order of the transitions
    // and not just the last one.
    QObject::connect(&sync, &editor::PresetRemoteSync::presetChanged, [&](const std::string& id) {
        if (id == "rails/rail")
            states.append(sync.entry(id)->state);
    });
    QFuture<const editor::urdf::Preset*> first = sync.importPreset("rails/rail");
    QFuture<const editor::urdf::Preset*> shared = sync.importPreset("rails/rail"); // while the load runs
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return first.isFinished() && shared.isFinished(); }));
    const editor::urdf::Preset* preset = first.result();
    ASSERT_NE(preset, nullptr);
    // The second call joins the running load: both futures give the same pointer, and the states
    // below show one Importing and one Loaded instead of two of each.
    EXPECT_EQ(shared.result(), preset);
    EXPECT_EQ(states, (QList<int>{editor::Importing, editor::Loaded}));
    EXPECT_EQ(sync.loadedPresets().size(), 1u);
    ASSERT_TRUE(editor::urdf::findJointByName(preset->world.get(), "slide"));

    const std::vector<tamsor::Uuid> before = editor::urdf::sortedUuids(preset->world.get());
    QFuture<const editor::urdf::Preset*> again = sync.importPreset("rails/rail");
    // No waiting here: a preset already in the cache must be answered before importPreset returns.
    ASSERT_TRUE(again.isFinished());
    EXPECT_EQ(again.result(), preset);
    EXPECT_EQ(sync.entry("rails/rail")->state, editor::Loaded);
    const std::vector<tamsor::Uuid> after = editor::urdf::sortedUuids(preset->world.get());
    // Equal counts and no shared value together mean that every uuid was replaced and none was
    // lost. binary_search relies on sortedUuids returning them in order.
    ASSERT_EQ(after.size(), before.size());
    for (const tamsor::Uuid& uuid : after)
        EXPECT_FALSE(std::binary_search(before.begin(), before.end(), uuid));
    // The joint must still find its parent link, so references inside the world have to follow the
    // new uuids.
    EXPECT_NE(editor::urdf::findJointByName(preset->world.get(), "slide")->parentLink(), nullptr);
}

TEST_F(PresetImportFixture, ImportFailures)
{
    EXPECT_EQ(importFailureCode(sync.importPreset("nobody")), editor::PresetException::PresetNotFound);
    // Has service addresses but no local file; the import must report that rather than start a
    // download.
    editor::PresetPackage remoteOnly("remote/only", editor::PresetMetadata{});
    remoteOnly.remote.emplace("https://x/a", "https://x/b");
    sync.mergePackage(remoteOnly);
    EXPECT_EQ(importFailureCode(sync.importPreset("remote/only")), editor::PresetException::NotDownloaded);

    for (const char* id : {"./broken", "./nomodel"}) {
        // broken is not listed (its metadata cannot be read); nomodel loads nothing.
        if (!sync.entry(id))
            continue;
        QString detail;
        EXPECT_EQ(importFailureCode(sync.importPreset(id), &detail), editor::PresetException::ImportDownloadFailed);
        EXPECT_FALSE(detail.isEmpty());
        // A failed load must not leave the entry in Importing.
        EXPECT_EQ(sync.entry(id)->state, editor::Local) << "can be imported again";
        EXPECT_EQ(sync.loadedPresets().count(id), 0u);
    }
    // The loop skips ids that are not listed, so without this check it could pass without having
    // tested anything.
    EXPECT_TRUE(sync.entry("./nomodel"));
}

// A file from outside never hides a preset of the folder.
TEST_F(PresetImportFixture, ImportFromFilesystemKeepsExistingFiles)
{
    QTemporaryDir outside;
    const QString same = outside.filePath(QStringLiteral("rail.kxpreset"));
    QFile::copy(presets() + "/rails/rail.kxpreset", same);
    // The id comes from the file name, so this copy, once listed, is "./rail", the same id that
    // the outside file would get.
    QFile::copy(presets() + "/rails/rail.kxpreset", presets() + "/rail.kxpreset");
    localPass();

    QFuture<std::string> sameId = sync.importFromFilesystem(same);
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return sameId.isFinished(); }));
    // Same name and same content: the existing id is returned, and no second file is written.
    EXPECT_EQ(sameId.result(), "./rail");
    EXPECT_FALSE(QFile::exists(presets() + "/rail_2.kxpreset"));

    // Same file name but different content, so "./rail" is taken and the next free name, rail_2,
    // is used.
    const QString other = QDir(outside.path()).absoluteFilePath(QStringLiteral("sub/rail.kxpreset"));
    rw::test::writePresetTestArchive(other, rw::test::presetTestMetadataJson("Other", "7"));
    // Taken before the import so that the file already in the folder can be compared byte for byte
    // afterwards.
    const QByteArray before = [&] {
        QFile file(presets() + "/rail.kxpreset");
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    QFuture<std::string> otherId = sync.importFromFilesystem(other);
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return otherId.isFinished(); }));
    EXPECT_EQ(otherId.result(), "./rail_2");
    EXPECT_EQ(sync.entry("./rail_2")->package.metadata.name, "Other");
    QFile kept(presets() + "/rail.kxpreset");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);

    EXPECT_EQ(importFailureCode(sync.importFromFilesystem(outside.filePath(QStringLiteral("missing.kxpreset")))),
              editor::PresetException::WriteFailed);
}

// A dropped file that is slow to come (a pipe stands in for a slow drive or a network share): the
// call returns at once and the window goes on; the preset is there once the bytes are. Before,
// the drop read the whole file on the GUI thread.
TEST_F(PresetImportFixture, ImportFromFilesystemReadsTheFileOffTheGuiThread)
{
    QTemporaryDir outside;
    const QString pipe = outside.filePath(QStringLiteral("slow.kxpreset"));
    // Opening a pipe for reading blocks until someone opens it for writing, so whichever thread
    // reads it is held until the writer below is ready.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString source = outside.filePath(QStringLiteral("source.kxpreset"));
    writeRail(source);
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = sourceFile.readAll();

    std::atomic<bool> returned{false};
    std::atomic<bool> written{false};
    // Writes once the call has returned, or after a while all the same, so that a call that
    // waits for the bytes ends (and fails the test) rather than hanging it.
    std::thread writer([&] {
        // At most 500 * 10 ms = 5 s of waiting for the call to return.
        for (int i = 0; i < 500 && !returned.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A margin in which the test can see the future still unfinished, as no byte has been
        // written yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The reader sees the end of the data when this file closes at the end of the lambda.
        QFile end(pipe);
        if (end.open(QIODevice::WriteOnly)) {
            written = true;
            end.write(bytes);
        }
    });
    QFuture<std::string> id = sync.importFromFilesystem(pipe);
    // Must be read before returned is set: setting it releases the writer, after which written no
    // longer tells whether the call had waited.
    const bool before = !written.load();
    returned = true;
    EXPECT_TRUE(before) << "the call waited for the file's bytes";
    EXPECT_FALSE(id.isFinished());
    // Kept in a variable because a failing ASSERT would leave the function with the thread still
    // joinable, and destroying such a std::thread terminates the program. The join comes first,
    // then the check.
    const bool done = rw::test::presetTestWaitFor([&] { return id.isFinished(); });
    writer.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(id.result(), "./slow");
    EXPECT_EQ(sync.entry("./slow")->package.metadata.name, "Rail");
}

} // namespace
