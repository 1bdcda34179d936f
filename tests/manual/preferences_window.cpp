// The preferences dialog on a store in a temporary folder, for checks by hand under X:
//   preferences_window [page]   - the dialog on page 0 to 5; a ROS location with two
//                                 distributions and a stored background colour give every
//                                 list something to show
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"

#include "dialogs/preferences_dialog.h"
#include "preferences/preferences.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int page = argc > 1 ? QString(argv[1]).toInt() : 0;

    editor::testing::IsolatedSettings settings;
    QMap<QString, QString> secrets;
    editor::Preferences store(std::make_unique<editor::testing::MemoryCredentialStore>(&secrets));
    for (const char* name : {"noetic", "melodic"}) {
        QDir().mkpath(settings.path(QStringLiteral("ros/") + name));
        for (const char* script : {"setup.sh", "local_setup.sh", "setup.bash"})
            QFile(settings.path(QStringLiteral("ros/%1/%2").arg(name, script))).open(QIODevice::WriteOnly);
    }
    store.setRosLocation(settings.path(QStringLiteral("ros")));
    store.setBackgroundColour(QColor(40, 90, 160));

    bool updateCheck = true;
    editor::PreferencesDialog dialog(
        store, editor::UpdateCheckSetting{[&] { return updateCheck; }, [&](bool check) { updateCheck = check; }});
    dialog.setCurrentTab(page);
    dialog.show();
    return app.exec();
}
