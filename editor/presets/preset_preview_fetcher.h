#pragma once

#include "persistence/preset_package.h"

#include <QObject>
#include <QPixmap>

namespace editor {

class PresetRemoteSync;

// Fetches the preview image of one preset: "preview.png" of its local archive,
// read off the GUI thread, or the service's preview address. Signals fetched
// once, with a null pixmap when nothing could be had.
class PresetPreviewFetcher : public QObject
{
    Q_OBJECT
public:
    class Impl;

    // sync sends the service requests; without one only local previews are read.
    PresetPreviewFetcher(PresetPackage package, PresetRemoteSync* sync, QObject* parent = nullptr);
    ~PresetPreviewFetcher() override;

    QPixmap pixmap() const;

public slots:
    void fetch();

signals:
    void fetched();

private:
    Impl* impl_;
};

} // namespace editor
