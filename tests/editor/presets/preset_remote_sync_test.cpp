#include "presets/preset_exception.h"
#include "presets/preset_remote_sync.h"

#include "editor/presets/preset_https_server.h"
#include "editor/presets/preset_test_archives.h"
#include "support/qt_application.h"

#include "log/log.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <mutex>
#include <optional>
#include <set>

namespace {

// A presets folder, the loopback service and a synchroniser between them.
class PresetSyncFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rw::test::qtApplication();
        server.setResponder([this](const QByteArray& path) -> std::optional<rw::test::PresetHttpsResponse> {
            if (path == "/prod/preset/list" && !listRedirect.isEmpty())
                return rw::test::PresetHttpsResponse{302, {}, "text/plain", true, listRedirect};
            if (path == "/prod/preset/list" && listSilent)
                return std::nullopt;
            if (path == "/prod/preset/list" || path == "/moved/list") {
                rw::test::PresetHttpsResponse response{listStatus, listBody};
                response.trickleMs = listTrickleMs;
                return response;
            }
            if (path.startsWith("/files/")) {
                const QByteArray name = path.mid(7);
                if (name == "hang")
                    return std::nullopt;
                if (name == "trickle") {
                    rw::test::PresetHttpsResponse response{200, QByteArray(100, 'x'), "application/zip"};
                    response.trickleMs = 200;
                    return response;
                }
                if (!archives.contains(name))
                    return rw::test::PresetHttpsResponse{404, "missing", "text/plain"};
                return rw::test::PresetHttpsResponse{200, archives.value(name), "application/zip", announceSize};
            }
            return rw::test::PresetHttpsResponse{404, "missing", "text/plain"};
        });
        makeSync(folder.filePath(QStringLiteral("presets")));
    }

    void makeSync(const QString& presetsPath)
    {
        sync = std::make_unique<editor::PresetRemoteSync>(base(), presetsPath, &network);
        sync->setSslConfiguration(server.clientConfiguration());
    }

    QString base() const { return server.origin() + QStringLiteral("prod/preset/"); }
    QString presets() const { return sync->presetsPath(); }

    std::string item(const std::string& id, const std::string& version, const std::string& file) const
    {
        const std::string origin = server.origin().toStdString();
        return R"({"package": ")" + id + R"(", "download": ")" + origin + "files/" + file + R"(", "preview": ")"
               + origin + R"(files/preview.png", "metadata": )"
               + rw::test::presetTestMetadataJson(id, version).toStdString() + "}";
    }

    void setList(const std::vector<std::string>& items)
    {
        std::string text = R"({"items": [)";
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? "," : "") + items[i];
        listBody = QByteArray::fromStdString(text + "]}");
    }

    // Runs a full pass and waits until it and its service step have ended.
    void synchroniseAndWait(int passes = 2)
    {
        QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
        sync->synchronise();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() >= passes && !sync->isBusy(); }))
            << ended.count();
    }

    int waitForCode(QFuture<QString> future)
    {
        EXPECT_TRUE(rw::test::presetTestWaitFor([&] { return future.isFinished(); }));
        try {
            future.waitForFinished();
            future.result();
        } catch (const editor::PresetException& e) {
            return e.code();
        }
        return -1;
    }

    // The application comes first: the access manager needs it.
    bool applicationReady = (rw::test::qtApplication(), true);
    QTemporaryDir folder;
    QNetworkAccessManager network;
    rw::test::PresetHttpsServer server;
    std::unique_ptr<editor::PresetRemoteSync> sync;
    int listStatus = 200;
    QByteArray listBody = R"({"items": []})";
    QMap<QByteArray, QByteArray> archives;
    bool announceSize = true;
    QByteArray listRedirect;
    int listTrickleMs = 0;
    bool listSilent = false;
};

// The local pass: ids from folders, broken archives skipped, one bracket of signals.
TEST_F(PresetSyncFixture, LocalPassListsTheFolder)
{
    sync = std::make_unique<editor::PresetRemoteSync>(QString(), folder.filePath(QStringLiteral("presets")), &network);
    rw::test::writePresetTestArchive(presets() + "/robots/arm-1.kxpreset",
                                     rw::test::presetTestMetadataJson("Arm", "1"));
    rw::test::writePresetTestArchive(presets() + "/gripper.KXPRESET", rw::test::presetTestMetadataJson("Grip", "1"));
    rw::test::writePresetTestArchive(presets() + "/tools/a.b.kxpreset", rw::test::presetTestMetadataJson("AB", "1"));
    rw::test::writePresetTestArchive(presets() + "/.hidden/secret.kxpreset",
                                     rw::test::presetTestMetadataJson("S", "1"));
    rw::test::writePresetTestArchive(presets() + "/nometa.kxpreset", {});
    QFile broken(presets() + "/broken.kxpreset");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a zip");
    broken.close();

    std::vector<std::string> logged;
    std::mutex logMutex;
    tamsor::ScopedLogHandler handler([&](tamsor::severity level, const std::string& text) {
        std::lock_guard lock(logMutex);
        if (level == tamsor::warning)
            logged.push_back(text);
    });
    QSignalSpy starting(sync.get(), &editor::PresetRemoteSync::synchronising);
    QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
    sync->synchronise();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; }));

    std::set<std::string> ids;
    for (const editor::PresetEntry& entry : sync->entries()) {
        ids.insert(entry.package.name);
        EXPECT_EQ(entry.state, editor::Local) << entry.package.name;
        EXPECT_TRUE(entry.package.localPath);
    }
    EXPECT_EQ(ids, (std::set<std::string>{"robots/arm-1", "./gripper", "tools/a.b"}));
    EXPECT_EQ(starting.count(), 1);
    EXPECT_FALSE(sync->isBusy());
    {
        std::lock_guard lock(logMutex);
        const auto mentions = [&](const std::string& part) {
            return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
                return line.find("Could not load preset " + part) == 0;
            });
        };
        EXPECT_TRUE(mentions("broken.kxpreset"));
        EXPECT_TRUE(mentions("nometa.kxpreset"));
    }

    // A second pass finds a changed version: the entry goes through Outdated and ends Local.
    rw::test::writePresetTestArchive(presets() + "/robots/arm-1.kxpreset",
                                     rw::test::presetTestMetadataJson("Arm", "2"));
    QFile::remove(presets() + "/gripper.KXPRESET");
    sync->synchroniseLocal();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 2; }));
    EXPECT_EQ(sync->entries().size(), 2u);
    EXPECT_EQ(sync->entry("robots/arm-1")->state, editor::Local);
}

TEST_F(PresetSyncFixture, FolderThatCannotBeCreatedEndsThePass)
{
    makeSync(folder.filePath(QStringLiteral("missing/parent/presets")));
    QSignalSpy starting(sync.get(), &editor::PresetRemoteSync::synchronising);
    QSignalSpy errors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
    QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
    sync->synchronise();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(starting.count(), 0);
    EXPECT_FALSE(sync->isBusy());
}

// The service pass merges the list into the local entries and skips what it cannot use.
TEST_F(PresetSyncFixture, ServicePassMergesTheList)
{
    rw::test::writePresetTestArchive(presets() + "/robots/arm.kxpreset", rw::test::presetTestMetadataJson("Arm", "1"));
    rw::test::writePresetTestArchive(presets() + "/robots/old.kxpreset", rw::test::presetTestMetadataJson("Old", "1"));
    const std::string origin = server.origin().toStdString();
    setList(
        {item("robots/arm", "1", "arm"), item("robots/old", "2", "old"), item("tools/new", "1", "new"),
         R"({"package": "tools/nodownload", "preview": "x", "metadata": {"name": "a", "author": "b", "version": "1"}})",
         R"(17)"});
    synchroniseAndWait();

    ASSERT_EQ(sync->entries().size(), 3u);
    EXPECT_EQ(sync->entry("robots/arm")->state, editor::Local);
    EXPECT_TRUE(sync->entry("robots/arm")->package.remote);
    EXPECT_EQ(sync->entry("robots/old")->state, editor::Outdated);
    EXPECT_TRUE(sync->entry("robots/old")->package.localPath);
    EXPECT_EQ(sync->entry("robots/old")->package.metadata.version, "1");
    EXPECT_EQ(sync->entries()[2].package.name, "tools/new");
    EXPECT_EQ(sync->entries()[2].state, editor::Remote);

    // An empty list leaves only the local entries, without service parts.
    listBody = R"({"items": []})";
    QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
    sync->synchroniseRemote();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; }));
    ASSERT_EQ(sync->entries().size(), 2u);
    for (const editor::PresetEntry& entry : sync->entries())
        EXPECT_FALSE(entry.package.remote);
}

// A link is followed once the folder and the service's list are both known; a failed list or
// no service at all ends the wait too.
TEST_F(PresetSyncFixture, LocalThenRemoteEndsWhenTheListIsKnown)
{
    rw::test::writePresetTestArchive(presets() + "/robots/arm.kxpreset", rw::test::presetTestMetadataJson("Arm", "1"));
    setList({item("tools/new", "1", "new")});
    struct Case
    {
        const char* what;
        bool service;
        int status;
        bool remoteKnown;
    };
    for (const Case& c : {Case{"a list", true, 200, true}, Case{"a failed list", true, 500, false},
                          Case{"no service", false, 200, false}}) {
        SCOPED_TRACE(c.what);
        if (!c.service)
            sync = std::make_unique<editor::PresetRemoteSync>(QString(), presets(), &network);
        listStatus = c.status;
        bool localKnown = false;
        bool remoteKnown = false;
        QFuture<void> ended = editor::synchroniseLocalThenRemote(*sync).then([&] {
            localKnown = sync->entry("robots/arm").has_value();
            remoteKnown = sync->entry("tools/new").has_value();
        });
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.isFinished(); }));
        EXPECT_FALSE(ended.isCanceled());
        EXPECT_TRUE(localKnown);
        EXPECT_EQ(remoteKnown, c.remoteKnown);
        EXPECT_FALSE(sync->isBusy());
    }
}

// Without a service pass the future ends with the local pass, not with a
// rescan noted meanwhile that starts after it.
TEST_F(PresetSyncFixture, LocalThenRemoteWithoutAServiceEndsBeforeALaterRescan)
{
    rw::test::writePresetTestArchive(presets() + "/a.kxpreset", rw::test::presetTestMetadataJson("A", "1"));
    sync = std::make_unique<editor::PresetRemoteSync>(QString(), presets(), &network);
    QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
    int endedBefore = -1;
    QFuture<void> done = editor::synchroniseLocalThenRemote(*sync).then([&] { endedBefore = ended.count(); });
    ASSERT_TRUE(sync->isBusy());
    QFuture<void> rescan = sync->rescanFolder();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return done.isFinished() && rescan.isFinished(); }));
    EXPECT_EQ(endedBefore, 1);
    EXPECT_EQ(ended.count(), 2);
    EXPECT_FALSE(sync->isBusy());
}

// A change of the folder noted while a pass runs, after the pass has read the
// folder, gets one local pass after it: changes of that time share it, and the
// service pass that a full synchronisation is due to run keeps its turn.
TEST_F(PresetSyncFixture, FolderChangesDuringAPassGetOneMorePassAfterIt)
{
    rw::test::writePresetTestArchive(presets() + "/a.kxpreset", rw::test::presetTestMetadataJson("A", "1"));
    setList({item("tools/new", "1", "new")});
    QStringList passes;
    QObject::connect(sync.get(), &editor::PresetRemoteSync::synchronising, sync.get(),
                     [&] { passes << QString::number(server.paths().size()); });
    QFuture<void> first;
    QFuture<void> second;
    bool noted = false;
    // Merging runs on the GUI thread after the scan: the folder has been read, the pass still runs.
    QObject::connect(sync.get(), &editor::PresetRemoteSync::presetChanged, sync.get(), [&](const std::string& id) {
        if (noted || id != "./a")
            return;
        noted = true;
        ASSERT_TRUE(sync->isBusy());
        rw::test::writePresetTestArchive(presets() + "/b.kxpreset", rw::test::presetTestMetadataJson("B", "1"));
        first = sync->rescanFolder();
        second = sync->rescanFolder();
    });
    sync->synchronise();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return noted && first.isFinished() && !sync->isBusy(); }));
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(first.isCanceled());
    ASSERT_TRUE(sync->entry("./b"));
    EXPECT_EQ(sync->entry("./b")->state, editor::Local);
    // The rescan came after the service pass (one list request before it) and kept its list.
    EXPECT_EQ(passes, (QStringList{"0", "0", "1"}));
    EXPECT_TRUE(sync->entry("tools/new"));

    // Nothing running: the rescan starts at once and is that pass.
    QSignalSpy starting(sync.get(), &editor::PresetRemoteSync::synchronising);
    QFile::remove(presets() + "/b.kxpreset");
    QFuture<void> idle = sync->rescanFolder();
    EXPECT_EQ(starting.count(), 1);
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return idle.isFinished(); }));
    EXPECT_FALSE(sync->entry("./b"));
    EXPECT_EQ(starting.count(), 1);
}

// A preset copied in while a pass runs is listed by the time its id is handed out.
TEST_F(PresetSyncFixture, AnImportDuringAPassYieldsAnIdThatIsListed)
{
    rw::test::writePresetTestArchive(presets() + "/a.kxpreset", rw::test::presetTestMetadataJson("A", "1"));
    QTemporaryDir outside;
    rw::test::writePresetTestArchive(outside.filePath("gripper.kxpreset"),
                                     rw::test::presetTestMetadataJson("Gripper", "1"));
    QFuture<std::string> imported;
    bool started = false;
    QObject::connect(sync.get(), &editor::PresetRemoteSync::presetChanged, sync.get(), [&](const std::string& id) {
        if (started || id != "./a")
            return;
        started = true;
        imported = sync->importFromFilesystem(outside.filePath("gripper.kxpreset"));
    });
    std::optional<editor::PresetEntry> listed;
    sync->synchroniseLocal();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return started; }));
    const QFuture<void> looked = imported.then([&](const std::string& id) { listed = sync->entry(id); });
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return looked.isFinished(); }));
    EXPECT_EQ(imported.result(), "./gripper");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->state, editor::Local);
}

// Failed list requests report an error and still end the pass.
TEST_F(PresetSyncFixture, ListFailuresEndThePass)
{
    struct Case
    {
        int status;
        QByteArray body;
    };
    const Case cases[] = {{500, "oops"},
                          {200, "not json"},
                          {200, "[1]"},
                          {200, R"({"other": 1})"},
                          {200, R"({"items": 3})"},
                          {200, QByteArray(17 * 1024 * 1024, ' ')}};
    for (const Case& listCase : cases) {
        listStatus = listCase.status;
        listBody = listCase.body;
        QSignalSpy errors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
        QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
        sync->synchroniseRemote();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; })) << listCase.body.left(20).data();
        EXPECT_EQ(errors.count(), 1) << listCase.body.left(20).data();
        EXPECT_FALSE(sync->isBusy());
    }
}

// No remote library without a base address; a plain-http base address is refused.
TEST_F(PresetSyncFixture, ServiceAddressRules)
{
    sync = std::make_unique<editor::PresetRemoteSync>(QString(), presets(), &network);
    QSignalSpy errors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
    synchroniseAndWait(1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(server.paths().isEmpty());

    sync = std::make_unique<editor::PresetRemoteSync>(QStringLiteral("http://127.0.0.1/prod/preset/"), presets(),
                                                      &network);
    QSignalSpy plainErrors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
    synchroniseAndWait();
    EXPECT_EQ(plainErrors.count(), 1);
}

// Redirects are followed only to https on the service's host.
TEST_F(PresetSyncFixture, RedirectsStayOnTheService)
{
    setList({item("tools/new", "1", "new")});
    const QByteArray port = QByteArray::number(QUrl(server.origin()).port());
    struct Case
    {
        QByteArray target;
        bool followed;
    };
    for (const Case& redirect :
         {Case{server.origin().toUtf8() + "moved/list", true}, Case{"http://127.0.0.1:" + port + "/moved/list", false},
          Case{"https://localhost:" + port + "/moved/list", false}}) {
        listRedirect = redirect.target;
        QSignalSpy errors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
        QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
        sync->synchroniseRemote();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; })) << redirect.target.data();
        EXPECT_EQ(errors.count(), redirect.followed ? 0 : 1) << redirect.target.data();
        EXPECT_EQ(sync->entries().size(), redirect.followed ? 1u : 0u) << redirect.target.data();
    }
}

// Every unsafe address and id is skipped with the warning line.
TEST_F(PresetSyncFixture, UnsafeItemsAreSkipped)
{
    const std::string origin = server.origin().toStdString();
    const std::string good = origin + "files/x";
    const auto makeItem = [&](const std::string& id, const std::string& download, const std::string& preview) {
        return R"({"package": )" + boost::json::serialize(boost::json::value(id)) + R"(, "download": ")" + download
               + R"(", "preview": ")" + preview + R"(", "metadata": {"name": "n", "author": "a", "version": "1"}})";
    };
    QDir(folder.path()).mkpath(QStringLiteral("outside"));
    QDir(folder.path()).mkpath(QStringLiteral("presets"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("outside")), presets() + "/linked"));
    struct Case
    {
        std::string id, download, preview;
    };
    const Case cases[] = {
        {"../escape", good, good},
        {"a/../../escape", good, good},
        {"/absolute", good, good},
        {"a//b", good, good},
        {"./a", good, good},
        {"a/", good, good},
        {"", good, good},
        {"back\\slash", good, good},
        {"drive:x", good, good},
        {"tab\tname", good, good},
        {"linked/escape", good, good},
        {"ok/plain", "http://127.0.0.1/files/x", good},
        {"ok/credentials",
         "https://user:secret@127.0.0.1:" + QString::number(QUrl(server.origin()).port()).toStdString() + "/x", good},
        {"ok/preview", good, "ftp://127.0.0.1/p.png"},
        {"ok/file", good, "file:///etc/passwd"},
    };
    std::vector<std::string> items;
    for (const Case& unsafe : cases)
        items.push_back(makeItem(unsafe.id, unsafe.download, unsafe.preview));
    items.push_back(makeItem("fine/one", good, good));
    // Downloads and previews may live on any https host (a content server).
    const std::string port = QString::number(QUrl(server.origin()).port()).toStdString();
    items.push_back(
        makeItem("fine/other-host", "https://localhost:" + port + "/x", "https://localhost:" + port + "/p"));
    items.push_back(makeItem("fine/other-port", "https://127.0.0.1:1/x", good));
    setList(items);
    int warnings = 0;
    std::mutex logMutex;
    tamsor::ScopedLogHandler handler([&](tamsor::severity level, const std::string& text) {
        std::lock_guard lock(logMutex);
        if (level == tamsor::warning && text.rfind("Failed to load remote preset with ID=", 0) == 0)
            ++warnings;
    });
    synchroniseAndWait();
    ASSERT_EQ(sync->entries().size(), 3u);
    EXPECT_EQ(sync->entries()[0].package.name, "fine/one");
    EXPECT_EQ(sync->entries()[1].package.name, "fine/other-host");
    EXPECT_EQ(sync->entries()[2].package.name, "fine/other-port");
    std::lock_guard lock(logMutex);
    EXPECT_EQ(warnings, int(std::size(cases)));
    // "./a" names a file of the folder (the form of a local archive's id); only the list refuses it.
    for (const Case& unsafe : cases)
        if (unsafe.id.rfind("ok/", 0) != 0 && unsafe.id != "./a") {
            EXPECT_FALSE(sync->presetFilePath(unsafe.id)) << unsafe.id;
        }
    EXPECT_TRUE(sync->presetFilePath("robots/new-arm"));
    EXPECT_TRUE(sync->presetFilePath("./a"));
}

// Downloads write the archive into sub-folders and report progress from 1.
TEST_F(PresetSyncFixture, DownloadWritesTheArchive)
{
    archives["arm"] = rw::test::presetTestArchiveBytes(rw::test::presetTestMetadataJson("Arm", "1"));
    setList({item("robots/new-arm", "1", "arm")});
    synchroniseAndWait();

    QFuture<QString> future = sync->download("robots/new-arm");
    EXPECT_EQ(future.progressValue(), 1);
    EXPECT_EQ(future.progressText(), QStringLiteral("Connecting to server"));
    EXPECT_EQ(sync->entry("robots/new-arm")->state, editor::Downloading);
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return future.isFinished(); }));
    const QString path = future.result();
    EXPECT_EQ(path, QFileInfo(presets() + "/robots/new-arm.kxpreset").absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), archives["arm"]);
    EXPECT_EQ(sync->entry("robots/new-arm")->state, editor::Local);
    EXPECT_EQ(sync->entry("robots/new-arm")->progress, 100);

    // Already local: answered at once, without a request.
    const qsizetype requests = server.paths().size();
    QFuture<QString> again = sync->download("robots/new-arm");
    EXPECT_TRUE(again.isFinished());
    EXPECT_EQ(again.result(), path);
    EXPECT_EQ(server.paths().size(), requests);
}

TEST_F(PresetSyncFixture, DownloadWithoutSizeKeepsProgressAtOne)
{
    archives["arm"] = rw::test::presetTestArchiveBytes(rw::test::presetTestMetadataJson("Arm", "1"));
    announceSize = false;
    setList({item("arm", "1", "arm")});
    synchroniseAndWait();
    QFuture<QString> future = sync->download("arm");
    QList<int> seen;
    QFutureWatcher<QString> watcher;
    QObject::connect(&watcher, &QFutureWatcher<QString>::progressValueChanged, [&](int value) { seen.append(value); });
    watcher.setFuture(future);
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return future.isFinished(); }));
    EXPECT_TRUE(QFileInfo(future.result()).isFile());
    for (int value : seen)
        EXPECT_EQ(value, 1);
    EXPECT_EQ(sync->entry("arm")->state, editor::Local);
}

// Every failure code of a download, and no file left behind.
TEST_F(PresetSyncFixture, DownloadFailureCodes)
{
    archives["ok"] = rw::test::presetTestArchiveBytes(rw::test::presetTestMetadataJson("Ok", "1"));
    archives["big"] = QByteArray(4096, 'x');
    rw::test::writePresetTestArchive(presets() + "/local.kxpreset", rw::test::presetTestMetadataJson("L", "1"));
    setList(
        {item("blocked/x", "1", "ok"), item("dir", "1", "ok"), item("gone", "1", "missing"), item("big", "1", "big")});
    synchroniseAndWait();
    QFile blocker(presets() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir(presets()).mkpath(QStringLiteral("dir.kxpreset"));

    EXPECT_EQ(waitForCode(sync->download("unknown")), editor::PresetException::PresetNotFound);
    sync->setPackageState("./local", editor::Remote);
    EXPECT_EQ(waitForCode(sync->download("./local")), editor::PresetException::NoRemoteEndpoint);
    EXPECT_EQ(waitForCode(sync->download("blocked/x")), editor::PresetException::MakeDirectoryFailed);
    EXPECT_EQ(waitForCode(sync->download("dir")), editor::PresetException::WriteFailed);
    EXPECT_EQ(waitForCode(sync->download("gone")), editor::PresetException::NetworkError);
    EXPECT_EQ(sync->entry("gone")->state, editor::Remote);
    EXPECT_FALSE(QFile::exists(presets() + "/gone.kxpreset"));
    editor::PresetServiceLimits limits;
    limits.archiveBytes = 1024;
    sync->setLimits(limits);
    EXPECT_EQ(waitForCode(sync->download("big")), editor::PresetException::NetworkError);
    EXPECT_FALSE(QFile::exists(presets() + "/big.kxpreset"));

    // No presets folder at all.
    makeSync(QString());
    setList({item("x", "1", "ok")});
    synchroniseAndWait();
    EXPECT_EQ(waitForCode(sync->download("x")), editor::PresetException::NoLocalPath);
    EXPECT_EQ(editor::PresetException(editor::PresetException::NoLocalPath).message(),
              QStringLiteral("No local preset path is configured. Configure this in 'Preferences'"));
}

TEST_F(PresetSyncFixture, CancelledDownloadLeavesNoFile)
{
    setList({item("slow", "1", "hang")});
    synchroniseAndWait();
    QFuture<QString> future = sync->download("slow");
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return server.paths().contains("/files/hang"); }));
    future.cancel();
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return sync->entry("slow")->state == editor::Remote; }));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_FALSE(QFile::exists(presets() + "/slow.kxpreset"));
}

// A content server on another host serves downloads when its certificate is
// valid; one whose certificate nobody vouches for is refused at the handshake.
TEST_F(PresetSyncFixture, DownloadsComeFromAnyHttpsHostWithAValidCertificate)
{
    archives["arm"] = rw::test::presetTestArchiveBytes(rw::test::presetTestMetadataJson("Arm", "1"));
    rw::test::PresetHttpsServer untrusted([](const QByteArray&) {
        return std::optional<rw::test::PresetHttpsResponse>(
            rw::test::PresetHttpsResponse{200, "bytes", "application/zip"});
    });
    const std::string port = QString::number(QUrl(server.origin()).port()).toStdString();
    const std::string metadata = rw::test::presetTestMetadataJson("Arm", "1").toStdString();
    const auto onHost = [&](const std::string& id, const std::string& origin) {
        return R"({"package": ")" + id + R"(", "download": ")" + origin + R"(files/arm", "preview": ")" + origin
               + R"(files/preview.png", "metadata": )" + metadata + "}";
    };
    setList({onHost("content/arm", "https://localhost:" + port + "/"),
             onHost("content/untrusted", untrusted.origin().toStdString())});
    synchroniseAndWait();
    ASSERT_TRUE(sync->entry("content/arm"));
    ASSERT_TRUE(sync->entry("content/untrusted"));

    QFuture<QString> arm = sync->download("content/arm");
    ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return arm.isFinished(); }));
    QFile file(arm.result());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), archives["arm"]);

    QFuture<QString> refused = sync->download("content/untrusted");
    EXPECT_EQ(waitForCode(refused), editor::PresetException::NetworkError);
    // The reason is the certificate, and it says so.
    try {
        refused.result();
    } catch (const editor::PresetException& e) {
        EXPECT_TRUE(e.detail().startsWith(QStringLiteral("the certificate of 127.0.0.1 was refused ("))
                    && e.detail().contains(QStringLiteral("self-signed")))
            << e.detail().toStdString();
    }
    EXPECT_FALSE(QFile::exists(presets() + "/content/untrusted.kxpreset"));
    EXPECT_TRUE(untrusted.paths().isEmpty()) << "no request went past the handshake";
}

// Every request ends: a service that sends one byte now and then meets the
// deadline, one that says nothing meets the silence limit. The pass ends with
// the reason, and the next pass can start.
TEST_F(PresetSyncFixture, AServiceThatTricklesOrSaysNothingEndsThePassWithTheReason)
{
    editor::PresetServiceLimits limits;
    limits.transferTimeoutMs = 1000;
    limits.deadlineMs = 1500;
    sync->setLimits(limits);
    listBody = R"({"items": [], "padding": "................................"})";
    struct Case
    {
        const char* what;
        int trickleMs;
        bool silent;
        QString reason;
    };
    for (const Case& c : {Case{"a trickle", 200, false, QStringLiteral("timed out after 1.5 s")},
                          Case{"silence", 0, true, QStringLiteral("timed out after 1 s without data")}}) {
        SCOPED_TRACE(c.what);
        listTrickleMs = c.trickleMs;
        listSilent = c.silent;
        QSignalSpy errors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
        QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
        QElapsedTimer clock;
        clock.start();
        sync->synchroniseRemote();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; }));
        EXPECT_LT(clock.elapsed(), 8000);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(),
                  QStringLiteral("The preset list could not be fetched: %1").arg(c.reason));
        EXPECT_FALSE(sync->isBusy());
        QSignalSpy next(sync.get(), &editor::PresetRemoteSync::synchronising);
        listTrickleMs = 0;
        listSilent = false;
        sync->synchroniseRemote();
        EXPECT_EQ(next.count(), 1) << "another pass starts";
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return !sync->isBusy(); }));
    }
}

// What a failed request says is what happened, never "Operation canceled".
TEST_F(PresetSyncFixture, ServiceFailuresSayWhatHappened)
{
    editor::PresetServiceLimits limits;
    limits.listBytes = 1024;
    limits.archiveBytes = 1024;
    limits.deadlineMs = 1500;
    sync->setLimits(limits);
    struct Case
    {
        QByteArray body;
        QString error;
    };
    const Case cases[] = {
        {QByteArray(4096, ' '), QStringLiteral("The preset list could not be fetched: reply larger than 1 kB")},
        {"{\n  \"items\": [\n    1,,\n  ]\n}",
         QStringLiteral("The preset list is not valid JSON at line 3: syntax error")},
        {"{\"items\": [", QStringLiteral("The preset list is not valid JSON at line 1: incomplete JSON")},
        {"[1]", QStringLiteral("The preset list is not a JSON object")},
    };
    for (const Case& c : cases) {
        listBody = c.body;
        QSignalSpy errors(sync.get(), &editor::PresetRemoteSync::errorOcurred);
        QSignalSpy ended(sync.get(), &editor::PresetRemoteSync::synchronised);
        sync->synchroniseRemote();
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return ended.count() == 1; })) << c.body.left(20).data();
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toString(), c.error);
    }

    // Downloads carry the same words in their failure.
    archives["big"] = QByteArray(4096, 'x');
    setList({item("big", "1", "big"), item("slow", "1", "trickle")});
    synchroniseAndWait();
    for (const auto& [id, reason] :
         {std::pair<std::string, QString>{"big", QStringLiteral("reply larger than 1 kB")},
          std::pair<std::string, QString>{"slow", QStringLiteral("timed out after 1.5 s")}}) {
        QFuture<QString> download = sync->download(id);
        ASSERT_TRUE(rw::test::presetTestWaitFor([&] { return download.isFinished(); }, 8000));
        try {
            download.waitForFinished();
            ADD_FAILURE() << id << " downloaded";
        } catch (const editor::PresetException& e) {
            EXPECT_EQ(e.code(), editor::PresetException::NetworkError);
            EXPECT_EQ(e.detail(), reason) << id;
        }
    }
}

} // namespace
