#pragma once

#include <QMainWindow>
#include <QString>

class QAction;

namespace tamsor {
struct UpdateInformation;
}

// The base of the maker's main windows: the update check (action, automatic
// check when due, the one-time prompt), the colour-scheme signal and the
// closing protocol.
class KestruneMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit KestruneMainWindow(QWidget* parent = nullptr);
    ~KestruneMainWindow() override;

    // Null when the deployment configures no update service.
    QAction* checkForUpdatesAction() const { return checkForUpdatesAction_; }
    // When not empty, replaces the checker's endpoint for the checks of this window.
    QString updateEndpoint;

signals:
    // Queued after the colour scheme turned between light and dark, once the
    // icon theme has followed.
    void themeChanged();

public slots:
    void promptForAutomaticUpdates();
    void checkForUpdates(bool silent);
    void automaticUpdateCheck();

private slots:
    void updateCheckTriggered();

protected:
    void closeEvent(QCloseEvent* event) override;
    // True when the window may close.
    virtual bool maybeSave() = 0;

private:
    void handleUpdateResult(const tamsor::UpdateInformation& information, bool silent);

    QAction* checkForUpdatesAction_ = nullptr;
};
