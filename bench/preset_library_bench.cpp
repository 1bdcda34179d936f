// A local pass of the preset library over folders of preset archives with previews, with the
// list model fetching every preview: the time of the whole pass and the longest stretch in
// which the GUI thread could not handle an event.

#include "persistence/zip_archive.h"
#include "presets/preset_list_model.h"
#include "presets/preset_preview_fetcher.h"
#include "presets/preset_remote_sync.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

QGuiApplication& presetBenchApplication()
{
    static int argc = 1;
    static char name[] = "preset_library_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

// A folder of count archives, each with "preset.json", a model file and a 256 x 256 preview.
const QTemporaryDir& presetBenchFolder(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    std::unique_ptr<QTemporaryDir>& folder = folders[count];
    if (folder)
        return *folder;
    folder = std::make_unique<QTemporaryDir>();
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray preview;
    QBuffer buffer(&preview);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QTemporaryDir content;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(content.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    write(QStringLiteral("preview.png"), preview);
    write(QStringLiteral("model.json"), QByteArray(20000, ' ') + "{}");
    for (int i = 0; i < 10; ++i)
        QDir(folder->path()).mkpath(QStringLiteral("group%1").arg(i));
    for (int i = 0; i < count; ++i) {
        write(QStringLiteral("preset.json"),
              QStringLiteral(R"({"name": "Preset %1", "author": "bench", "version": "1", "type": "robot"})")
                  .arg(i)
                  .toUtf8());
        editor::packDirectory(content.path(),
                              folder->filePath(QStringLiteral("group%1/preset%2.kxpreset").arg(i % 10).arg(i)));
    }
    return *folder;
}

void BM_PresetLocalPass(benchmark::State& state)
{
    presetBenchApplication();
    const int count = int(state.range(0));
    const QTemporaryDir& folder = presetBenchFolder(count);
    editor::PresetRemoteSync sync(QString(), folder.path(), nullptr);
    editor::PresetSyncListModel model(&sync);
    qint64 longestStretch = 0;
    for (auto _ : state) {
        int previews = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStretch = std::max(longestStretch, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        sinceTick.start();
        ticker.start();
        bool ended = false;
        const QMetaObject::Connection passEnd =
            QObject::connect(&sync, &editor::PresetRemoteSync::synchronised, &model, [&] {
                // The model has just started one fetcher per row.
                ended = true;
                for (auto* fetcher : model.findChildren<editor::PresetPreviewFetcher*>())
                    QObject::connect(fetcher, &editor::PresetPreviewFetcher::fetched, &model, [&] { ++previews; });
            });
        sync.synchroniseLocal();
        // The pass has ended when every row has its preview.
        QElapsedTimer bound;
        bound.start();
        while ((!ended || previews < count) && !bound.hasExpired(20000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
        QObject::disconnect(passEnd);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["gui_stretch_ms"] = double(longestStretch) / 1e6;
    state.SetComplexityN(count);
}

} // namespace

BENCHMARK(BM_PresetLocalPass)->Arg(20)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
