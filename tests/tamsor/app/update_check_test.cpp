/*
 * Runs the update check end to end against a local HTTP server: the request that goes out, the
 * record a reply turns into, and what the window and the dialog do with that record. The default
 * endpoint is static and the settings belong to the application object, so the fixture sets both
 * up afresh around each test. A test installs its responder first, then starts a check through the
 * checker or a window. With a window, the action being enabled again marks the end of the check.
 */
#include "tamsor/app/app_test_support.h"

#include "app/kestrune_main_window.h"
#include "app/update_checker.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using rw::test::HttpResponse;
using rw::test::HttpTestServer;
using rw::test::testApplication;
using tamsor::UpdateChecker;
using tamsor::UpdateDialog;
using tamsor::UpdateInformation;

// Answers maybeSave without asking, so this override opens no message box that could be mistaken
// for one from the update code.
class TestWindow : public KestruneMainWindow
{
protected:
    bool maybeSave() override { return true; }
};

// The strings go into the JSON unescaped, so neither argument may contain a quote or a backslash.
// The release notes are fixed because repliesBecomeRecords compares them literally.
QByteArray offer(const char* version, const char* url = "https://example.com/download")
{
    return QByteArray(R"({"data": {"version": ")") + version + R"(", "url": ")" + url
           + R"(", "releaseNotes": "<p>New</p>"}})";
}

// Waits until `done` holds or two seconds passed, running the event loop.
template <typename Predicate>
bool waitForCheck(Predicate done, int timeoutMs = 3000)
{
    QDeadlineTimer deadline(timeoutMs);
    // Without WaitForMoreEvents, processEvents returns as soon as nothing is pending, so this
    // polls and also notices a change that posts no event to this thread.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition that came true in the last pass counts even when the
    // deadline has expired.
    return done();
}

QList<UpdateDialog*> openUpdateDialogs()
{
    QList<UpdateDialog*> dialogs;
    // A closed dialog can stay among the top-level widgets until it is deleted, hence the test for
    // visibility.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<UpdateDialog*>(widget); dialog && dialog->isVisible())
            dialogs << dialog;
    return dialogs;
}

void closeUpdateDialogs()
{
    for (UpdateDialog* dialog : openUpdateDialogs())
        dialog->close();
    // A dialog deleted through deleteLater goes only when its DeferredDelete event is delivered.
    // Sending those events here keeps it from living on into the next round or test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class UpdateCheck : public testing::Test
{
protected:
    void SetUp() override
    {
        UpdateChecker::setDefaultEndpoint(server.baseUrl() + "/api/update");
        // Skipped version, time of the last check and prompt flags are spread over the two stores.
        // Both are emptied, or one test's choices would decide what the next one sees.
        testApplication().settings()->clear();
        testApplication().organizationSettings()->clear();
    }
    void TearDown() override
    {
        closeUpdateDialogs();
        // The server goes with the fixture, so the static endpoint must not keep its address.
        UpdateChecker::setDefaultEndpoint(QString());
    }

    // Runs one check on a checker of its own and returns the record carried by the finished
    // signal. The wait ends after five seconds, so a test about a time limit has to pass a much
    // shorter one.
    UpdateInformation check(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000),
                            std::chrono::milliseconds deadline = std::chrono::milliseconds(120000))
    {
        UpdateChecker checker;
        checker.transferTimeout = timeout;
        checker.deadline = deadline;
        QSignalSpy finished(&checker, &UpdateChecker::finished);
        checker.checkForUpdate();
        EXPECT_TRUE(finished.wait(5000));
        // QList::value gives a default for a missing index, so a signal that never came yields a
        // default record after the failed expectation, not an access out of range.
        return finished.value(0).value(0).value<UpdateInformation>();
    }

    HttpTestServer server;
};

TEST_F(UpdateCheck, requestNamesProductChannelVersionAndPlatform)
{
    server.setResponder([](const auto&) { return HttpResponse{204, {}, {}}; });
    check();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The checker appends product, channel, version and platform to the endpoint. A new version
    // number has to be carried into this path, the one in windowEndpointReplacesTheDefault and the
    // dialog's blurb.
    EXPECT_EQ(server.requests()[0].path, "/api/update/rigwright/stable/0.4.7/linux-x64");
}

TEST_F(UpdateCheck, repliesBecomeRecords)
{
    struct Case
    {
        const char* what;
        HttpResponse response;
        bool available;
        bool failed;
        QVersionNumber version;
        QString suffix;
    };
    // The status counts before the body: 204 means no update even with an offer attached, and 404
    // fails despite a valid one. With 200, any JSON object is an offer, even an empty one, while
    // an array or other text is a failure. A version is split where its number ends, so "next" is
    // all suffix and leaves a null number.
    const Case cases[] = {
        {"204 with a body", {204, offer("9.9.9"), "application/json"}, false, false, {}, {}},
        {"an empty object", {200, "{}"}, true, false, {}, {}},
        {"an offer with a suffix", {200, offer("0.5.0-beta")}, true, false, QVersionNumber(0, 5, 0), "-beta"},
        {"a version without digits", {200, offer("next")}, true, false, {}, "next"},
        {"an array", {200, "[1, 2]"}, false, true, {}, {}},
        {"not JSON", {200, "<html>"}, false, true, {}, {}},
        {"404", {404, offer("0.5.0")}, false, true, {}, {}},
        {"500", {500, "{}"}, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        server.setResponder([&](const auto&) { return c.response; });
        const UpdateInformation information = check();
        EXPECT_EQ(information.updateAvailable, c.available) << c.what;
        EXPECT_EQ(information.failed, c.failed) << c.what;
        EXPECT_EQ(information.version, c.version) << c.what;
        EXPECT_EQ(information.versionSuffix, c.suffix) << c.what;
    }
    server.setResponder([](const auto&) { return HttpResponse{200, offer("0.5.0")}; });
    const UpdateInformation information = check();
    EXPECT_EQ(information.url, "https://example.com/download");
    EXPECT_EQ(information.releaseNotes, "<p>New</p>");
}

TEST_F(UpdateCheck, aReplyThatNeverComesFailsAfterTheTransferTimeOut)
{
    server.setResponder([](const auto&) { return std::nullopt; });
    // The deadline stays at two minutes, so only the transfer timeout can end this check within
    // the five seconds check() waits.
    const UpdateInformation information = check(std::chrono::milliseconds(300));
    EXPECT_TRUE(information.failed);
    // check() overwrites both limits, so the built-in default is read from an untouched checker.
    EXPECT_EQ(UpdateChecker().transferTimeout, std::chrono::milliseconds(30000));
}

// However steadily a server keeps the request going, the check ends.
TEST_F(UpdateCheck, aReplyStillRunningAtTheDeadlineFails)
{
    server.setResponder([](const auto&) { return std::nullopt; });
    // The limits are swapped round: with ten minutes for the transfer, only the deadline can end
    // the check in time.
    const UpdateInformation information = check(std::chrono::minutes(10), std::chrono::milliseconds(300));
    EXPECT_TRUE(information.failed);
    EXPECT_EQ(UpdateChecker().deadline, std::chrono::milliseconds(120000));
}

TEST_F(UpdateCheck, offerIsShownUnlessItsVersionWasSkipped)
{
    testApplication().setSkippedUpdateVersion(QVersionNumber(0, 5, 0));
    // With 0.5.0 skipped, an equal or lower number stays hidden, so 0.4.9 is not shown although it
    // is newer than the running 0.4.7. A suffix makes 0.5.0-beta differ from the plain number, and
    // it is shown.
    const std::pair<const char*, bool> cases[] = {
        {"0.5.0", false}, {"0.5.1", true}, {"0.5.0-beta", true}, {"0.4.9", false}};
    for (const auto& [version, shown] : cases) {
        for (const bool silent : {false, true}) {
            // The init-capture copies the pointer, as C++17 does not let a lambda capture a
            // structured binding by name.
            server.setResponder([version = version](const auto&) { return HttpResponse{200, offer(version)}; });
            TestWindow window;
            const auto box = rw::test::answerNextMessageBox(0, 500);
            window.checkForUpdates(silent);
            // The condition is tested before any event is processed, so it marks the end of the
            // check only if the action is already disabled when checkForUpdates returns.
            ASSERT_TRUE(waitForCheck([&] { return window.checkForUpdatesAction()->isEnabled(); })) << version;
            EXPECT_EQ(openUpdateDialogs().size(), shown ? 1 : 0) << version << (silent ? " silent" : " manual");
            EXPECT_FALSE(box->has_value()) << "an offer never shows a message box";
            closeUpdateDialogs();
        }
    }
}

TEST_F(UpdateCheck, manualChecksSayWhatHappenedAndAutomaticOnesStaySilent)
{
    struct Case
    {
        HttpResponse response;
        bool silent;
        QString message; // empty: no box
    };
    const Case cases[] = {
        {{204, {}}, false, "There are currently no updates available"},
        {{500, {}}, false, "The update check failed due to an error"},
        {{204, {}}, true, {}},
        {{500, {}}, true, {}},
    };
    for (const Case& c : cases) {
        server.setResponder([&](const auto&) { return c.response; });
        TestWindow window;
        const auto box = rw::test::answerNextMessageBox(QMessageBox::Ok, 2000);
        window.checkForUpdates(c.silent);
        ASSERT_TRUE(waitForCheck([&] { return window.checkForUpdatesAction()->isEnabled(); }));
        if (c.message.isEmpty()) {
            // Leaves a late box time to appear before its absence is taken as the result.
            QTest::qWait(100);
            EXPECT_FALSE(box->has_value());
        } else {
            ASSERT_TRUE(waitForCheck([&] { return box->has_value(); }));
            EXPECT_EQ((*box)->title, "Update Check");
            EXPECT_EQ((*box)->text, c.message);
        }
    }
}

TEST_F(UpdateCheck, actionIsDisabledWhileACheckRuns)
{
    server.setResponder([](const auto&) { return std::nullopt; });
    TestWindow window;
    QAction* action = window.checkForUpdatesAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Check for Updates");
    action->trigger();
    // The request has arrived and the responder gives no answer, so the check is certainly still
    // running for the expectations below.
    ASSERT_TRUE(waitForCheck([&] { return server.requests().size() == 1; }));
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->text(), "Checking for Updates...");
    // A second check during the first must be ignored; the wait after it gives a wrongly sent
    // request time to arrive.
    window.checkForUpdates(false);
    QTest::qWait(200);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateCheck, automaticCheckIsDueAfterAnHourAndAFailureStoresNoTime)
{
    KestruneApplication& app = testApplication();
    // Returns how many requests one automatic check added. The settings are cleared each time, so
    // a time stored by the previous call cannot hold this one back; nullopt leaves the time unset.
    const auto automaticRequests = [&](std::optional<int> minutesAgo, bool enabled) {
        app.settings()->clear();
        app.setCheckForUpdates(enabled);
        if (minutesAgo)
            app.settings()->setValue("lastUpdateCheck", QDateTime::currentDateTime().addSecs(-60 * *minutesAgo));
        const qsizetype before = server.requests().size();
        TestWindow window;
        window.automaticUpdateCheck();
        waitForCheck([&] { return window.checkForUpdatesAction()->isEnabled(); });
        return server.requests().size() - before;
    };
    server.setResponder([](const auto&) { return HttpResponse{204, {}}; });
    // 59 minutes is 3540 seconds and 61 is 3660, a minute either side of the hour, so the run time
    // of the test does not tip the result.
    EXPECT_EQ(automaticRequests(59, true), 0);
    EXPECT_EQ(automaticRequests(61, true), 1);
    EXPECT_EQ(automaticRequests(std::nullopt, true), 1);
    EXPECT_EQ(automaticRequests(std::nullopt, false), 0);

    // A failed check leaves the last check unset, so every start checks again.
    server.setResponder([](const auto&) { return HttpResponse{500, {}}; });
    EXPECT_EQ(automaticRequests(std::nullopt, true), 1);
    EXPECT_FALSE(app.lastUpdateCheck().isValid());
    TestWindow again;
    again.automaticUpdateCheck();
    waitForCheck([&] { return again.checkForUpdatesAction()->isEnabled(); });
    // One request each for 61 minutes, for the unset time, for the failed check and for this
    // window make four.
    EXPECT_EQ(server.requests().size(), 4);
    EXPECT_FALSE(app.lastUpdateCheck().isValid());
}

TEST_F(UpdateCheck, firstRunPromptIsShownOnceAndNoStaysNo)
{
    KestruneApplication& app = testApplication();
    const auto run = [&](int answer) {
        TestWindow window;
        const auto box = rw::test::answerNextMessageBox(answer, 500);
        window.promptForAutomaticUpdates();
        QTest::qWait(50);
        return box->has_value() ? std::optional((*box)->text) : std::nullopt;
    };
    // SetUp emptied the stores, so this counts as the first run. The Yes waiting here is never
    // used, and the next call does prompt.
    EXPECT_EQ(run(QMessageBox::Yes), std::nullopt) << "the very first run never prompts";
    EXPECT_EQ(run(QMessageBox::No), "Check for updates automatically?");
    EXPECT_FALSE(app.checkForUpdates());
    EXPECT_EQ(run(QMessageBox::Yes), std::nullopt) << "never again after No";
    EXPECT_FALSE(app.checkForUpdates());

    app.organizationSettings()->setValue("MainWindow/promptedForAutomaticUpdates", false);
    EXPECT_TRUE(run(QMessageBox::Yes).has_value());
    EXPECT_TRUE(app.checkForUpdates());
}

TEST_F(UpdateCheck, dialogSkipsStoresTheNumberAndDownloadOpensOnlyHttps)
{
    rw::test::UrlRecorder recorder;
    // All three schemes are caught, so an address wrongly let through is recorded and not opened
    // on the machine.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    const std::pair<const char*, bool> addresses[] = {
        {"https://example.com/rigwright-0.5.0", true},
        {"http://example.com/rigwright-0.5.0", false},
        {"file:///usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& [address, opens] : addresses) {
        UpdateInformation information;
        information.updateAvailable = true;
        std::tie(information.version, information.versionSuffix) = tamsor::splitVersion("0.5.0-beta");
        information.url = address;
        UpdateDialog dialog(information);
        EXPECT_EQ(dialog.findChild<QLabel*>("blurb")->text(),
                  "Rigwright 0.5.0-beta is now available (you are running 0.4.7)");
        recorder.urls.clear();
        dialog.show();
        dialog.findChild<QPushButton*>("download")->click();
        EXPECT_EQ(recorder.urls.size(), opens ? 1 : 0) << address;
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open after Download";
        dialog.findChild<QPushButton*>("skip")->click();
        EXPECT_FALSE(dialog.isVisible());
        // Only the number is stored; the suffix "-beta" is dropped.
        EXPECT_EQ(testApplication().skippedUpdateVersion(), QVersionNumber(0, 5, 0));
    }
    // Handlers hold for the whole application and name the local recorder, so they are removed
    // before it goes.
    for (const char* scheme : {"https", "http", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(UpdateCheck, withoutAConfiguredServiceThereIsNoActionAndNoRequest)
{
    UpdateChecker::setDefaultEndpoint(QString());
    // Everything else that leads to a prompt or a check is switched on, which leaves the empty
    // endpoint as the only reason for nothing to happen.
    testApplication().setCheckForUpdates(true);
    testApplication().organizationSettings()->setValue("MainWindow/hasRun", true);
    TestWindow window;
    EXPECT_EQ(window.checkForUpdatesAction(), nullptr);
    const auto box = rw::test::answerNextMessageBox(QMessageBox::Yes, 300);
    window.promptForAutomaticUpdates();
    window.checkForUpdates(false);
    window.automaticUpdateCheck();
    QTest::qWait(400);
    EXPECT_FALSE(box->has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdateCheck, windowEndpointReplacesTheDefault)
{
    HttpTestServer other([](const auto&) { return HttpResponse{204, {}}; });
    TestWindow window;
    window.updateEndpoint = other.baseUrl() + "/elsewhere";
    window.checkForUpdates(true);
    ASSERT_TRUE(waitForCheck([&] { return window.checkForUpdatesAction()->isEnabled(); }));
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(other.requests().size(), 1);
    // The window's endpoint is a prefix like the default one: the same four parts are appended to
    // it.
    EXPECT_EQ(other.requests()[0].path, "/elsewhere/rigwright/stable/0.4.7/linux-x64");
}

} // namespace
