/*
 * Starts the editor's shared registrations and directs requests from outside to a main window. An
 * event filter on the application numbers each main window at its first show, and mainWindows
 * sorts by that number, which gives "the first window" a stable meaning for every lookup here.
 * Requests arrive as a message from a second start, as a file-open event or through the openUrl
 * slot. Links and file-open events prefer the active window and fall back to the first, while
 * plain paths in messages go straight to the first.
 */
#include "app/application.h"

#include "app/collision_tools.h"
#include "actions/element_actions.h"
#include "app/main_window.h"
#include "app/preset_thumbnails.h"
#include "app/meta_types.h"
#include "boundstools/dialog_registration.h"
#include "document/document.h"
#include "log/log.h"
#include "panels/element_pages.h"
#include "preferences/preferences.h"
#include "properties/link_widget.h"
#include "properties/state_validator_dialog.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace editor {

namespace {

// The number of a main window's first showing, counted by the application.
const char* const shownOrderProperty = "rigwrightShownOrder";

qint64 shownOrder(const MainWindow* window)
{
    const QVariant order = window->property(shownOrderProperty);
    // An unnumbered window gets the largest qint64, which sorts it behind every numbered one.
    return order.isValid() ? order.toLongLong() : std::numeric_limits<qint64>::max();
}

MainWindow* firstMainWindow()
{
    const QList<MainWindow*> windows = Application::mainWindows();
    return windows.isEmpty() ? nullptr : windows.first();
}

} // namespace

Application::Application(int& argc, char** argv, Role role)
    : KestruneApplication(QStringLiteral("Rigwright"), QStringLiteral(RIGWRIGHT_VERSION), argc, argv, role)
{
    // The preference lambdas passed below read the value whenever they are called, so a changed
    // setting applies without registering again.
    registerEditorMetaTypes();
    registerElementPages();
    // The link pages grey rigidly joined partners by the preference.
    LinkWidget::setFixedPairsPreference([] { return Preferences::instance().disableBetweenFixed(); });
    connect(&Preferences::instance(), &Preferences::disableBetweenFixedChanged, this,
            [] { LinkWidget::fixedPairsPreferenceChanged(); });
    registerBoundsDialogs([] { return Preferences::instance().maxDecompositions(); });
    registerCollisionTools();
    registerElementDialog(ElementDialog::StateValidators, editStateValidators);
    registerPresetThumbnails();
    connect(this, &SingleApplication::receivedMessage, this, &Application::openReceivedPath);
    // Sees the events of every object, to number the main windows as they first show.
    installEventFilter(this);
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    // The property check lets a window keep its number when it is hidden and shown again.
    if (event->type() == QEvent::Show && !watched->property(shownOrderProperty).isValid())
        if (auto* window = qobject_cast<MainWindow*>(watched)) {
            static qint64 shown = 0;
            // The counter is raised before it is stored, so the first window gets 1 and the second
            // 2.
            window->setProperty(shownOrderProperty, ++shown);
        }
    // The event is only observed here; the base class still decides whether it is filtered out.
    return KestruneApplication::eventFilter(watched, event);
}

QString Application::productId() const
{
    return QStringLiteral("rigwright");
}

QString Application::releaseTag()
{
    return QStringLiteral("rigwright@%1").arg(QStringLiteral(RIGWRIGHT_VERSION));
}

// Windows found in the order 2, unnumbered, 1 come back as 1, 2, unnumbered. The order is computed
// on each call, so a closed or newly shown window needs no bookkeeping.
QList<MainWindow*> Application::mainWindows()
{
    QList<MainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            windows.append(window);
    // The widget list is a set without an order of its own: the window shown first comes first,
    // windows never shown go last.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const MainWindow* a, const MainWindow* b) { return shownOrder(a) < shownOrder(b); });
    return windows;
}

QList<Document*> Application::documents()
{
    // Windows without a document are skipped, so an index in this list need not match one in
    // mainWindows().
    QList<Document*> documents;
    for (MainWindow* window : mainWindows())
        if (Document* document = window->document())
            documents.append(document);
    return documents;
}

MainWindow* Application::activeMainWindow()
{
    // activeWindow() is null while no window of this program has the focus; the loop is then
    // skipped and callers must cope with null.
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
    // Without this guard a null document would match the first window that holds no document.
    if (!document)
        return nullptr;
    for (MainWindow* window : mainWindows())
        if (window->document() == document)
            return window;
    return nullptr;
}

bool Application::isPresetLink(const QString& text)
{
    // Only the start of the text counts: "KXPRESET:arm" is a link, "cells/kxpreset:arm" is a path.
    return text.startsWith(QLatin1String("kxpreset:"), Qt::CaseInsensitive);
}

void Application::openPathOrLink(const QString& text)
{
    if (isPresetLink(text)) {
        openUrl(QUrl(text));
        return;
    }
    // The active window is not consulted here, unlike for links, so a path lands in the first
    // window even when another has the focus.
    if (MainWindow* window = firstMainWindow())
        window->openCell(text);
}

void Application::openUrl(const QUrl& url)
{
    // A link that arrives while no main window is active (a second start from a
    // browser) still reaches a window.
    MainWindow* window = activeMainWindow();
    // With neither an active nor a first window, the link is dropped silently.
    if (!window)
        window = firstMainWindow();
    if (window)
        window->openPresetUrl(url);
}

void Application::openReceivedPath(quint32 /*instanceId*/, const QByteArray& message)
{
    // Decoded as UTF-8 so that paths with non-ASCII characters survive the handover;
    // openPathOrLink then tells links from paths.
    const QString text = QString::fromUtf8(message);
    TAMSOR_LOG(info) << "Received a request to open " << text.toStdString();
    openPathOrLink(text);
}

bool Application::event(QEvent* event)
{
    // Every other event type must reach the base class, or the application would stop handling it.
    if (event->type() != QEvent::FileOpen)
        return KestruneApplication::event(event);
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    if (url.isLocalFile()) {
        // Same choice of window as in openUrl, but the file is opened as a cell by its local path.
        MainWindow* window = activeMainWindow();
        if (!window)
            window = firstMainWindow();
        if (window)
            window->openCell(url.toLocalFile());
    }
    // Reports the event as handled even when no window could take the file.
    return true;
}

} // namespace editor

#include "moc_application.cpp"
