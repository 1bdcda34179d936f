// The one editor::Application of the program, made over private XDG folders so
// that settings, logs, crash reports and the instance lock start empty.

#include "app/application.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv)
{
    // A child run of a test works in the folders of the run that started it, and makes none of its
    // own: it may end by SIGKILL, which would leave them behind.
    std::optional<QTemporaryDir> ownHome;
    QString home = qEnvironmentVariable("RIGWRIGHT_TEST_SHARED_HOME");
    if (home.isEmpty())
        home = ownHome.emplace().path();
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home + u'/' + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(path));
    }
    qputenv("HOME", QFile::encodeName(home));
    // Listing the tests happens without the test environment: stay headless then too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No desktop session: the credential store is out of reach.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    static int appArgc = 1;
    editor::Application app(appArgc, argv, editor::Application::Role::Bystander);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
