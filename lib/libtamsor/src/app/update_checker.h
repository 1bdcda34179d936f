#pragma once

#include <QDialog>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVersionNumber>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace tamsor {

// The outcome of one update check.
struct UpdateInformation
{
    bool updateAvailable = false;
    bool failed = false;
    QVersionNumber version;
    QString versionSuffix;
    QString url;
    QString releaseNotes;
};

// Asks the update service once whether a newer version of the running product
// exists: GET "<endpoint>/<product>/<channel>/<version>/<platform>". 204 means
// none; any other successful reply holding a JSON object is an offer.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    explicit UpdateChecker(QObject* parent = nullptr);

    // The base address; empty when the deployment configures no update service.
    QString endpoint;
    // A reply silent for longer counts as a failed check, and so does one
    // still running at the deadline however steadily its bytes come.
    std::chrono::milliseconds transferTimeout{30000};
    std::chrono::milliseconds deadline{120000};

    // Whether checking is on: the default endpoint is configured.
    bool enabled() const;

    // The endpoint new checkers start with: the deployment's, unless replaced
    // (tests point it at a local server).
    static QString defaultEndpoint();
    static void setDefaultEndpoint(const QString& endpoint);

signals:
    void finished(UpdateInformation information);

public slots:
    void checkForUpdate();

private slots:
    void handleReply();

private:
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
};

// Shows an offered update: download, remind later, or skip this version.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateDialog(const UpdateInformation& information, QWidget* parent = nullptr);

private slots:
    void on_download_clicked();
    void on_skip_clicked();
    void on_remind_clicked();

private:
    UpdateInformation information_;
};

// The leading dot-separated numbers of `text` and what follows them.
std::pair<QVersionNumber, QString> splitVersion(const QString& text);

} // namespace tamsor

Q_DECLARE_METATYPE(tamsor::UpdateInformation)
