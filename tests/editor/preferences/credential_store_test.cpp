#include "preferences/credential_store.h"

#include "support/qt_application.h"
#include "support/wait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace editor {
namespace {

// A wallet daemon on the session bus that takes every request and never
// answers, as one does that is stuck, or a keyring whose unlock prompt nobody
// can see. It says "ready" once it holds its name, and notes on its error
// output each request it swallowed.
constexpr char silentWallet[] = R"(import sys
import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

def swallow(connection, message):
    if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL and message.get_path().startswith("/modules"):
        sys.stderr.write("swallowed %s\n" % message.get_member())
        sys.stderr.flush()
        return dbus.lowlevel.HANDLER_RESULT_HANDLED
    return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

bus.add_message_filter(swallow)
bus.request_name("org.kde.kwalletd5")
print("ready", flush=True)
GLib.MainLoop().run()
)";

// A private session bus holding the silent wallet, which the keychain takes
// for the desktop's store. The bus address is set for the whole test program,
// whose connection to a session bus is made once: a test before that reached
// none would leave calls failing at once (and this test failing).
class SilentStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rw::test::qtApplication();
        const QString socket = dir.filePath("bus");
        bus.start("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket});
        ASSERT_TRUE(bus.waitForStarted(10000)) << "dbus-daemon: " << bus.errorString().toStdString();
        ASSERT_TRUE(rw::test::waitUntil([&] { return QFileInfo::exists(socket); }));
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", "5");

        QFile script(dir.filePath("silent_wallet.py"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(silentWallet);
        script.close();
        wallet.start("/usr/bin/python3", {script.fileName()});
        ASSERT_TRUE(wallet.waitForStarted(10000));
        ASSERT_TRUE(rw::test::waitUntil(
            [&] { return wallet.state() != QProcess::Running || wallet.readAllStandardOutput().contains("ready"); }));
        ASSERT_EQ(wallet.state(), QProcess::Running) << wallet.readAllStandardError().toStdString();
    }

    // What the wallet noted so far.
    QByteArray swallowed()
    {
        noted += wallet.readAllStandardError();
        return noted;
    }

    QTemporaryDir dir;
    QProcess bus;
    QProcess wallet;
    QByteArray noted;
};

// Each call ends at the store's limit, long before the bus's own limit of
// 25 s for a reply, and fails as the caller expects of a store that could not
// be reached: the signing code then asks for the passphrase.
TEST_F(SilentStoreTest, aStoreThatNeverAnswersCostsEachCallItsLimit)
{
    const std::unique_ptr<CredentialStore> store = makePlatformCredentialStore(std::chrono::milliseconds(500));
    ASSERT_TRUE(store->available());
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"read", [&] { return !store->read("passphrase").has_value(); }},
        {"write", [&] { return !store->write("passphrase", "secret"); }},
        {"remove",
         [&] {
             store->remove("passphrase");
             return true;
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(call());
        EXPECT_GE(clock.elapsed(), 400);
        EXPECT_LT(clock.elapsed(), 10000);
    }
    // The requests reached the wallet: the calls waited for it, not for nothing.
    EXPECT_TRUE(rw::test::waitUntil([&] { return swallowed().contains("swallowed"); }, 5000));
}

} // namespace
} // namespace editor
