#pragma once

#include <QAbstractListModel>
#include <QMap>
#include <QPixmap>

#include <string>

namespace editor {

class PresetRemoteSync;
struct PresetEntry;

// A preset type's name ("Preset Types") and its icon at 32 pixels; empty and
// null for a value outside 0 to 3.
QString presetTypeName(int type);
QPixmap presetTypePixmap(int type);

// The synchroniser's entries as a flat, read-only list: name, preview (or
// type icon), tool tip, greyed text for presets not held locally, and the
// drag data that carries a preset id.
class PresetSyncListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    PresetSyncListModel(PresetRemoteSync* sync, QObject* parent = nullptr);
    ~PresetSyncListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The entry of index's row; std::out_of_range outside the list.
    const PresetEntry& entry(const QModelIndex& index) const;

public slots:
    void fetchImages();
    void presetChanged(const std::string& id);

private:
    PresetRemoteSync* sync_;
    QMap<std::string, QPixmap> images_;
    bool resetting_ = false;
};

} // namespace editor
