#include "app/application.h"

#include "boundstools/dialog_registration.h"
#include "panels/element_pages.h"

namespace editor {

Application::Application(int& argc, char** argv, Role role)
    : KestruneApplication(QStringLiteral("Rigwright"), QStringLiteral(RIGWRIGHT_VERSION), argc, argv, role)
{
    registerElementPages();
    registerBoundsDialogs();
}

QString Application::productId() const
{
    return QStringLiteral("rigwright");
}

QString Application::releaseTag()
{
    return QStringLiteral("rigwright@%1").arg(QStringLiteral(RIGWRIGHT_VERSION));
}

} // namespace editor
