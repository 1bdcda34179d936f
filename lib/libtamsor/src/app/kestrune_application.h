#pragma once

#include "app/single_application.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVersionNumber>

#include <memory>

class QNetworkAccessManager;
class QSettings;
class QThreadPool;
class QWidget;

namespace tamsor {
class CrashReportClient;
class ColourSchemeWatcher;
} // namespace tamsor

// The application object of the maker's products: identity, logging, crash
// handling, the icon theme, the shared network access and settings, and the
// settings the update check relies on. One per process, made first in main.
class KestruneApplication : public SingleApplication
{
    Q_OBJECT

public:
    KestruneApplication(const QString& productName, const QString& productVersion, int& argc, char** argv,
                        Role role = Role::Claim);
    ~KestruneApplication() override;

    static KestruneApplication* instance();

    QNetworkAccessManager* networkAccessManager() const { return networkAccessManager_; }
    QSettings* organizationSettings() const { return organizationSettings_; }
    QSettings* settings() const { return settings_; }
    QThreadPool* threadPool() const { return threadPool_; }
    QString crashDatabasePath() const { return crashDatabasePath_; }
    QString logFilePath() const { return logFilePath_; }
    const tamsor::CrashReportClient* crashReportClient() const { return crashReportClient_.get(); }
    // Emits when the colour scheme turns between light and dark.
    tamsor::ColourSchemeWatcher* colourSchemeWatcher() const { return colourSchemeWatcher_; }

    // The product identifier the update request carries.
    virtual QString productId() const = 0;
    QString updateChannel() const;

    bool checkForUpdates() const;
    void setCheckForUpdates(bool check);
    QDateTime lastUpdateCheck() const;
    // Stores the current local time.
    void setLastUpdateCheck();
    // The empty version when nothing was skipped.
    QVersionNumber skippedUpdateVersion() const;
    void setSkippedUpdateVersion(const QVersionNumber& version);

    // Offers the newest report an earlier run left behind.
    void checkCrashReports(const QString& release, QWidget* parent);

    // The top-level widgets that are main windows of the maker's products.
    static QList<QWidget*> mainWindows();

    // Three quarters of the ideal thread count, halves rounded away from zero.
    static int threadPoolMaximum(int idealThreadCount);

private slots:
    static void updateIconTheme();

private:
    void setupLogging();
    void startCrashHandler();

    QNetworkAccessManager* networkAccessManager_ = nullptr;
    QSettings* organizationSettings_ = nullptr;
    QSettings* settings_ = nullptr;
    QThreadPool* threadPool_ = nullptr;
    tamsor::ColourSchemeWatcher* colourSchemeWatcher_ = nullptr;
    QString crashDatabasePath_;
    QString logFilePath_;
    std::unique_ptr<tamsor::CrashReportClient> crashReportClient_;
};

namespace tamsor {

// Follows the application's palette and reports when the answer of
// isDarkColourScheme() changes.
class ColourSchemeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ColourSchemeWatcher(QObject* parent = nullptr);
    bool dark() const { return dark_; }

signals:
    void colourSchemeChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dark_;
};

// The build's values that reports and requests carry.
QString buildRevision();      // 40 lower-case hexadecimal characters
QString buildDate();          // as __DATE__ gives it, e.g. "Feb 27 2026"
QString platformIdentifier(); // "linux-x64"

} // namespace tamsor
