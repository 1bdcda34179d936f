/*
 * Keeps one list of presets in step with an archive folder and a service's JSON list, and
 * downloads and imports them on request. Entries are matched by package name. A local pass drops
 * entries without a remote side and scans the folder on a worker; a service pass drops those
 * without a local file and merges the fetched list. The signals synchronising and synchronised
 * bracket a pass and drive busy_: no pass starts while it is set, and rescans asked for meanwhile
 * wait. Downloads and imports answer through futures and announce state changes with
 * presetChanged.
 */
#include "presets/preset_remote_sync.h"

#include "presets/preset_exception.h"
#include "presets/preset_id.h"

#include "cell/preset.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "persistence/preset_serialiser.h"
#include "log/log.h"
#include "concurrent/continuation.h"
#include "concurrent/user_file_pool.h"
#include "rm/util/helper_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QSslError>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace editor {

namespace {

// Not owned. The destructor clears it only if it still points to the object being destroyed, since
// another may have been set since.
PresetRemoteSync* processSynchroniser = nullptr;

// Why we ended a reply ourselves, for failureText.
const char* const failureProperty = "rigwrightFailure";

// Shortens exact multiples only, so a limit is never shown rounded: 2097152 gives "2 MB", 3072
// gives "3 kB", and 1536 stays "1536 bytes".
QString sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 kB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString secondsText(int milliseconds)
{
    return QString::fromStdString(rm::secondsText(std::chrono::milliseconds(milliseconds)));
}

// Ends a reply for a reason of ours; the first reason given stays.
void stopReply(QNetworkReply* reply, const QString& reason)
{
    if (reply->isFinished())
        return;
    if (!reply->property(failureProperty).isValid())
        reply->setProperty(failureProperty, reason);
    // abort can emit finished before it returns, so the reason has to be on the reply already for
    // the handlers that call failureText.
    reply->abort();
}

// Host and port must both match. The default of 443 makes an address that names that port equal to
// one that leaves it out. A base that is not https matches nothing.
bool onServiceHost(const QUrl& base, const QUrl& url)
{
    return PresetRemoteSync::isSecureUrl(url) && base.scheme() == QLatin1String("https")
           && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(443) == base.port(443);
}

// A future that has already failed, so that callers meet an early refusal in the same place as a
// late failure: result() throws the PresetException.
template <typename T>
QFuture<T> failedFuture(int code, const QString& detail = {})
{
    QPromise<T> promise;
    promise.start();
    promise.setException(PresetException(code, detail));
    promise.finish();
    return promise.future();
}

} // namespace

PresetRemoteSync::PresetRemoteSync(QString baseUrl, QString presetsPath, QNetworkAccessManager* network,
                                   QObject* parent)
    : QObject(parent), baseUrl_(std::move(baseUrl)), presetsPath_(std::move(presetsPath)), network_(network)
{
    // An error also counts as the end of a pass, so busy_ is cleared on failure too. These
    // connections are made first and therefore run before those of later listeners, who find busy_
    // already false in synchronised and can start the next pass from there.
    connect(this, &PresetRemoteSync::errorOcurred, this, &PresetRemoteSync::synchronised);
    connect(this, &PresetRemoteSync::synchronising, this, [this] { busy_ = true; });
    connect(this, &PresetRemoteSync::synchronised, this, [this] {
        busy_ = false;
        // From the event loop, after the listeners have heard of this end.
        if (pendingRescan_)
            QMetaObject::invokeMethod(this, &PresetRemoteSync::startPendingRescan, Qt::QueuedConnection);
    });
}

PresetRemoteSync::~PresetRemoteSync()
{
    if (processSynchroniser == this)
        processSynchroniser = nullptr;
}

PresetRemoteSync* PresetRemoteSync::instance()
{
    return processSynchroniser;
}

void PresetRemoteSync::setInstance(PresetRemoteSync* sync)
{
    processSynchroniser = sync;
}

// The pointer goes into entries_ and is good only until an entry is added or removed. Code that
// runs later, such as the reply handlers, keeps the id and looks the entry up again.
PresetEntry* PresetRemoteSync::findEntry(const std::string& id)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const PresetEntry& entry) { return entry.package.name == id; });
    return it == entries_.end() ? nullptr : &*it;
}

std::optional<PresetEntry> PresetRemoteSync::entry(const std::string& id) const
{
    // The cast only lets this const method share the search, which changes nothing. The caller
    // gets a copy that outlasts later changes to entries_.
    const PresetEntry* found = const_cast<PresetRemoteSync*>(this)->findEntry(id);
    return found ? std::optional<PresetEntry>(*found) : std::nullopt;
}

std::vector<PresetMetadata> PresetRemoteSync::allMetadata() const
{
    std::vector<PresetMetadata> metadata;
    metadata.reserve(entries_.size());
    for (const PresetEntry& entry : entries_)
        metadata.push_back(entry.package.metadata);
    return metadata;
}

void PresetRemoteSync::setPackageState(const std::string& id, int state)
{
    PresetEntry* found = findEntry(id);
    // A pass may have dropped the entry while its download or import was running; then there is no
    // state to set and nothing to announce.
    if (!found)
        return;
    found->state = state;
    emit presetChanged(id);
}

// Returns 1 if the preset was cached, otherwise 0. Erasing destroys it, so pointers that
// importPreset handed out for this id must no longer be used.
int PresetRemoteSync::unloadPreset(const std::string& id)
{
    return int(loadedPresets_.erase(id));
}

// Has no value for an id that would lead out of the presets folder, which is why ids from the
// service are tested with it before they are listed and again before anything is written.
std::optional<QString> PresetRemoteSync::presetFilePath(const std::string& id) const
{
    return presetArchivePath(presetsPath_, id);
}

bool PresetRemoteSync::isServiceUrl(const QUrl& url) const
{
    return onServiceHost(QUrl(baseUrl_, QUrl::TolerantMode), url);
}

bool PresetRemoteSync::isSecureUrl(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() && !url.host().isEmpty();
}

// Starts a request under the limits for size, silence and total time. Breaking one ends the reply
// through stopReply, so the caller has only finished to handle and gets the cause from
// failureText. The result is null only without a network manager. The caller disposes of the
// reply.
QNetworkReply* PresetRemoteSync::get(const QUrl& url, qint64 maxBytes, Reach reach)
{
    if (!network_)
        return nullptr;
    QNetworkRequest request(url);
    // With this policy a redirect waits until redirectAllowed is emitted, which lets the handler
    // below judge each target before anything is sent to it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setSslConfiguration(ssl_);
    QNetworkReply* reply = network_->get(request);
    // Nothing below refers to the synchroniser: a reply may outlive it.
    const QUrl base(baseUrl_, QUrl::TolerantMode);
    // Why a handshake failed is only told here; the reply's own error says no more than that it did.
    connect(reply, &QNetworkReply::sslErrors, reply, [reply, url](const QList<QSslError>& errors) {
        QStringList reasons;
        for (const QSslError& error : errors)
            reasons.append(error.errorString());
        if (!reply->property(failureProperty).isValid())
            reply->setProperty(
                failureProperty,
                tr("the certificate of %1 was refused (%2)").arg(url.host(), reasons.join(QStringLiteral("; "))));
    });
    connect(reply, &QNetworkReply::redirected, reply, [reply, base, reach](const QUrl& target) {
        // ServiceHost keeps a redirect on the service's own host and port; otherwise another host
        // will do, as long as the address is https.
        if (reach == Reach::ServiceHost ? onServiceHost(base, target) : isSecureUrl(target))
            emit reply->redirectAllowed();
        else
            stopReply(reply, tr("redirected to %1, which is not allowed").arg(target.toString(QUrl::RemoveUserInfo)));
    });
    // Both limits in time: silence (no byte for a while) and the whole request.
    const int silenceMs = limits_.transferTimeoutMs;
    // Both timers are children of the reply and go with it. This one starts again at each sign of
    // life, while the deadline runs through: a server that sends one byte now and then keeps the
    // first from firing but not the second.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setInterval(silenceMs);
    connect(silence, &QTimer::timeout, reply, [reply, silenceMs] {
        stopReply(reply, tr("timed out after %1 without data").arg(secondsText(silenceMs)));
    });
    const auto heard = [silence] { silence->start(); };
    connect(reply, &QNetworkReply::metaDataChanged, silence, heard);
    connect(reply, &QNetworkReply::downloadProgress, silence, heard);
    connect(reply, &QNetworkReply::uploadProgress, silence, heard);
    const int deadlineMs = limits_.deadlineMs;
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply,
            [reply, deadlineMs] { stopReply(reply, tr("timed out after %1").arg(secondsText(deadlineMs))); });
    connect(reply, &QNetworkReply::finished, reply, [silence, deadline] {
        silence->stop();
        deadline->stop();
    });
    silence->start();
    deadline->start(deadlineMs);
    // A size equal to the limit still passes; only one byte more stops the reply.
    const auto overCap = [reply, maxBytes](qint64 bytes) {
        if (bytes > maxBytes)
            stopReply(reply, tr("reply larger than %1").arg(sizeText(maxBytes)));
    };
    // An announced length over the limit ends the reply as soon as the headers are in, before the
    // body has been transferred.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, overCap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            overCap(length.toLongLong());
    });
    // Covers replies that announce no length. The total is then -1 and the larger value is what
    // has arrived: 500 received of -1 gives 500.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [overCap](qint64 received, qint64 total) { overCap(std::max(received, total)); });
    return reply;
}

QString PresetRemoteSync::failureText(const QNetworkReply* reply)
{
    // Our own reason comes first, because a reply we aborted reports by itself only that it was
    // cancelled. The text is empty for a reply that succeeded.
    const QVariant ours = reply->property(failureProperty);
    if (ours.isValid())
        return ours.toString();
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    return {};
}

// Returns the index of the entry, merged or new. A new one starts as Remote with no progress and
// is added without presetChanged; the local pass sets its real state right afterwards.
std::size_t PresetRemoteSync::mergePackage(const PresetPackage& package)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const PresetEntry& entry) { return entry.package.name == package.name; });
    if (it != entries_.end()) {
        updateEntry(*it, package);
        return std::size_t(it - entries_.begin());
    }
    entries_.push_back(PresetEntry{Remote, package, 0});
    return entries_.size() - 1;
}

// Takes over only the side that the package brings, so a service item keeps the local path of the
// entry and a scanned archive keeps its remote addresses.
void PresetRemoteSync::updateEntry(PresetEntry& entry, const PresetPackage& package)
{
    // Any difference counts, not just a higher version. The imported copy is dropped with it, so
    // the next import reads the archive again.
    if (package.metadata.version != entry.package.metadata.version) {
        entry.state = Outdated;
        loadedPresets_.erase(package.name);
    }
    if (package.remote)
        entry.package.remote = package.remote;
    if (package.localPath)
        entry.package.localPath = package.localPath;
    emit presetChanged(package.name);
}

std::string PresetRemoteSync::localPresetId(const QFileInfo& file) const
{
    return localPresetId(QDir(presetsPath_), file);
}

// The id is the path relative to the folder, without the last suffix: "bolt.kxpreset" directly in
// the folder becomes "./bolt", and "arms/bolt.kxpreset" becomes "arms/bolt". Two archives of one
// name in different subfolders thus stay apart.
std::string PresetRemoteSync::localPresetId(const QDir& folder, const QFileInfo& file)
{
    QString directory = folder.relativeFilePath(file.absolutePath());
    if (directory.isEmpty())
        directory = QStringLiteral(".");
    return QStringLiteral("%1/%2").arg(directory, file.completeBaseName()).toStdString();
}

// Runs on a worker thread, so it works from its argument alone and touches no member of the
// synchroniser.
std::vector<PresetPackage> PresetRemoteSync::scanFolder(const QDir& folder)
{
    std::vector<PresetPackage> packages;
    QDirIterator it(folder.absolutePath(), {QStringLiteral("*.kxpreset")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // Caught per file: an archive that cannot be read costs its own entry, not the whole scan.
        try {
            packages.push_back(
                PresetPackage::fromArchive(localPresetId(folder, file), file.absoluteFilePath().toStdString()));
        } catch (const std::exception& e) {
            TAMSOR_LOG(warning) << "Could not load preset "
                                << folder.relativeFilePath(file.absoluteFilePath()).toStdString() << ": " << e.what();
        }
    }
    return packages;
}

void PresetRemoteSync::synchronise()
{
    // mkdir creates the last level only, so the parent has to exist. An empty path means no local
    // presets and is let through. On failure neither pass runs, but listeners still hear
    // synchronised by way of the error signal.
    if (!presetsPath_.isEmpty() && !QFileInfo::exists(presetsPath_) && !QDir().mkdir(presetsPath_)) {
        emit errorOcurred(tr("Preset directory could not be created"));
        return;
    }
    synchroniseLocalThenRemote(*this);
}

QFuture<void> PresetRemoteSync::rescanFolder()
{
    // Between the local pass and the service pass of one synchronisation busy_ is false for a
    // moment. The counter covers that gap: a rescan starting there would set busy_ and make
    // synchroniseRemote return without doing anything.
    if (!busy_ && servicePassesDue_ == 0)
        return synchroniseLocal();
    // Requests that arrive while waiting share one promise, so three changes noted during a pass
    // cost a single scan.
    if (!pendingRescan_) {
        pendingRescan_ = std::make_shared<QPromise<void>>();
        pendingRescan_->start();
    }
    return pendingRescan_->future();
}

void PresetRemoteSync::startPendingRescan()
{
    // Tested again because the call is queued and another pass may have begun in between. The
    // promise then stays where it is and is taken up after that pass.
    if (pendingRescan_ && !busy_ && servicePassesDue_ == 0)
        synchroniseLocal();
}

QFuture<void> PresetRemoteSync::synchroniseLocal()
{
    // The future is ready at once and nothing has been scanned. Callers that need a scan after
    // their own change go through rescanFolder.
    if (busy_)
        return QtFuture::makeReadyFuture();
    // This pass reads the folder after every change noted so far.
    const std::shared_ptr<QPromise<void>> covered = std::exchange(pendingRescan_, nullptr);
    emit synchronising();
    // Destroys every imported preset, so pointers from earlier imports end here.
    loadedPresets_.clear();
    // Entries with no remote side exist only through their file; the scan brings them back if it
    // is still there. The others stay and count as Remote until their archive is found.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const PresetEntry& entry) { return !entry.package.remote; }),
                   entries_.end());
    for (PresetEntry& entry : entries_) {
        entry.package.localPath.reset();
        entry.state = Remote;
        emit presetChanged(entry.package.name);
    }
    // Copied because the task runs on another thread and must not read the member.
    const QString folder = presetsPath_;
    const QFuture<std::vector<PresetPackage>> scan = tamsor::runOnUserFilePool([folder] {
        // A missing folder gives an empty list, just as an empty folder does, and not a failure.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return std::vector<PresetPackage>();
        return scanFolder(QDir(folder));
    });
    // The failure handlers run on this thread, where the continuation ends.
    const QFuture<void> merged =
        tamsor::thenIn(this, scan, [this](const std::vector<PresetPackage>& packages) {
            for (const PresetPackage& package : packages) {
                mergePackage(package);
                setPackageState(package.name, Local);
                // The cache was emptied when the pass began, but an import that ended during the
                // scan may have filled it again.
                if (loadedPresets_.count(package.name))
                    setPackageState(package.name, Loaded);
            }
        }).onFailed([](const std::exception& e) {
              // Logging here turns the failure into a normal end, so the step below still runs.
              // Without that busy_ would stay set and no further pass could start.
              TAMSOR_LOG(error) << "Preset folder scan failed: " << e.what();
          }).onFailed([] { TAMSOR_LOG(error) << "Preset folder scan failed"; });
    return tamsor::thenIn(this, merged, [this, covered] {
        // The signal goes first: busy_ is clear and the listeners have seen the new list by the
        // time those waiting for the rescan continue.
        emit synchronised();
        if (covered)
            covered->finish();
    });
}

void PresetRemoteSync::synchroniseRemote()
{
    // Returns without a signal when there is nothing to do; synchroniseLocalThenRemote relies on
    // this to tell that no pass began.
    if (busy_ || baseUrl_.isEmpty() || !network_)
        return;
    emit synchronising();
    // The mirror image of the local pass. Until the reply is in, the list holds local presets
    // only, and a preset that the service no longer offers does not get its addresses back.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const PresetEntry& entry) { return !entry.package.localPath; }),
                   entries_.end());
    for (PresetEntry& entry : entries_) {
        entry.package.remote.reset();
        emit presetChanged(entry.package.name);
    }
    const QUrl url(baseUrl_ + QStringLiteral("list"), QUrl::TolerantMode);
    // Tested after synchronising was emitted, so that the error closes a pass that listeners have
    // seen begin.
    if (!isServiceUrl(url)) {
        emit errorOcurred(tr("The preset service address must be an https address"));
        return;
    }
    QNetworkReply* reply = get(url, limits_.listBytes);
    // Connected to the slot itself because listFetched finds its reply through sender(). The reply
    // cannot be null, as network_ was tested above.
    connect(reply, &QNetworkReply::finished, this, &PresetRemoteSync::listFetched);
}

// Gives the reason to refuse an item, or nothing if it may be listed. The package must have its
// remote addresses set: the first is the archive's, which download uses, and the second the
// preview's.
std::optional<QString> PresetRemoteSync::checkListItem(const PresetPackage& package) const
{
    if (!presetFilePath(package.name))
        return QStringLiteral("its id leaves the presets folder");
    // "./" begins the ids of the archives directly in the folder, never a service's.
    if (package.name.rfind("./", 0) == 0)
        return QStringLiteral("its id is in the form of a local preset's");
    if (!isSecureUrl(QUrl(QString::fromStdString(package.remote->first), QUrl::TolerantMode))
        || !isSecureUrl(QUrl(QString::fromStdString(package.remote->second), QUrl::TolerantMode)))
        return QStringLiteral("its addresses are not https");
    return std::nullopt;
}

void PresetRemoteSync::listFetched()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // Done before the tests, so that each early return below disposes of the reply too. Each of
    // them also emits errorOcurred, which ends the pass.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit errorOcurred(tr("The preset list could not be fetched: %1").arg(failureText(reply)));
        return;
    }
    const QByteArray body = reply->readAll();
    boost::json::parse_options options;
    // Nesting deeper than this ends as a parse error instead of using up the stack.
    options.max_depth = 32;
    boost::json::stream_parser parser({}, options);
    boost::system::error_code error;
    const std::size_t used = parser.write(body.constData(), std::size_t(body.size()), error);
    // write accepts a document that breaks off in the middle; only finish notices that, say, the
    // closing brace is missing.
    if (!error)
        parser.finish(error);
    if (error) {
        const qsizetype line = body.left(qsizetype(used)).count('\n') + 1;
        emit errorOcurred(tr("The preset list is not valid JSON at line %1: %2")
                              .arg(line)
                              .arg(QString::fromStdString(error.message())));
        return;
    }
    const boost::json::value document = parser.release();
    if (!document.is_object()) {
        emit errorOcurred(tr("The preset list is not a JSON object"));
        return;
    }
    const boost::json::value* items = document.as_object().if_contains("items");
    if (!items) {
        emit errorOcurred(tr("No items in response"));
        return;
    }
    if (!items->is_array()) {
        emit errorOcurred(tr("The items in the response are not a list"));
        return;
    }
    for (const boost::json::value& item : items->as_array()) {
        std::optional<PresetPackage> package;
        // An item that cannot be read leaves package empty and is skipped with a warning; the rest
        // of the list is still taken.
        try {
            package = PresetPackage::fromJson(item);
        } catch (const std::exception&) {}
        const std::optional<QString> reason = package ? checkListItem(*package) : std::nullopt;
        if (package && !reason) {
            mergePackage(*package);
            continue;
        }
        // Taken from the raw JSON, since a failed item has no package to ask for its name.
        const boost::json::value* id = item.is_object() ? item.as_object().if_contains("package") : nullptr;
        TAMSOR_LOG(warning) << "Failed to load remote preset with ID=" << (id ? boost::json::serialize(*id) : "null")
                            << (reason ? ": " + reason->toStdString() : std::string());
    }
    emit synchronised();
}

// Answers at once where it can: with the path of an archive already held, or with a failed future.
// Otherwise it starts the transfer, whose finished handler settles the future.
QFuture<QString> PresetRemoteSync::download(const std::string& id)
{
    TAMSOR_LOG(debug) << "Downloading preset: " << id;
    PresetEntry* found = findEntry(id);
    if (!found)
        return failedFuture<QString>(PresetException::PresetNotFound);
    // Both are needed. An entry that has a file but whose state lies outside the mask is fetched
    // again.
    if ((found->state & presetAvailableMask) && found->package.localPath) {
        TAMSOR_LOG(debug) << "Preset is already downloaded";
        return QtFuture::makeReadyFuture(QString::fromStdString(*found->package.localPath));
    }
    if (!found->package.remote || !network_)
        return failedFuture<QString>(PresetException::NoRemoteEndpoint);
    if (presetsPath_.isEmpty())
        return failedFuture<QString>(PresetException::NoLocalPath);
    // Refused before the transfer, because downloadFinished will write to the path made from this
    // id.
    if (!presetFilePath(id))
        return failedFuture<QString>(PresetException::WriteFailed);
    const QUrl url(QString::fromStdString(found->package.remote->first), QUrl::TolerantMode);
    if (!isSecureUrl(url))
        return failedFuture<QString>(
            PresetException::NetworkError,
            tr("the download address %1 is not https").arg(url.toString(QUrl::RemoveUserInfo)));

    // Shared by the two reply handlers below, which become its last holders. If the synchroniser
    // is destroyed first, they go with it and the unfinished promise cancels the future.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->setProgressRange(0, 100);
    promise->start();
    promise->setProgressValueAndText(1, tr("Connecting to server"));
    QNetworkReply* reply = get(url, limits_.archiveBytes, Reach::AnyHttpsHost);
    setPackageState(id, Downloading);

    // Cancelling the future stops the transfer.
    auto* watcher = new QFutureWatcher<QString>(reply);
    // abort makes the reply finish, and the finished handler then sees the cancelled promise and
    // resets the state. The watcher is a child of the reply and needs no cleaning up.
    connect(watcher, &QFutureWatcher<QString>::canceled, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    watcher->setFuture(promise->future());
    downloads_[id] = promise->future();

    connect(reply, &QNetworkReply::downloadProgress, this, [this, promise, reply, id](qint64 received, qint64 total) {
        if (promise->isCanceled())
            return;
        int progress = 1;
        QString text;
        // Without an announced size there is no share to show until the end.
        if (total > 0 && reply->header(QNetworkRequest::ContentLengthHeader).isValid()) {
            // Held between 1 and 100, so a running download never shows nothing: 1 byte of 1000
            // gives 0 and becomes 1, while 500 of 1000 gives 50.
            progress = std::clamp(int(double(received) / double(total) * 100.0), 1, 100);
            text = tr("Downloading");
        } else {
            text = tr("Downloading %1 kB").arg(received / 1024);
        }
        // Looked up anew, because a pass during the transfer may have moved or removed the entry.
        if (PresetEntry* entry = findEntry(id))
            entry->progress = progress;
        promise->setProgressValueAndText(progress, text);
        emit presetChanged(id);
    });
    connect(reply, &QNetworkReply::finished, this, [this, promise, reply, id] {
        reply->deleteLater();
        // Removed before the future ends, so that a continuation can start a new download of the
        // same id without losing its record.
        downloads_.erase(id);
        if (promise->isCanceled()) {
            setPackageState(id, Remote);
        } else {
            // downloadFinished reports failure by throwing. The exception is moved into the future
            // here, as it must not leave a slot and pass through the event loop.
            try {
                promise->addResult(downloadFinished(reply, id));
            } catch (const PresetException& e) {
                promise->setException(e);
            }
        }
        promise->finish();
    });
    return promise->future();
}

// True means only that a running download was told to stop; the state changes later, when the
// reply finishes.
bool PresetRemoteSync::cancelDownload(const std::string& id)
{
    const auto running = downloads_.find(id);
    if (running == downloads_.end())
        return false;
    // A copied QFuture shares its state with the original, so cancelling the copy cancels the
    // download.
    QFuture<QString> download = running->second;
    download.cancel();
    return true;
}

QString PresetRemoteSync::downloadFinished(QNetworkReply* reply, const std::string& id)
{
    // Set first, so that each throw below leaves the preset as one that can be downloaded again.
    setPackageState(id, Remote);
    if (presetsPath_.isEmpty())
        throw PresetException(PresetException::NoLocalPath);
    if (reply->error() != QNetworkReply::NoError) {
        const QString reason = failureText(reply);
        TAMSOR_LOG(warning) << "Preset download of " << id << " failed: " << reason.toStdString();
        throw PresetException(PresetException::NetworkError, reason);
    }
    const std::optional<QString> path = presetFilePath(id);
    if (!path)
        throw PresetException(PresetException::WriteFailed);
    const QFileInfo info(*path);
    // Ids may contain folders: "arms/bolt" needs "arms" to exist before the file can be opened.
    if (!QDir().mkpath(info.absolutePath()))
        throw PresetException(PresetException::MakeDirectoryFailed);
    // All or nothing: the archive replaces the old file only once it is complete.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        throw PresetException(PresetException::WriteFailed);
    const QByteArray body = reply->readAll();
    // A short write or a failed commit leaves an older archive as it was.
    if (file.write(body) != body.size() || !file.commit())
        throw PresetException(PresetException::WriteFailed);
    // The entry may have gone during the transfer; the file is kept all the same. State and path
    // are both set before the one presetChanged below, so listeners see them together.
    if (PresetEntry* entry = findEntry(id)) {
        entry->state = Local;
        entry->package.localPath = info.absoluteFilePath().toStdString();
    }
    TAMSOR_LOG(debug) << "Downloaded preset to " << info.absoluteFilePath().toStdString();
    emit presetChanged(id);
    return info.absoluteFilePath();
}

// The pointer it yields stays the property of loadedPresets_. Concurrent calls for one id share a
// load, and later calls get the cached preset.
QFuture<const urdf::Preset*> PresetRemoteSync::importPreset(const std::string& id)
{
    TAMSOR_LOG(debug) << "Importing preset: " << id;
    PresetEntry* found = findEntry(id);
    if (!found)
        return failedFuture<const urdf::Preset*>(PresetException::PresetNotFound);
    if (!found->package.localPath)
        return failedFuture<const urdf::Preset*>(PresetException::NotDownloaded);
    // Comes before the cache, as each import of a parametric preset opens a session of its own.
    if (!found->package.parameterValues.empty())
        return importParametric(found->package);
    // A second request during the load gets the same future, so the archive is not read twice.
    if (const auto pending = pendingImports_.find(id); pending != pendingImports_.end())
        return pending->second;
    if (const auto cached = loadedPresets_.find(id); cached != loadedPresets_.end()) {
        TAMSOR_LOG(debug) << "Preset already imported. Re-Rolling UUIDs...";
        // The same object is handed out again. New UUIDs keep a second insertion from repeating
        // those of the first, but earlier holders of the pointer see the change too.
        urdf::rerollUuids(cached->second->world.get());
        return QtFuture::makeReadyFuture<const urdf::Preset*>(cached->second.get());
    }

    setPackageState(id, Importing);
    // The worker gets copies, since entries_ and the options may change while it loads.
    const PresetPackage package = found->package;
    const urdf::SaveOptions options = loadOptions_;
    const QFuture<std::shared_ptr<urdf::Preset>> task =
        tamsor::runOnUserFilePool([package, options]() -> std::shared_ptr<urdf::Preset> {
            // The loader's failures reach the caller by name, not as an
            // unnamed exception of the task runner.
            try {
                urdf::PresetSerialiser serialiser(package, options);
                return std::shared_ptr<urdf::Preset>(urdf::Preset::load(serialiser));
            } catch (const std::exception& e) {
                throw PresetException(PresetException::ImportDownloadFailed, QString::fromUtf8(e.what()));
            } catch (...) {
                throw PresetException(PresetException::ImportDownloadFailed);
            }
        });
    QFuture<const urdf::Preset*> imported =
        tamsor::thenIn(this, task, [this, id](QFuture<std::shared_ptr<urdf::Preset>> loaded) -> const urdf::Preset* {
            // Cleared whatever the outcome, before any state change is announced, so that a
            // listener reacting to a failure starts a new load and does not get the failed future.
            pendingImports_.erase(id);
            std::shared_ptr<urdf::Preset> preset;
            try {
                // result() throws again what the loader threw. After the state is reset it is
                // passed on to the future of the caller.
                preset = loaded.result();
            } catch (...) {
                // Still on disk: it can be imported again.
                setPackageState(id, Local);
                throw;
            }
            TAMSOR_LOG(debug) << "Preset " << id << " imported successfully";
            setPackageState(id, Loaded);
            // The task's copy is the only other holder and ends here.
            return cachePreset(id, std::move(*preset));
        });
    pendingImports_[id] = imported;
    return imported;
}

QFuture<const urdf::Preset*> PresetRemoteSync::importParametric(const PresetPackage& package)
{
    // Both an unset callback and one that returns no session mean that this program cannot ask for
    // the parameters.
    ParametricImportSession* session = parametricImport_ ? parametricImport_(package) : nullptr;
    if (!session)
        return failedFuture<const urdf::Preset*>(PresetException::ImportDownloadFailed,
                                                 tr("Parametric presets cannot be imported here"));
    const std::string id = package.name;
    // A synchronisation may bring a new version of the preset while the user chooses.
    connect(this, &PresetRemoteSync::synchronised, session->sessionContext(), [this, session, id] {
        // If the synchronisation removed the preset, the session goes on with the package it has.
        // The connection ends with the session's context object.
        if (const PresetEntry* current = findEntry(id))
            session->refreshPackage(current->package);
    });
    return tamsor::thenIn(this, session->outcome(),
                          [this, id](std::shared_ptr<urdf::Preset> preset) -> const urdf::Preset* {
                              // A session that ends without a preset counts as a failed import, so
                              // callers never receive a null pointer as a success.
                              if (!preset)
                                  throw PresetException(PresetException::ImportDownloadFailed);
                              return cachePreset(id, std::move(*preset));
                          });
}

// Moves the parts into an object of its own and leaves the given preset emptied. The returned
// address holds until the preset is unloaded, its version changes, a local pass begins or another
// import under this id takes the slot.
const urdf::Preset* PresetRemoteSync::cachePreset(const std::string& id, urdf::Preset&& preset)
{
    auto owned = std::make_unique<urdf::Preset>();
    owned->world = std::move(preset.world);
    owned->preview = std::move(preset.preview);
    owned->contents = std::move(preset.contents);
    std::unique_ptr<urdf::Preset>& slot = loadedPresets_[id];
    slot = std::move(owned);
    return slot.get();
}

// Copies an archive into the presets folder, rescans it and yields the id under which the preset
// is then listed.
QFuture<std::string> PresetRemoteSync::importFromFilesystem(const QString& path)
{
    if (presetsPath_.isEmpty())
        return failedFuture<std::string>(PresetException::NoLocalPath);
    // A dropped file may be large or lie on a slow drive (or never end: a named pipe): it is read and
    // copied on the pool of the user's files.
    const QString presetsPath = presetsPath_;
    const QFuture<QString> copied = tamsor::runOnUserFilePool([path, presetsPath] {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            throw PresetException(PresetException::WriteFailed);
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            throw PresetException(PresetException::WriteFailed);

        // A file of that name already in the folder is never replaced: the same
        // bytes are that preset, other bytes go beside it under the next free number.
        const QDir folder(presetsPath);
        const QFileInfo sourceInfo(path);
        QString target = folder.absoluteFilePath(sourceInfo.fileName());
        bool present = false;
        // With "bolt.kxpreset" taken by other bytes the next tries are "bolt_2.kxpreset" and
        // "bolt_3.kxpreset". Each taken name is compared as well, so dropping the same file again
        // finds its numbered copy and adds no further one.
        for (int number = 2; QFileInfo::exists(target); ++number) {
            QFile existing(target);
            // The size is compared first, which spares reading most files that differ.
            if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes) {
                present = true;
                break;
            }
            target = folder.absoluteFilePath(
                QStringLiteral("%1_%2.%3").arg(sourceInfo.completeBaseName()).arg(number).arg(sourceInfo.suffix()));
        }
        if (!present) {
            QSaveFile copy(target);
            if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
                throw PresetException(PresetException::WriteFailed);
        }
        return target;
    });
    // The copy is a change of the folder: a pass already running may have read it before.
    return tamsor::thenIn(this, copied,
                          [this](const QString& target) {
                              // The id is given out only after the rescan, so the caller can look
                              // the entry up at once. unwrap turns the nested future into a plain
                              // one.
                              return tamsor::thenIn(this, rescanFolder(),
                                                    [this, target] { return localPresetId(QFileInfo(target)); });
                          })
        .unwrap();
}

QFuture<void> synchroniseLocalThenRemote(PresetRemoteSync& sync)
{
    QPointer<PresetRemoteSync> library(&sync);
    // Holds back rescans until the service pass has had its turn; it is taken back just before
    // that pass is tried.
    ++sync.servicePassesDue_;
    return tamsor::thenIn(&sync, sync.synchroniseLocal(),
                          [library]() -> QFuture<void> {
                              // Settled when the service pass ends, whether well or with an error;
                              // the future tells that it is over, not that it succeeded.
                              auto listed = std::make_shared<QPromise<void>>();
                              listed->start();
                              if (!library) {
                                  listed->finish();
                                  return listed->future();
                              }
                              // Lives until the service pass ends; with it go the promise's last holders, which
                              // cancels the future should the library go first.
                              auto* waiter = new QObject(library);
                              auto ended = std::make_shared<bool>(false);
                              // One error arrives here twice, since errorOcurred is also passed on
                              // as synchronised. The flag lets the promise finish only once.
                              const auto end = [listed, waiter, ended] {
                                  if (*ended)
                                      return;
                                  *ended = true;
                                  listed->finish();
                                  waiter->deleteLater();
                              };
                              QObject::connect(library, &PresetRemoteSync::synchronised, waiter, end);
                              QObject::connect(library, &PresetRemoteSync::errorOcurred, waiter, end);
                              bool started = false;
                              // synchroniseRemote returns nothing, so the signal shows whether it
                              // began. The handler refers to a local variable and is therefore
                              // disconnected before this function returns.
                              const auto probe = QObject::connect(library, &PresetRemoteSync::synchronising,
                                                                  [&started] { started = true; });
                              --library->servicePassesDue_;
                              library->synchroniseRemote();
                              QObject::disconnect(probe);
                              // A rescan that starts now is no service pass of this future's.
                              library->startPendingRescan();
                              QFuture<void> future = listed->future();
                              // No pass began, for instance without a service address, so no
                              // signal would ever come to finish the future. A refused address
                              // does begin one and has already ended it by now.
                              if (!started)
                                  end();
                              return future;
                          })
        .unwrap();
}

} // namespace editor

#include "moc_preset_remote_sync.cpp"
