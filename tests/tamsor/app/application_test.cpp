/*
 * Checks the running application object as a whole: thread pool size, settings stores, icon theme,
 * style icons, window closing and the single-instance server. The tests work on one shared
 * application from testApplication(), so what a test stores or sets would be seen by the next; the
 * settings tests clear their stores and the palette test puts the old palette back. The
 * single-instance tests play both sides in one process, with the client socket and the primary's
 * server served by the same event loop. They therefore write first and then process events until a
 * reply, a hang-up or a deadline.
 */
#include "tamsor/app/app_test_support.h"

#include "app/kestrune_main_window.h"
#include "icons/icons.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIcon>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QThreadPool>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using rw::test::testApplication;

// Replaces the question about unsaved work by a flag, so that a test decides the answer to a close
// request without a dialog opening.
class CloseGuardedWindow : public KestruneMainWindow
{
public:
    bool allowClose = true;

protected:
    bool maybeSave() override { return allowClose; }
};

TEST(KestruneApplication, poolMaximumIsThreeQuartersRoundedHalfAway)
{
    // Three quarters of 2 is 1.5 and of 6 is 4.5; they must become 2 and 5. The 6 is the telling
    // case, since rounding halves to the even number would give 4. One ideal thread gives 0.75 and
    // so 1: truncation would leave a pool without threads.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 5}, {8, 6}, {16, 12}};
    for (const auto& [ideal, maximum] : cases)
        EXPECT_EQ(KestruneApplication::threadPoolMaximum(ideal), maximum) << ideal << " ideal threads";
    // The ideal count differs between machines, so the live pool is compared with the function
    // just checked and not with a fixed number.
    EXPECT_EQ(testApplication().threadPool()->maxThreadCount(),
              KestruneApplication::threadPoolMaximum(QThread::idealThreadCount()));
    EXPECT_EQ(testApplication().threadPool()->threadPriority(), QThread::IdlePriority);
}

TEST(KestruneApplication, identityAndUpdateSettingsDefaults)
{
    KestruneApplication& app = testApplication();
    EXPECT_EQ(KestruneApplication::instance(), &app);
    EXPECT_EQ(QCoreApplication::organizationName(), "Kestrune");
    EXPECT_EQ(QCoreApplication::applicationName(), "Rigwright");
    EXPECT_EQ(app.updateChannel(), "stable");
    // Earlier tests may have stored values; the defaults show only when the store is empty.
    app.settings()->clear();
    EXPECT_FALSE(app.checkForUpdates());
    EXPECT_FALSE(app.lastUpdateCheck().isValid());
    EXPECT_TRUE(app.skippedUpdateVersion().isNull());

    app.setSkippedUpdateVersion(QVersionNumber(0, 5, 0));
    EXPECT_EQ(app.skippedUpdateVersion(), QVersionNumber(0, 5, 0));
    // Written by something else: the leading numbers count, anything else is nothing skipped.
    app.settings()->setValue("skippedUpdateVersion", "0.5.0-beta");
    EXPECT_EQ(app.skippedUpdateVersion(), QVersionNumber(0, 5, 0));
    app.settings()->setValue("skippedUpdateVersion", "beta");
    EXPECT_TRUE(app.skippedUpdateVersion().isNull());

    // Taken before the call, so that the stored time can be bracketed from both sides.
    const QDateTime before = QDateTime::currentDateTime();
    app.setLastUpdateCheck();
    // The second of slack allows for a time stored without its milliseconds: 12:00:00.700 kept as
    // 12:00:00 lies before the start, but not before 11:59:59.700.
    EXPECT_GE(app.lastUpdateCheck(), before.addMSecs(-1000));
    EXPECT_LE(app.lastUpdateCheck(), QDateTime::currentDateTime());
    app.settings()->clear();
}

TEST(KestruneApplication, productsShareOnlyTheOrganisationWideKeys)
{
    KestruneApplication& app = testApplication();
    app.setCheckForUpdates(true);
    app.setSkippedUpdateVersion(QVersionNumber(1, 2, 3));
    app.organizationSettings()->setValue("MainWindow/hasRun", true);
    // Writes both stores out before the QSettings objects below look at them afresh.
    app.settings()->sync();
    app.organizationSettings()->sync();

    // A product's QSettings falls back to the organisation-wide store for keys it lacks. The two
    // checks on this object would therefore also fail if a product key had been written to the
    // shared store by mistake.
    const QSettings otherProduct(QSettings::NativeFormat, QSettings::UserScope, "Kestrune", "Tamsor");
    const QSettings sharedView(QSettings::NativeFormat, QSettings::UserScope, "Kestrune", QString());
    EXPECT_FALSE(otherProduct.contains("checkForUpdates"));
    EXPECT_FALSE(otherProduct.contains("skippedUpdateVersion"));
    EXPECT_TRUE(sharedView.value("MainWindow/hasRun").toBool());
    EXPECT_FALSE(sharedView.contains("checkForUpdates"));
    EXPECT_NE(app.settings()->fileName(), app.organizationSettings()->fileName());
    app.settings()->clear();
    app.organizationSettings()->clear();
}

// Copies the current palette and changes the window colour alone, so that a theme switch in the
// test can be put down to the background.
QPalette paletteWithWindow(const QColor& colour)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, colour);
    return palette;
}

TEST(KestruneApplication, iconThemeFollowsTheColourScheme)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette original = QApplication::palette();
    // The offscreen platform states no preference: light.
    EXPECT_EQ(QIcon::themeName(), "kestrune-light");

    CloseGuardedWindow window;
    // The spy has to be in place before the first palette change, or the first signal would go
    // uncounted.
    QSignalSpy themeChanged(&window, &KestruneMainWindow::themeChanged);
    // The theme name is compared before any events are processed: the icon theme must switch
    // within setPalette itself, while windows hear of it later through the event loop.
    QApplication::setPalette(paletteWithWindow(QColor(30, 30, 30)));
    EXPECT_EQ(QIcon::themeName(), "kestrune-dark");
    // Queued: nothing yet, then once.
    EXPECT_EQ(themeChanged.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(themeChanged.count(), 1);

    // A different palette on the same side of the light and dark divide. The signal goes with a
    // change of theme, not with each change of palette.
    QApplication::setPalette(paletteWithWindow(QColor(20, 20, 20)));
    QCoreApplication::processEvents();
    EXPECT_EQ(themeChanged.count(), 1) << "still dark: no change";

    QApplication::setPalette(paletteWithWindow(QColor(240, 240, 240)));
    QCoreApplication::processEvents();
    EXPECT_EQ(QIcon::themeName(), "kestrune-light");
    // One signal for going dark and one for coming back; the step from 30 to 20 added none.
    EXPECT_EQ(themeChanged.count(), 2);
    QApplication::setPalette(original);
}

// The buttons of dialogs and message boxes, and the icons of message boxes, show the Breeze
// drawings of the icon catalogue, as every other icon does. Before, Fusion drew its own.
TEST(KestruneApplication, dialogButtonsAndMessageIconsComeFromTheCatalogue)
{
    // Called for its effect alone: QApplication::style() below needs the application to be in
    // place.
    testApplication();
    using tamsor::Icon;
    using tamsor::iconName;
    QStyle* style = QApplication::style();
    auto* proxy = qobject_cast<QProxyStyle*>(style);
    // The assertion guards the next line, which goes through the pointer. The style is a proxy
    // that supplies icons of its own and leaves the rest to the Fusion style beneath it.
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name(), QStringLiteral("fusion"));
    const std::pair<QStyle::StandardPixmap, Icon> cases[] = {
        {QStyle::SP_DialogOkButton, Icon::Tick},
        {QStyle::SP_DialogYesButton, Icon::Tick},
        {QStyle::SP_DialogCancelButton, Icon::Blocked},
        {QStyle::SP_DialogNoButton, Icon::Blocked},
        {QStyle::SP_DialogSaveButton, Icon::FloppyDisk},
        {QStyle::SP_DialogCloseButton, Icon::Cross},
        {QStyle::SP_DialogDiscardButton, Icon::Remove},
        {QStyle::SP_DialogHelpButton, Icon::Help},
        {QStyle::SP_MessageBoxWarning, Icon::Warning},
        {QStyle::SP_MessageBoxCritical, Icon::Error},
        {QStyle::SP_MessageBoxInformation, Icon::Information},
    };
    for (const auto& [which, catalogued] : cases) {
        // The name tells which catalogue entry was picked; the 16 by 16 pixmap shows that the
        // current theme can really draw it.
        const QIcon shown = style->standardIcon(which);
        EXPECT_EQ(shown.name(), iconName(catalogued)) << which;
        EXPECT_FALSE(shown.pixmap(16, 16).isNull()) << which;
    }
    // The constructor already creates the buttons, so their icons can be read without showing the
    // box.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Recover"), QStringLiteral("Recover?"),
                    QMessageBox::Yes | QMessageBox::No);
    // Where the platform puts icons on dialog buttons at all (the offscreen one does not).
    if (style->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons)) {
        EXPECT_EQ(box.button(QMessageBox::Yes)->icon().name(), iconName(Icon::Tick));
        EXPECT_EQ(box.button(QMessageBox::No)->icon().name(), iconName(Icon::Blocked));
    }
}

TEST(KestruneMainWindow, closeIsRefusedWhenTheWindowMayNotClose)
{
    CloseGuardedWindow window;
    window.show();
    window.allowClose = false;
    // close() returns false when the window ignores the close event, and the window must then
    // still be on screen.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    window.allowClose = true;
    EXPECT_TRUE(window.close());
    // Closing hides the window, but the object lives until the end of the test. It must still be
    // listed, and once: the list goes by lifetime, not by visibility.
    EXPECT_EQ(KestruneApplication::mainWindows().count(&window), 1);
}

// The single-instance server of the primary (this test program is one).
class SingleInstance : public testing::Test
{
protected:
    // Sends raw bytes and reports whether the primary acknowledged and what it received.
    std::pair<bool, QList<QByteArray>> sendRaw(const QByteArray& bytes)
    {
        QList<QByteArray> received;
        // The handler writes to a local list by reference, so it has to be disconnected before
        // this method returns.
        const auto connection = QObject::connect(&testApplication(), &SingleApplication::receivedMessage,
                                                 [&](quint32, const QByteArray& message) { received << message; });
        QLocalSocket socket;
        socket.connectToServer(testApplication().serverPath());
        EXPECT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.flush();
        bool acknowledged = false;
        bool closed = false;
        // Attaching these handlers after the write loses nothing: the primary runs in this program
        // and cannot answer before the loop below processes events.
        QObject::connect(&socket, &QLocalSocket::readyRead, [&] { acknowledged = !socket.readAll().isEmpty(); });
        QObject::connect(&socket, &QLocalSocket::disconnected, [&] { closed = true; });
        // A primary that keeps the connection open makes the check on closed fail after 3 s
        // instead of hanging the test.
        QDeadlineTimer deadline(3000);
        while (!closed && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The message is heard from the event loop, once the connection is done with.
        QDeadlineTimer settle(200);
        // Runs for its full 200 ms even if a message has arrived, because the refused frames need
        // time in which a wrongly delivered message would show up.
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QObject::disconnect(connection);
        EXPECT_TRUE(closed) << "the primary closes every connection after one frame";
        return {acknowledged, received};
    }

    // Builds a frame of a four-byte big-endian length and the payload: frame("a", 1) gives the
    // bytes 00 00 00 01 61. The length is passed apart from the payload so that a test can
    // announce more than it sends.
    static QByteArray frame(const QByteArray& payload, quint32 length)
    {
        uchar header[4];
        qToBigEndian(length, header);
        return QByteArray(reinterpret_cast<const char*>(header), 4) + payload;
    }
};

TEST_F(SingleInstance, acceptsOneUtf8FrameAndDropsEverythingElse)
{
    // If another process were the primary, the frames would go to it and nothing could be heard
    // here.
    ASSERT_TRUE(testApplication().isPrimary());
    // The path has 28 characters but 29 bytes, as one letter takes two bytes in UTF-8. The length
    // in the header counts bytes.
    const QByteArray path = "/home/user/cells/b\xc3\xa4r.kxmodel";
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool delivered;
    };
    // Each bad frame is wrong in one respect. 65537 is one byte over the limit, and with 16 bytes
    // sent the refusal cannot wait for the rest. The bytes ff and fe occur nowhere in UTF-8, while
    // the length 4 is right. The last frame is whole but followed by five more bytes.
    const Case cases[] = {
        {"a whole frame", frame(path, path.size()), true},
        {"more than 64 KiB announced", frame(QByteArray(16, 'a'), 64 * 1024 + 1), false},
        {"broken UTF-8", frame("\xff\xfe/x", 4), false},
        {"bytes after the frame", frame("a", 1) + "extra", false},
    };
    for (const Case& c : cases) {
        const auto [acknowledged, received] = sendRaw(c.bytes);
        EXPECT_EQ(acknowledged, c.delivered) << c.what;
        // The receiver gets the payload without the header, hence the cut of four bytes.
        EXPECT_EQ(received, c.delivered ? QList<QByteArray>{c.bytes.mid(4)} : QList<QByteArray>{}) << c.what;
    }
}

// A receiver that opens a dialog (a nested event loop) while the other instance hangs up: its
// connection goes away during the dialog and must not be touched afterwards.
TEST_F(SingleInstance, aReceiverMayRunADialogWhileTheSenderHangsUp)
{
    int heard = 0;
    const auto connection =
        QObject::connect(&testApplication(), &SingleApplication::receivedMessage, [&](quint32, const QByteArray&) {
            // For 300 ms the nested loop handles the events of both sides, including the sender's
            // hang-up. The count goes up only after it has ended, so a count of 1 means the
            // receiver came through the dialog.
            QEventLoop dialog;
            QTimer::singleShot(300, &dialog, &QEventLoop::quit);
            dialog.exec();
            ++heard;
        });
    // On the heap because the socket disposes of itself in its own handler.
    auto* sender = new QLocalSocket;
    sender->connectToServer(testApplication().serverPath());
    ASSERT_TRUE(sender->waitForConnected(1000));
    // Like a second start: hang up and go as soon as the primary acknowledged.
    QObject::connect(sender, &QLocalSocket::readyRead, [sender] {
        // abort() drops the connection at once. Deletion is deferred because the socket is still
        // emitting readyRead at this point.
        sender->abort();
        sender->deleteLater();
    });
    sender->write(frame("/cells/a.kxmodel", 16));
    sender->flush();
    QDeadlineTimer deadline(5000);
    while (heard == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QObject::disconnect(connection);
    EXPECT_EQ(heard, 1);
}

TEST_F(SingleInstance, onlyTheOwnerCanReachTheSocket)
{
    const QFileInfo socket(testApplication().serverPath());
    ASSERT_TRUE(socket.exists());
    // The mask holds the group and other bits and leaves out the owner's, so any bit left after
    // the masking is access for somebody else.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(socket.permissions() & others, 0) << "socket";
    // Some systems disregard the mode of a socket file when connecting; a closed folder keeps
    // others out there too.
    EXPECT_EQ(QFileInfo(socket.absolutePath()).permissions() & others, 0) << "its folder";
}

} // namespace
