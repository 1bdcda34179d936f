#include "app/application.h"

#include "app/main_window.h"
#include "document/document.h"
#include "log/log.h"
#include "panels/element_pages.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QUrl>

namespace editor {

namespace {

MainWindow* firstMainWindow()
{
    const QList<MainWindow*> windows = Application::mainWindows();
    return windows.isEmpty() ? nullptr : windows.first();
}

} // namespace

Application::Application(int& argc, char** argv, Role role)
    : KestruneApplication(QStringLiteral("Rigwright"), QStringLiteral(RIGWRIGHT_VERSION), argc, argv, role)
{
    registerElementPages();
    connect(this, &SingleApplication::receivedMessage, this, &Application::openReceivedPath);
}

QString Application::productId() const
{
    return QStringLiteral("rigwright");
}

QString Application::releaseTag()
{
    return QStringLiteral("rigwright@%1").arg(QStringLiteral(RIGWRIGHT_VERSION));
}

QList<MainWindow*> Application::mainWindows()
{
    QList<MainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            windows.append(window);
    return windows;
}

QList<Document*> Application::documents()
{
    QList<Document*> documents;
    for (MainWindow* window : mainWindows())
        if (Document* document = window->document())
            documents.append(document);
    return documents;
}

MainWindow* Application::activeMainWindow()
{
    for (QWidget* widget = QApplication::activeWindow(); widget; widget = widget->parentWidget())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

Document* Application::currentDocument()
{
    MainWindow* window = activeMainWindow();
    return window ? window->document() : nullptr;
}

MainWindow* Application::mainWindowForDocument(const Document* document)
{
    if (!document)
        return nullptr;
    for (MainWindow* window : mainWindows())
        if (window->document() == document)
            return window;
    return nullptr;
}

bool Application::isPresetLink(const QString& text)
{
    return text.startsWith(QLatin1String("kxpreset:"), Qt::CaseInsensitive);
}

void Application::openPathOrLink(const QString& text)
{
    if (isPresetLink(text)) {
        openUrl(QUrl(text));
        return;
    }
    if (MainWindow* window = firstMainWindow())
        window->openCell(text);
}

void Application::openUrl(const QUrl& url)
{
    // A link that arrives while no main window is active (a second start from a
    // browser) still reaches a window.
    MainWindow* window = activeMainWindow();
    if (!window)
        window = firstMainWindow();
    if (window)
        window->openPresetUrl(url);
}

void Application::openReceivedPath(quint32 /*instanceId*/, const QByteArray& message)
{
    const QString text = QString::fromUtf8(message);
    TAMSOR_LOG(info) << "Received a request to open " << text.toStdString();
    openPathOrLink(text);
}

bool Application::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return KestruneApplication::event(event);
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    if (url.isLocalFile()) {
        MainWindow* window = activeMainWindow();
        if (!window)
            window = firstMainWindow();
        if (window)
            window->openCell(url.toLocalFile());
    }
    return true;
}

} // namespace editor
