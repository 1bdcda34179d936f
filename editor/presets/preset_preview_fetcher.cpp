/*
 * Loads the preview image of one preset and hands it over as a pixmap. The outer class forwards to
 * Impl, whose fetch prefers the local archive, read on a one-thread pool, and otherwise asks the
 * synchroniser for the service's preview address. A result is stored before fetched is emitted, so
 * a listener can call pixmap() straight from the signal.
 */
#include "presets/preset_preview_fetcher.h"

#include "presets/preset_remote_sync.h"

#include "persistence/zip_archive.h"

#include "concurrent/continuation.h"

#include <QFuture>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace editor {

namespace {

// One thread, so local previews arrive in the order they were asked for.
QThreadPool& previewReadPool()
{
    // Created on first use and never deleted, so that no static destructor waits at exit for a
    // read still running.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

QImage readArchivePreview(const QString& archive, qint64 maxBytes)
{
    // An archive that throws and one without the entry end alike, as a null image.
    try {
        const std::optional<QByteArray> bytes = readArchiveEntry(archive, QStringLiteral("preview.png"), maxBytes);
        if (bytes)
            return QImage::fromData(*bytes, "PNG");
    } catch (const std::exception&) {}
    return {};
}

} // namespace

class PresetPreviewFetcher::Impl : public QObject
{
    Q_OBJECT
public:
    Impl(PresetPackage package_, PresetRemoteSync* sync_, QObject* parent)
        : QObject(parent), package(std::move(package_)), sync(sync_)
    {}

    QPixmap pixmap;
    PresetPackage package;
    // Null once the synchroniser is gone; fetch then takes the default limit and skips the
    // service.
    QPointer<PresetRemoteSync> sync;

public slots:
    void fetch()
    {
        const qint64 maxBytes = sync ? sync->limits().previewBytes : PresetServiceLimits().previewBytes;
        if (package.localPath) {
            const QString archive = QString::fromStdString(*package.localPath);
            const QFuture<QImage> read = QtConcurrent::run(
                &previewReadPool(), [archive, maxBytes] { return readArchivePreview(archive, maxBytes); });
            // A QPixmap belongs to the GUI thread, so the pool returns a QImage and it is
            // converted here.
            tamsor::thenIn(this, read, [this](const QImage& image) {
                pixmap = QPixmap::fromImage(image);
                emit fetched();
            });
            return;
        }
        if (package.remote && sync) {
            QNetworkReply* reply = sync->get(QUrl(QString::fromStdString(package.remote->second), QUrl::TolerantMode),
                                             maxBytes, PresetRemoteSync::Reach::AnyHttpsHost);
            // Without a network manager there is no reply. The signal then comes before fetch
            // returns, so connect to fetched before calling it.
            if (!reply) {
                emit fetched();
                return;
            }
            connect(reply, &QNetworkReply::finished, this, [this, reply] {
                if (reply->error() == QNetworkReply::NoError)
                    pixmap.loadFromData(reply->readAll());
                reply->deleteLater();
                emit fetched();
            });
            return;
        }
        // Nothing to fetch from: done at once, so the caller can let go of the fetcher.
        emit fetched();
    }

signals:
    void fetched();
};

PresetPreviewFetcher::PresetPreviewFetcher(PresetPackage package, PresetRemoteSync* sync, QObject* parent)
    : QObject(parent), impl_(new Impl(std::move(package), sync, this))
{
    connect(impl_, &Impl::fetched, this, &PresetPreviewFetcher::fetched);
}

PresetPreviewFetcher::~PresetPreviewFetcher() = default;

QPixmap PresetPreviewFetcher::pixmap() const
{
    return impl_->pixmap;
}

void PresetPreviewFetcher::fetch()
{
    impl_->fetch();
}

} // namespace editor

#include "preset_preview_fetcher.moc"

#include "moc_preset_preview_fetcher.cpp"
