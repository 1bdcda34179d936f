/*
 * Asks an update service over HTTP whether a newer version exists and shows an offer in a dialog.
 * checkForUpdate() builds the address and starts the request, handleReply() turns the reply into
 * an UpdateInformation, and the finished signal carries it to the listener. Failures before and
 * during the request come out through that same signal, with `failed` set. UpdateDialog works on
 * its own copy of the result and stores a skipped version through the application object.
 */
#include "app/update_checker.h"

#include "app/kestrune_application.h"
#include "deployment/service_endpoints.h"
#include "icons/icons.h"
#include "log/log.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

namespace tamsor {

namespace {

// Copies the deployment's updateEndpoint at the first call. The returned reference lets
// setDefaultEndpoint() replace the copy for the rest of the run.
QString& defaultEndpointOverride()
{
    static QString value = updateEndpoint;
    return value;
}

} // namespace

// "2.4.1-rc2" gives version 2.4.1 and suffix "-rc2". Text without a leading number, such as
// "beta", gives a null version and the whole text as suffix.
std::pair<QVersionNumber, QString> splitVersion(const QString& text)
{
    qsizetype suffixIndex = 0;
    QVersionNumber version = QVersionNumber::fromString(text, &suffixIndex);
    return {version, text.mid(suffixIndex)};
}

// The endpoint is copied here, so a later setDefaultEndpoint() does not reach an existing checker.
// Without an application object the network pointer stays null and checks fail.
UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent), endpoint(defaultEndpoint())
{
    if (KestruneApplication* app = KestruneApplication::instance())
        network_ = app->networkAccessManager();
}

bool UpdateChecker::enabled() const
{
    // Looks at the default, not at this object's own endpoint, which may have been changed.
    return !defaultEndpoint().isEmpty();
}

QString UpdateChecker::defaultEndpoint()
{
    return defaultEndpointOverride();
}

void UpdateChecker::setDefaultEndpoint(const QString& endpoint)
{
    defaultEndpointOverride() = endpoint;
}

void UpdateChecker::checkForUpdate()
{
    KestruneApplication* app = KestruneApplication::instance();
    // This failure is emitted before the call returns, so listeners must be connected beforehand.
    if (endpoint.isEmpty() || !app || !network_) {
        UpdateInformation information;
        information.failed = true;
        emit finished(information);
        return;
    }
    // With endpoint E, product P, channel C and version 1.2.0 this gives "E/P/C/1.2.0/linux-x64".
    // The arguments are filled in with one call, so a percent sign inside one of them is not taken
    // for a placeholder.
    const QString address = QStringLiteral("%1/%2/%3/%4/%5")
                                .arg(endpoint, app->productId(), app->updateChannel(),
                                     QCoreApplication::applicationVersion(), platformIdentifier());
    TAMSOR_LOG(debug) << "Checking for updates with endpoint '" << address.toStdString() << "'";
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(int(transferTimeout.count()));
    // Cuts an earlier reply off from this object, so that a repeated check reports the outcome of
    // the newest request.
    if (reply_)
        reply_->disconnect(this);
    reply_ = network_->get(request);
    // The transfer timeout starts over whenever bytes move; this timer limits the whole request.
    // Aborting makes the reply finish with an error, which handleReply() reports as a failure. As
    // a child of the reply, the timer goes away with it.
    auto* limit = new QTimer(reply_);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply_, &QNetworkReply::abort);
    limit->start(deadline);
    connect(reply_, &QNetworkReply::finished, this, &UpdateChecker::handleReply);
}

void UpdateChecker::handleReply()
{
    // The reply is taken from the signal's sender, so calling this slot directly does nothing.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // Deletion must wait for the event loop, because the reply is still emitting its signal and is
    // read further down.
    reply->deleteLater();
    UpdateInformation information;
    // Covers timeouts and aborts as well as HTTP error statuses, which Qt reports as errors too.
    if (reply->error() != QNetworkReply::NoError) {
        TAMSOR_LOG(debug) << "Update check returned error " << int(reply->error());
        information.failed = true;
        emit finished(information);
        return;
    }
    // The untouched defaults, neither available nor failed, mean that there is no update.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 204) {
        TAMSOR_LOG(debug) << "Update check returned no content response";
        emit finished(information);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (document.isNull() || !document.isObject()) {
        TAMSOR_LOG(debug) << "Could not parse update response";
        information.failed = true;
        emit finished(information);
        return;
    }
    const QJsonObject data = document.object().value(QStringLiteral("data")).toObject();
    // The service decides what is newer: the offered version is not compared with the running one
    // here.
    information.updateAvailable = true;
    std::tie(information.version, information.versionSuffix) =
        splitVersion(data.value(QStringLiteral("version")).toString());
    information.url = data.value(QStringLiteral("url")).toString();
    information.releaseNotes = data.value(QStringLiteral("releaseNotes")).toString();
    emit finished(information);
    TAMSOR_LOG(debug) << "Update to " << information.version.toString().toStdString()
                      << information.versionSuffix.toStdString() << " available";
}

// Keeps a copy of the information, because the dialog is shown without blocking and outlives the
// handler that created it.
UpdateDialog::UpdateDialog(const UpdateInformation& information, QWidget* parent)
    : QDialog(parent), information_(information)
{
    setObjectName(QStringLiteral("tamsor__UpdateDialog"));
    resize(500, 300);
    setWindowTitle(tr("Update Available"));

    auto* columns = new QHBoxLayout(this);
    columns->setObjectName(QStringLiteral("horizontalLayout_2"));
    columns->setSpacing(18);
    auto* left = new QVBoxLayout;
    left->setObjectName(QStringLiteral("verticalLayout_2"));
    left->setSpacing(6);
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    iconLabel->setFixedSize(48, 48);
    iconLabel->setPixmap(icon(Icon(166)).pixmap(48, 48));
    left->addWidget(iconLabel);
    // The stretching spacer keeps the icon at the top of its column.
    left->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setObjectName(QStringLiteral("verticalLayout"));
    right->setSpacing(6);
    auto* title = new QLabel(tr("A new version of %1 is available").arg(QCoreApplication::applicationName()), this);
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;\nfont-size: 16px;"));
    right->addWidget(title);
    auto* blurb = new QLabel(tr("%1 %2 is now available (you are running %3)")
                                 .arg(QCoreApplication::applicationName(),
                                      information_.version.toString() + information_.versionSuffix,
                                      QCoreApplication::applicationVersion()),
                             this);
    blurb->setObjectName(QStringLiteral("blurb"));
    blurb->setWordWrap(true);
    right->addWidget(blurb);
    auto* notes = new QTextBrowser(this);
    notes->setObjectName(QStringLiteral("notes"));
    // The notes are HTML from the network; with this off, a clicked link neither replaces the text
    // nor opens a browser.
    notes->setOpenLinks(false);
    notes->setOpenExternalLinks(false);
    notes->setHtml(information_.releaseNotes);
    right->addWidget(notes);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    auto* skip = new QPushButton(tr("Skip this Version"), this);
    skip->setObjectName(QStringLiteral("skip"));
    buttons->addWidget(skip);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* remind = new QPushButton(tr("Remind me Later"), this);
    remind->setObjectName(QStringLiteral("remind"));
    buttons->addWidget(remind);
    auto* download = new QPushButton(tr("Download"), this);
    download->setObjectName(QStringLiteral("download"));
    buttons->addWidget(download);
    right->addLayout(buttons);
    columns->addLayout(right);

    // Links the buttons to the slots by name: "skip" goes with on_skip_clicked(). It must come
    // after the buttons are named and made children of this dialog, and renaming one side alone
    // leaves its button without effect.
    QMetaObject::connectSlotsByName(this);
}

void UpdateDialog::on_download_clicked()
{
    // The address comes from the network: only a well-formed https address is handed to the desktop.
    const QUrl url(information_.url, QUrl::StrictMode);
    // An http address, a malformed one or one without a host is logged and not opened.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        TAMSOR_LOG(warning) << "Not opening the offered download address '" << information_.url.toStdString()
                            << "': it is not an https address";
        return;
    }
    // The dialog stays open afterwards, so the other choices remain available.
    QDesktopServices::openUrl(url);
}

void UpdateDialog::on_skip_clicked()
{
    // Stores the numbers without the suffix: skipping 2.4.1-rc2 records 2.4.1.
    if (KestruneApplication* app = KestruneApplication::instance())
        app->setSkippedUpdateVersion(information_.version);
    reject();
}

void UpdateDialog::on_remind_clicked()
{
    // Nothing is stored, so a later check can offer the same version again.
    reject();
}

} // namespace tamsor

#include "moc_update_checker.cpp"
