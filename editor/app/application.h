#pragma once

#include "app/kestrune_application.h"

#include <QList>

class QUrl;

namespace editor {

class Document;
class MainWindow;

// The editor's application object: product "Rigwright", its version, and the
// update service's product identifier "rigwright". It finds the main windows
// and their documents among the top-level widgets, and routes what reaches the
// program from outside (a second start, the desktop) to one of them.
class Application : public KestruneApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv, Role role = Role::Claim);

    QString productId() const override;
    // "rigwright@<version>", the release tag of crash reports.
    static QString releaseTag();
    // Every main window, the one shown first first.
    static QList<MainWindow*> mainWindows();
    // The documents of the main windows, in the same order; windows without a cell add nothing.
    static QList<Document*> documents();
    // The main window that holds the active window: itself, or a dialog or
    // floating dock whose parents lead to it. Null when there is none.
    static MainWindow* activeMainWindow();
    // The active main window's document; null without one.
    static Document* currentDocument();
    // The first main window showing the document; null when none does.
    static MainWindow* mainWindowForDocument(const Document* document);

    // Whether a text from outside is a preset link ("kxpreset:", in any case).
    static bool isPresetLink(const QString& text);
    // A text from outside: a "kxpreset:" link goes to openUrl, anything else
    // opens as a cell in the first main window. Nothing happens without a main window.
    void openPathOrLink(const QString& text);

public slots:
    // Hands a preset link to the active main window, else to the first one.
    void openUrl(const QUrl& url);

protected:
    // A file the desktop asks to open goes to the active main window, else to
    // the first one; an address that is no local file is accepted and ignored.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a second start of the program hands over: its first argument, as UTF-8.
    void openReceivedPath(quint32 instanceId, const QByteArray& message);
};

} // namespace editor
