/*
 * Offers the newest crash report to the user and carries out the answer. showPendingCrashReport
 * picks the report, drops the older ones and hands the database to a dialog through setReport,
 * which has to run before the buttons are used. Uploading is asynchronous: uploadReport posts a
 * multipart form and disables the dialog, and requestFinished either closes it or enables it for
 * another try. Saving packs the same dump and log into a zip archive instead. The report is
 * deleted after a successful upload, after a save or when ignored; a failed upload leaves it
 * pending.
 */
#include "app/crash_reporter_dialog.h"

#include "app/kestrune_application.h"
#include "deployment/service_endpoints.h"
#include "log/log.h"
#include "tamsor/build_info.h"
#include "widgets/save_file_dialog.h"

#include "rm/util/helper_process.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

// GCC 12 at -O3 warns about the one-character writes of Boost's gzip
// compressor (header and trailer bytes put one by one into the string it
// writes into) on paths it cannot rule out but that never run: a length of 1
// taken for anything up to 2^63. The warnings point into the compressor's
// code, so they are silenced for all of it, up to the end of this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <zlib.h>

#include <algorithm>

namespace tamsor {

namespace {

// Why the dialog ended an upload itself.
const char* const uploadFailureProperty = "rigwrightUploadFailure";

} // namespace

QByteArray gzipCompress(const QByteArray& data)
{
    namespace io = boost::iostreams;
    std::string compressed;
    // 15 is the window size in bits, which is 32 KiB, and 8 is the memory level; both are zlib's
    // usual values.
    io::gzip_params params(io::gzip::default_compression, io::gzip::deflated, 15, 8, io::gzip::default_strategy);
    // With no time in the header, equal input gives equal output.
    params.mtime = 0;
    io::filtering_ostream out;
    out.push(io::gzip_compressor(params, 4096), 4096);
    out.push(io::back_inserter(compressed), 4096);
    out.write(data.constData(), data.size());
    // Closing the chain makes the compressor flush its last block and write the gzip trailer. It
    // has to happen before the string is copied, or the result would lack its end.
    out.reset();
    return QByteArray::fromStdString(compressed);
}

// Opens the source before touching the archive, so a file that cannot be opened adds no entry.
bool zipAddFile(QuaZip& zip, const QString& sourcePath, const QString& name)
{
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        TAMSOR_LOG(error) << "Could not open existing file '" << sourcePath.toStdString() << "' to add to zip";
        return false;
    }
    return zipAddDevice(zip, file, name);
}

// Copies as many bytes as the device reports at the start, in pieces of up to 4096: a size of
// 10000 goes in as 4096, 4096 and 1808. The device must already be open and at its beginning,
// because the count covers its whole size. Bytes appended to the source during the copy are not
// taken.
bool zipAddDevice(QuaZip& zip, QIODevice& device, const QString& name)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        TAMSOR_LOG(error) << "Could not open new file in zip";
        return false;
    }
    char buffer[4096];
    qint64 remaining = device.size();
    while (remaining > 0) {
        const qint64 wanted = std::min<qint64>(remaining, sizeof buffer);
        const qint64 read = device.read(buffer, wanted);
        // No piece asks for more than the reported size still holds, so a short read means the
        // source shrank or failed. The -1 of a read error lands here too.
        if (read < wanted) {
            TAMSOR_LOG(error) << "Could not read from file";
            return false;
        }
        entry.write(buffer, read);
        remaining -= read;
    }
    // Closing finishes the entry in the archive and can itself fail, so the error code is read
    // only afterwards.
    entry.close();
    return entry.getZipError() == ZIP_OK;
}

QUrl crashReportUploadUrl()
{
    const QString host = QString::fromUtf8(deployment::crashReportHost);
    // An empty address makes setReport take the upload button away, which leaves saving and
    // ignoring.
    if (host.isEmpty() || crashReportProjectId.isEmpty() || crashReportKey.isEmpty())
        return {};
    // The host has to bring its own scheme, as the format puts none in front. Passing the three
    // values in one arg() call replaces the markers in one pass, so a percent sequence inside one
    // value is not mistaken for a marker.
    return QUrl(QStringLiteral("%1/api/%2/minidump?sentry_key=%3").arg(host, crashReportProjectId, crashReportKey));
}

CrashReporterDialog* showPendingCrashReport(const QString& databasePath, const QString& release, QWidget* parent,
                                            const QUrl& uploadUrl)
{
    std::unique_ptr<CrashReportDatabase> database = CrashReportDatabase::open(databasePath);
    if (!database) {
        TAMSOR_LOG(warning) << "Failed to initialise crashpad database";
        return nullptr;
    }
    std::optional<std::vector<CrashReport>> reports = database->pendingReports();
    if (!reports) {
        TAMSOR_LOG(warning) << "Failed to query pending reports";
        return nullptr;
    }
    if (reports->empty())
        return nullptr;
    // Newest first, so the report to offer is at the front and the rest can go.
    std::sort(reports->begin(), reports->end(),
              [](const CrashReport& a, const CrashReport& b) { return a.created > b.created; });
    // Starts at 1 to spare the newest. The result of a deletion is not checked: a report that
    // stays behind is met again at the next call.
    for (std::size_t i = 1; i < reports->size(); ++i)
        database->deleteReport((*reports)[i].id);
    const CrashReport newest = reports->front();

    auto* dialog = new CrashReporterDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QString logFile;
    const std::map<QString, QString> attachments = database->attachments(newest.id);
    // A log is taken only when it is the sole attachment. With none or several, logFile stays
    // empty and the report is offered without one.
    if (attachments.size() == 1) {
        const QString path =
            QStringLiteral("%1/attachments/%2/%3").arg(database->path(), newest.id, attachments.begin()->first);
        if (QFileInfo::exists(path))
            logFile = path;
    }
    // Null when the running application is of another type; the dialog then gets no network
    // manager and drops its upload button.
    KestruneApplication* app = KestruneApplication::instance();
    // Ownership of the database moves into the dialog here, so the attachments and the path have
    // to be read from it before this call.
    dialog->setReport(std::move(database), newest, logFile, release, app ? app->networkAccessManager() : nullptr,
                      uploadUrl);
    dialog->show();
    return dialog;
}

CrashReporterDialog::CrashReporterDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("tamsor__CrashReporterDialog"));
    resize(400, 320);
    setWindowTitle(tr("Report Issue"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    auto* label = new QLabel(tr("The software previously encountered an issue and closed unexpectedly.\n\nPlease send "
                                "us an error report to help diagnose the problem and improve the software. The error "
                                "report will include a memory dump of the Kestrune software only."),
                             this);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* group = new QGroupBox(tr("Additional Information"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto* emailLabel = new QLabel(tr("Your email address (optional)"), group);
    emailLabel->setObjectName(QStringLiteral("label_3"));
    groupLayout->addWidget(emailLabel);
    email_ = new QLineEdit(group);
    email_->setObjectName(QStringLiteral("email"));
    groupLayout->addWidget(email_);
    auto* detailsLabel = new QLabel(tr("Additional information or description (optional)"), group);
    detailsLabel->setObjectName(QStringLiteral("label_4"));
    groupLayout->addWidget(detailsLabel);
    details_ = new QPlainTextEdit(group);
    details_->setObjectName(QStringLiteral("details"));
    groupLayout->addWidget(details_);
    layout->addWidget(group);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Save | QDialogButtonBox::Ignore,
                                    Qt::Horizontal, this);
    // connectSlotsByName pairs this name with the slot on_buttons_clicked. Renaming only one of
    // them still compiles, but the buttons then do nothing.
    buttons_->setObjectName(QStringLiteral("buttons"));
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("Upload Report"));
    buttons_->button(QDialogButtonBox::Save)->setText(tr("Save Report..."));
    layout->addWidget(buttons_);

    chooseArchivePath = [](QWidget* parentWidget) {
        // A bare name becomes a ".zip", as the filter says.
        return tamsor::getSaveFileName(parentWidget, tr("Save Crash Report"), QStringLiteral("crash_report.zip"),
                                       tr("Zip Archive (*.zip)"));
    };
    // Searches the children that exist at this moment, so it has to come after the button box is
    // created and named.
    QMetaObject::connectSlotsByName(this);
}

CrashReporterDialog::~CrashReporterDialog() = default;

void CrashReporterDialog::setReport(std::unique_ptr<CrashReportDatabase> database, const CrashReport& report,
                                    const QString& logFile, const QString& release, QNetworkAccessManager* network,
                                    const QUrl& uploadUrl)
{
    database_ = std::move(database);
    report_ = report;
    logFile_ = logFile;
    release_ = release;
    // Borrowed, not owned: the manager has to outlive any upload started from this dialog.
    network_ = network;
    uploadUrl_ = uploadUrl;
    // Reports leave the machine only through a configured service.
    if (QPushButton* upload = uploadButton(); upload && (uploadUrl_.isEmpty() || !network_))
        buttons_->removeButton(upload), upload->deleteLater();
}

// Null once setReport has removed the button. uploadReport returns early under the same condition
// that removes it, so past that check it can use the button directly.
QPushButton* CrashReporterDialog::uploadButton() const
{
    return buttons_->button(QDialogButtonBox::Ok);
}

// The box's accepted and rejected signals are not connected, so a click closes the dialog only
// where a branch does so itself. That keeps it open after a cancelled save or a failed upload.
void CrashReporterDialog::on_buttons_clicked(QAbstractButton* button)
{
    switch (buttons_->standardButton(button)) {
    case QDialogButtonBox::Ok:
        uploadReport();
        break;
    case QDialogButtonBox::Save:
        saveReport();
        break;
    case QDialogButtonBox::Ignore:
        // Ignoring is final: the report is gone and will not be offered again. Closing the window
        // in another way skips this and leaves the report pending.
        if (database_)
            database_->deleteReport(report_.id);
        reject();
        break;
    default:
        break;
    }
}

// Builds the whole form in memory and changes the dialog only after the files have been read, so
// the early returns leave the buttons usable.
void CrashReporterDialog::uploadReport()
{
    if (uploadUrl_.isEmpty() || !network_)
        return;
    QNetworkRequest request(uploadUrl_);
    QFile dump(report_.dumpPath);
    if (!dump.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("Error Sending Report"),
                              tr("There was an error opening the crash report file to send"));
        return;
    }
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart minidump;
    minidump.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-dmp"));
    minidump.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"upload_file_minidump\"; filename=\"%1\"")
                           .arg(QFileInfo(report_.dumpPath).fileName()));
    minidump.setBody(gzipCompress(dump.readAll()));
    form->append(minidump);
    if (!logFile_.isEmpty()) {
        TAMSOR_LOG(info) << "Attaching crash log file to upload: " << logFile_.toStdString();
        QFile log(logFile_);
        if (!log.open(QIODevice::ReadOnly)) {
            // The form gets a parent only once a reply exists, so this path has to free it by
            // hand.
            delete form;
            QMessageBox::critical(this, tr("Error Sending Report"),
                                  tr("There was an error opening the crash report log file to send"));
            return;
        }
        QHttpPart logPart;
        logPart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/gzip"));
        logPart.setHeader(
            QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"console_log\"; filename=\"%1.gz\"").arg(QFileInfo(logFile_).fileName()));
        logPart.setBody(gzipCompress(log.readAll()));
        form->append(logPart);
    }
    const auto textPart = [form](const QString& name, const QString& body) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(body.toUtf8());
        form->append(part);
    };
    textPart(QStringLiteral("sentry[release]"), release_);
    textPart(QStringLiteral("revision"), buildRevision());
    // Both user fields are optional and are sent as empty parts when left blank.
    textPart(QStringLiteral("email"), email_->text());
    textPart(QStringLiteral("details"), details_->toPlainText());

    uploadButton()->setText(tr("Sending Report..."));
    // Prevents a second upload, and an Ignore that would delete the report, while this one is
    // under way. requestFinished enables the dialog again on failure.
    setEnabled(false);
    request.setTransferTimeout(static_cast<int>(transferTimeout.count()));
    QNetworkReply* reply = network_->post(request, form);
    // The network code reads from the form while sending, so the form has to live as long as the
    // reply. From here on, deleting the reply frees it.
    form->setParent(reply);
    // Limits the total time, while the transfer timeout above starts anew whenever bytes move. As
    // a child of the reply, the timer is deleted with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, limit = uploadDeadline] {
        // The property has to be set before abort(), which emits finished() and so runs
        // requestFinished, where the reason is read.
        reply->setProperty(uploadFailureProperty,
                           tr("timed out after %1").arg(QString::fromStdString(rm::secondsText(limit))));
        reply->abort();
    });
    deadline->start(uploadDeadline);
    connect(reply, &QNetworkReply::finished, this, &CrashReporterDialog::requestFinished);
}

void CrashReporterDialog::requestFinished()
{
    // The reply is known only through sender(), so this works as a slot of the reply's signal; a
    // direct call returns without doing anything.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // Deferred because the reply is still emitting its signal and is read further down.
    reply->deleteLater();
    // Qt reports HTTP error statuses as errors too, so a refusal by the server also comes here and
    // its answer goes into the detailed text.
    if (reply->error() != QNetworkReply::NoError) {
        QMessageBox box(QMessageBox::Critical, tr("Error Sending Report"),
                        tr("There was an error sending the crash report. Please try again, or click \"Save Report\" "
                           "to save a file you can send via email."),
                        QMessageBox::Ok, this);
        // Only the limits above cancel an upload; Qt would call that "Operation canceled".
        QString reason = reply->property(uploadFailureProperty).toString();
        // The deadline timer leaves its reason in the property, so a cancelled reply without one
        // ran into the transfer timeout. Other errors fall through to Qt's own text.
        if (reason.isEmpty() && reply->error() == QNetworkReply::OperationCanceledError)
            reason = tr("no answer for %1").arg(QString::fromStdString(rm::secondsText(transferTimeout)));
        if (reason.isEmpty())
            reason = reply->errorString();
        box.setDetailedText(reason + QStringLiteral(": ") + QString::fromUtf8(reply->readAll()));
        box.exec();
        uploadButton()->setText(tr("Send Report"));
        // The report is still in the database, so it can be sent again, saved or ignored.
        setEnabled(true);
        return;
    }
    QMessageBox::information(this, tr("Report Sent"), tr("Thank you, your report has been successfully submitted"));
    if (database_)
        database_->deleteReport(report_.id);
    accept();
}

// Cancelling the file choice or failing to add a file leaves the dialog open and the report in the
// database, so the user can try again.
void CrashReporterDialog::saveReport()
{
    const QString path = chooseArchivePath ? chooseArchivePath(this) : QString();
    if (path.isEmpty())
        return;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate)) {
        QMessageBox::critical(this, QString(), tr("Could not create zip file."));
        return;
    }
    const auto add = [&zip, this](const QString& file) {
        // A file that no longer exists is skipped and counts as added; an existing file that
        // cannot be copied stops the save.
        if (!QFileInfo::exists(file) || zipAddFile(zip, file, QFileInfo(file).fileName()))
            return true;
        QMessageBox::critical(this, QString(), tr("There was an error saving the crash report."));
        return false;
    };
    if (!add(report_.dumpPath) || (!logFile_.isEmpty() && !add(logFile_)))
        return;
    // Writes the archive's central directory, without which it cannot be read as a zip. This has
    // to precede the message that asks the user to send the file, and the deletion of the report.
    zip.close();
    const QString mailbox = QStringLiteral(RIGWRIGHT_SUPPORT_EMAIL);
    QMessageBox box(QMessageBox::Information, QString(),
                    tr("The crash report file has been saved. Please send a copy of the report file to Kestrune via "
                       "<a href=\"mailto:%1\">%1</a> along with a description of the events surrounding the crash.")
                        .arg(mailbox.toHtmlEscaped()),
                    QMessageBox::Ok, this);
    // The message holds a link, which is also why the address is HTML-escaped above.
    box.setTextFormat(Qt::RichText);
    box.exec();
    if (database_)
        database_->deleteReport(report_.id);
    accept();
}

} // namespace tamsor

#include "moc_crash_reporter_dialog.cpp"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
