/*
 * Imports of a parametric preset are checked against a scripted session that takes the user's
 * place. The fixture merges one parametric entry and installs a factory; importPreset calls the
 * factory, and the import's future stays open until the test settles the session's promise with a
 * preset, an exception or its destruction. Between importPreset and that answer the test reaches
 * the open session through the fixture's pointer, and afterwards it deletes the session itself.
 */
#include "presets/preset_exception.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_test_archives.h"
#include "support/qt_application.h"

#include "cell/preset.h"

#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A parametric import that the test answers in place of the user.
class ScriptedParametricSession : public QObject, public editor::ParametricImportSession
{
public:
    QObject* sessionContext() override { return this; }
    void refreshPackage(const editor::PresetPackage& package) override { refreshed.push_back(package.name); }
    QFuture<std::shared_ptr<editor::urdf::Preset>> outcome() override { return promise.future(); }

    // The test settles this from outside; outcome() only hands out its future. Destroying the
    // session while it is unfinished cancels that future.
    QPromise<std::shared_ptr<editor::urdf::Preset>> promise;
    std::vector<std::string> refreshed;
};

class ParametricSessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The entry carries a parameter value, so importing it is expected to open a session. No
        // archive is ever written at localPath, which is why a real folder pass later drops the
        // entry.
        editor::PresetPackage package("./rail", editor::PresetMetadata{});
        package.parameterValues["length"] = 250.0;
        package.localPath = folder.filePath(QStringLiteral("rail.kxpreset")).toStdString();
        sync.mergePackage(package);
        sync.setParametricImportFactory([this](const editor::PresetPackage& package) {
            opened.push_back(package.name);
            session = new ScriptedParametricSession;
            // Marks the future as running before the import sees it, so that it counts as pending
            // until finish() or cancellation.
            session->promise.start();
            return session;
        });
    }

    // waitForFinished() rethrows an exception stored in the future, and its code is returned; -1
    // means that no PresetException came. It blocks without running the event loop, so it suits
    // only futures that can finish without it.
    static int failureCode(QFuture<const editor::urdf::Preset*> future)
    {
        try {
            future.waitForFinished();
        } catch (const editor::PresetException& e) {
            return e.code();
        }
        return -1;
    }

    // Members are initialised in declaration order, so the application exists before sync is
    // built.
    bool applicationReady = (rw::test::qtApplication(), true);
    QTemporaryDir folder;
    editor::PresetRemoteSync sync{QString(), folder.path(), nullptr};
    std::vector<std::string> opened;
    ScriptedParametricSession* session = nullptr;
};

TEST_F(ParametricSessionFixture, TheSessionsAnswerEndsTheImport)
{
    // Confirmed: the preset moves into the cache, also over one loaded before.
    for (int round = 0; round < 2; ++round) {
        QFuture<const editor::urdf::Preset*> imported = sync.importPreset("./rail");
        ASSERT_EQ(opened.size(), std::size_t(round + 1)) << "every import of a parametric preset asks the user";
        EXPECT_FALSE(imported.isFinished());
        auto preset = std::make_shared<editor::urdf::Preset>("rail");
        // The world's address is noted before the answer: finding the same address in the cached
        // preset shows that the world was moved, not copied.
        const auto* world = preset->world.get();
        session->promise.addResult(preset);
        session->promise.finish();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return imported.isFinished(); }));
        EXPECT_EQ(imported.result(), sync.loadedPresets().at("./rail").get());
        EXPECT_EQ(imported.result()->world.get(), world);
        delete session;
    }

    // Cancelled by the user: code 4, the cache as it was.
    const editor::urdf::Preset* cached = sync.loadedPresets().at("./rail").get();
    QFuture<const editor::urdf::Preset*> cancelled = sync.importPreset("./rail");
    // The exception has to travel from the session's future into the import's future with its code
    // unchanged.
    session->promise.setException(editor::PresetException(editor::PresetException::ImportCancelled));
    session->promise.finish();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return cancelled.isFinished(); }));
    EXPECT_EQ(failureCode(cancelled), editor::PresetException::ImportCancelled);
    EXPECT_EQ(sync.loadedPresets().at("./rail").get(), cached);
    delete session;

    // Gone without an answer: the import is canceled.
    QFuture<const editor::urdf::Preset*> abandoned = sync.importPreset("./rail");
    delete session;
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return abandoned.isFinished(); }));
    EXPECT_TRUE(abandoned.isCanceled());
}

TEST_F(ParametricSessionFixture, ASynchronisationRefreshesAnOpenSessionWhileItsEntryExists)
{
    QFuture<const editor::urdf::Preset*> imported = sync.importPreset("./rail");
    // Emitted by hand, so no folder pass runs and the entry stays; the open session must get its
    // package exactly once.
    emit sync.synchronised();
    EXPECT_EQ(session->refreshed, std::vector<std::string>{"./rail"});
    sync.synchroniseLocal(); // the folder is empty: the entry goes
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return !sync.isBusy(); }));
    EXPECT_FALSE(sync.entry("./rail"));
    EXPECT_EQ(session->refreshed.size(), 1u) << "the session keeps its package";
    delete session;

    editor::PresetPackage again("./rail", editor::PresetMetadata{});
    // Again parametric, but now without a factory. The failure must arrive without the event loop,
    // because failureCode does not run it.
    again.parameterValues["length"] = 1.0;
    again.localPath = "/nowhere/rail.kxpreset";
    sync.mergePackage(again);
    sync.setParametricImportFactory({});
    EXPECT_EQ(failureCode(sync.importPreset("./rail")), editor::PresetException::ImportDownloadFailed)
        << "no one to ask";
}

} // namespace
