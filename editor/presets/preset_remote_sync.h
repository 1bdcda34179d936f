#pragma once

#include "persistence/preset_package.h"
#include "persistence/save_options.h"

#include <QFuture>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDir;
class QFileInfo;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace editor {

namespace urdf {
class Preset;
}

// Where a preset stands; each state is one bit, so readers test sets of them
// with a mask, but an entry holds exactly one.
enum PresetState : int
{
    Remote = 0x1,
    Downloading = 0x10,
    Local = 0x100,
    Importing = 0x1000,
    Loaded = 0x10000,
    Outdated = 0x1000000,
};
// Usable without a download.
inline constexpr int presetAvailableMask = Local | Loaded;

struct PresetEntry
{
    int state = Remote;
    PresetPackage package;
    int progress = 0; // last download progress, 0 to 100
};

// The user's part of importing a parametric preset: the dialog in which the
// parameters are chosen. It lives in a layer above this one, which installs
// a factory with PresetRemoteSync::setParametricImportFactory.
class ParametricImportSession
{
public:
    virtual ~ParametricImportSession() = default;
    // The object the session lives in; connections made for it end with it.
    virtual QObject* sessionContext() = 0;
    // The preset's package after a synchronisation while the session is open.
    virtual void refreshPackage(const PresetPackage& package) = 0;
    // Ends with the preset the user confirmed; fails with PresetException 4
    // when the user cancels, and is canceled when the session goes away
    // without an answer. The preset is no longer the session's.
    virtual QFuture<std::shared_ptr<urdf::Preset>> outcome() = 0;
};
// Opens a session for the package (shown, not modal); null when none can be opened.
using ParametricImportFactory = std::function<ParametricImportSession*(const PresetPackage& package)>;

// What the preset service may send and how long it may take; a reply over its
// cap or its time is aborted and handled like a network error, whose text
// says which limit it met.
struct PresetServiceLimits
{
    qint64 listBytes = qint64(16) << 20;
    qint64 previewBytes = qint64(8) << 20;
    qint64 archiveBytes = qint64(512) << 20;
    // Longest silence: no byte for this long ends a request.
    int transferTimeoutMs = 30000;
    // Longest request, however steadily its bytes come.
    int deadlineMs = 120000;
};

// The one list of presets the editor knows: the archives of the local presets
// folder merged with the list of the preset service. Lives on the GUI thread;
// only the folder scan runs on the thread pool.
class PresetRemoteSync : public QObject
{
    Q_OBJECT
public:
    // baseUrl: the service's https address ending in "/", or empty to list the
    // local folder only. network: the application's shared access manager.
    PresetRemoteSync(QString baseUrl, QString presetsPath, QNetworkAccessManager* network, QObject* parent = nullptr);
    ~PresetRemoteSync() override;

    // The process-wide synchroniser, set by the application at start-up (null before).
    static PresetRemoteSync* instance();
    static void setInstance(PresetRemoteSync* sync);

    const std::vector<PresetEntry>& entries() const { return entries_; }
    std::optional<PresetEntry> entry(const std::string& id) const;
    std::vector<PresetMetadata> allMetadata() const;
    QString presetsPath() const { return presetsPath_; }
    QString baseUrl() const { return baseUrl_; }
    bool isBusy() const { return busy_; }

    void setPackageState(const std::string& id, int state);
    int unloadPreset(const std::string& id);
    const std::map<std::string, std::unique_ptr<urdf::Preset>>& loadedPresets() const { return loadedPresets_; }

    // Downloads a listed preset into the folder: the future reports progress
    // 1..100 and ends with the archive's absolute path, or fails with a
    // PresetException. Cancelling it aborts the transfer and writes nothing.
    virtual QFuture<QString> download(const std::string& id);

    // Loads a downloaded preset into the loaded-preset cache and yields it;
    // the pointer stays the cache's and is valid until that slot changes (a
    // local pass, unloadPreset, a new version). Importing a cached preset again
    // gives its elements fresh UUIDs. Imports of one id started while its load
    // runs share that load. Failures: PresetException 0 (unknown id), 3 (not
    // downloaded), 7 (the archive could not be loaded, with the loader's text
    // as detail); the entry is Local again after a failed load.
    virtual QFuture<const urdf::Preset*> importPreset(const std::string& id);
    // Copies a preset archive from outside into the top of the presets folder,
    // rescans and yields the copy's id. A file of that name with the same bytes
    // is re-used; one with other bytes is kept and the copy named
    // "<base>_2.kxpreset" (the next free number). Failures: PresetException 2
    // (no folder), 6 (source unreadable or copy failed).
    QFuture<std::string> importFromFilesystem(const QString& path);
    // What loading a preset may unpack and run (the caller's preferences).
    void setLoadOptions(const urdf::SaveOptions& options) { loadOptions_ = options; }
    const urdf::SaveOptions& loadOptions() const { return loadOptions_; }
    // Where the user expands a parametric preset, which every import of it
    // goes through (code 4 when the user cancels); without a factory such an
    // import fails with code 7.
    void setParametricImportFactory(ParametricImportFactory factory) { parametricImport_ = std::move(factory); }
    // Cancels the running download of the preset (as cancelling its future
    // does); false when none runs.
    bool cancelDownload(const std::string& id);

    // The archive a preset id names inside the presets folder, or nullopt when
    // the id could lead elsewhere (presetArchivePath's rule). Ids from outside
    // pass through it.
    // Without a presets folder a well-formed id gives an empty path.
    std::optional<QString> presetFilePath(const std::string& id) const;
    // Whether url is https on the service's host.
    bool isServiceUrl(const QUrl& url) const;
    // Whether url is https on some host, without credentials in it: where the
    // service's list may send downloads and previews (a content server). The
    // host must show a valid certificate, as on every request.
    static bool isSecureUrl(const QUrl& url);
    // Where a request may lead, redirects included.
    enum class Reach
    {
        ServiceHost,
        AnyHttpsHost
    };
    // Sends a GET with the service's rules: the silence limit and the
    // deadline, the size cap, redirects only within reach, and the TLS
    // configuration below.
    QNetworkReply* get(const QUrl& url, qint64 maxBytes, Reach reach = Reach::ServiceHost);
    // What went wrong with a finished reply, in words: the limit it met
    // ("timed out after 120 s", "reply larger than 16 MB") or the network's
    // own text. Empty when nothing did.
    static QString failureText(const QNetworkReply* reply);

    const PresetServiceLimits& limits() const { return limits_; }
    void setLimits(const PresetServiceLimits& limits) { limits_ = limits; }
    // The TLS settings of every request (the default configuration unless set).
    void setSslConfiguration(const QSslConfiguration& configuration) { ssl_ = configuration; }

    // Used by the passes.
    std::size_t mergePackage(const PresetPackage& package);
    void updateEntry(PresetEntry& entry, const PresetPackage& package);
    std::string localPresetId(const QFileInfo& file) const;
    static std::string localPresetId(const QDir& folder, const QFileInfo& file);
    static std::vector<PresetPackage> scanFolder(const QDir& folder);

signals:
    void synchronising();
    void synchronised();
    void errorOcurred(const QString& error);
    void presetChanged(const std::string& id);

public slots:
    QFuture<void> synchroniseLocal();
    void synchroniseRemote();
    void synchronise();
    void listFetched();

private:
    PresetEntry* findEntry(const std::string& id);
    std::optional<QString> checkListItem(const PresetPackage& package) const;
    QString downloadFinished(QNetworkReply* reply, const std::string& id);
    QFuture<const urdf::Preset*> importParametric(const PresetPackage& package);
    // Moves a preset into the cache slot of id, replacing what it held.
    const urdf::Preset* cachePreset(const std::string& id, urdf::Preset&& preset);

    std::vector<PresetEntry> entries_;
    QString baseUrl_;
    QString presetsPath_;
    bool busy_ = false;
    std::map<std::string, std::unique_ptr<urdf::Preset>> loadedPresets_;
    QNetworkAccessManager* network_;
    PresetServiceLimits limits_;
    QSslConfiguration ssl_ = QSslConfiguration::defaultConfiguration();
    urdf::SaveOptions loadOptions_;
    std::map<std::string, QFuture<const urdf::Preset*>> pendingImports_;
    ParametricImportFactory parametricImport_;
    std::map<std::string, QFuture<QString>> downloads_;
};

// Scans the presets folder, then asks the service for its list. Finishes once the list has
// arrived or failed, or right after the scan when no service pass starts, so that a preset named
// from outside (a link) is known wherever it lies. Cancelled when the library goes first.
QFuture<void> synchroniseLocalThenRemote(PresetRemoteSync& sync);

} // namespace editor
