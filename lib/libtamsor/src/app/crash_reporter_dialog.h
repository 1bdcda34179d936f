#pragma once

#include "app/crash_report_database.h"

#include <QDialog>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractButton;
class QDialogButtonBox;
class QIODevice;
class QLineEdit;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QuaZip;

namespace tamsor {

// Offers a report left by a crashed run: upload it (only when the user says
// so), save it as a zip archive, or ignore it.
class CrashReporterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CrashReporterDialog(QWidget* parent = nullptr);
    ~CrashReporterDialog() override;

    // Takes the database over. An empty upload address leaves no upload button.
    void setReport(std::unique_ptr<CrashReportDatabase> database, const CrashReport& report, const QString& logFile,
                   const QString& release, QNetworkAccessManager* network, const QUrl& uploadUrl);

    QString logFile() const { return logFile_; }
    const CrashReport& report() const { return report_; }
    QPushButton* uploadButton() const;

    // Asks for the archive path; an empty answer cancels. A save dialog by default.
    std::function<QString(QWidget*)> chooseArchivePath;
    // An upload ends as failed after this long without a byte moving, and
    // after the deadline however steadily its bytes move, so that the dialog
    // (disabled while it sends) always comes back.
    std::chrono::milliseconds transferTimeout{30000};
    std::chrono::milliseconds uploadDeadline{600000};

private slots:
    void on_buttons_clicked(QAbstractButton* button);
    void requestFinished();

private:
    void uploadReport();
    void saveReport();

    QDialogButtonBox* buttons_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    std::unique_ptr<CrashReportDatabase> database_;
    CrashReport report_;
    QString logFile_;
    QString release_;
    QNetworkAccessManager* network_ = nullptr;
    QUrl uploadUrl_;
};

// The crash service's upload address: "https://<host>/api/<project>/minidump?sentry_key=<key>",
// or an empty address when the deployment configures no host, project or key.
QUrl crashReportUploadUrl();

// Offers the newest pending report of the database (deleting the older ones
// first) in a dialog that deletes itself when closed; none pending, no dialog.
// Returns the dialog, or null.
CrashReporterDialog* showPendingCrashReport(const QString& databasePath, const QString& release, QWidget* parent,
                                            const QUrl& uploadUrl = crashReportUploadUrl());

// One gzip member of `data` (default level, no name, time 0).
QByteArray gzipCompress(const QByteArray& data);

bool zipAddFile(QuaZip& zip, const QString& sourcePath, const QString& name);
bool zipAddDevice(QuaZip& zip, QIODevice& device, const QString& name);

} // namespace tamsor
