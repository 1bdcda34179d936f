#pragma once

#include "app/kestrune_application.h"

#include <QList>

namespace editor {

class MainWindow;

// The editor's application object: product "Rigwright", its version, and the
// update service's product identifier "rigwright".
class Application : public KestruneApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv, Role role = Role::Claim);

    QString productId() const override;
    // "rigwright@<version>", the release tag of crash reports.
    static QString releaseTag();
    // Every main window, in the order of the application's top-level widgets.
    static QList<MainWindow*> mainWindows();
};

} // namespace editor
