/*
 * Presents the synchroniser's presets as a Qt list whose rows can be dragged by id. Rows are read
 * straight from sync_->entries(); the model itself keeps the fetched images, keyed by preset id,
 * and whether a reset is open. A synchronisation pass is wrapped in one model reset, after which
 * fetchImages() requests a preview per entry, and each arrival is reported through presetChanged()
 * as a change of its row.
 */
#include "presets/preset_list_model.h"

#include "presets/preset_preview_fetcher.h"
#include "presets/preset_remote_sync.h"

#include "constants/mime_types.h"
#include "icons/icons.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>

#include <stdexcept>

namespace editor {

QString presetTypeName(int type)
{
    // Indexed by the numeric preset type, in the same order as the icons in presetTypePixmap(): 1
    // is the tool in both.
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("Preset Types", "Other"),
        QT_TRANSLATE_NOOP("Preset Types", "Tool"),
        QT_TRANSLATE_NOOP("Preset Types", "Workstation"),
        QT_TRANSLATE_NOOP("Preset Types", "Robot"),
    };
    if (type < 0 || type >= int(std::size(names)))
        return {};
    return QCoreApplication::translate("Preset Types", names[type]);
}

QPixmap presetTypePixmap(int type)
{
    static const tamsor::Icon icons[] = {tamsor::Icon::Brick, tamsor::Icon::Tool, tamsor::Icon::Kinematics,
                                         tamsor::Icon::Robot};
    if (type < 0 || type >= int(std::size(icons)))
        return {};
    return tamsor::icon(icons[type]).pixmap(32, QIcon::Normal, QIcon::Off);
}

PresetSyncListModel::PresetSyncListModel(PresetRemoteSync* sync, QObject* parent)
    : QAbstractListModel(parent), sync_(sync)
{
    connect(sync_, &PresetRemoteSync::presetChanged, this, &PresetSyncListModel::presetChanged);
    // A pass replaces the list: one reset around it, and no row changes inside
    // it. A failure may end a pass that never began.
    connect(sync_, &PresetRemoteSync::synchronising, this, [this] {
        if (resetting_)
            return;
        resetting_ = true;
        beginResetModel();
    });
    connect(sync_, &PresetRemoteSync::synchronised, this, [this] {
        if (!resetting_)
            return;
        resetting_ = false;
        endResetModel();
    });
    // Connected after the handler that ends the reset, because Qt calls slots in connection order:
    // by the time images are requested, resetting_ is false and row changes are reported again.
    connect(sync_, &PresetRemoteSync::synchronised, this, &PresetSyncListModel::fetchImages);
}

PresetSyncListModel::~PresetSyncListModel() = default;

int PresetSyncListModel::rowCount(const QModelIndex&) const
{
    return int(sync_->entries().size());
}

const PresetEntry& PresetSyncListModel::entry(const QModelIndex& index) const
{
    // at() throws std::out_of_range for a bad row; an invalid index has row -1, which becomes a
    // huge unsigned number. data() therefore checks the index first.
    return sync_->entries().at(std::size_t(index.row()));
}

QVariant PresetSyncListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PresetEntry& presetEntry = entry(index);
    const PresetMetadata& metadata = presetEntry.package.metadata;
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(metadata.name);
    case Qt::DecorationRole: {
        // Null until a preview has been fetched, in which case the icon of the preset's type
        // stands in.
        QPixmap pixmap = images_.value(presetEntry.package.name);
        if (pixmap.isNull())
            pixmap = presetTypePixmap(int(metadata.type));
        if (pixmap.isNull())
            return pixmap;
        // The aspect ratio is ignored, so a 64 by 32 image is squeezed to a square.
        return pixmap.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    case Qt::ToolTipRole:
        // arg() fills the lowest-numbered markers first, so %2 takes the type name and %3 the
        // manufacturer.
        return QStringLiteral("<b>%2</b> - %3")
            .arg(presetTypeName(int(metadata.type)), QString::fromStdString(metadata.manufacturer));
    case Qt::ForegroundRole: {
        // One availability bit is enough for the normal text colour; without any, the text is
        // drawn at about half opacity, 127 of 255.
        if (presetEntry.state & presetAvailableMask)
            return {};
        QColor colour = QGuiApplication::palette().color(QPalette::Text);
        colour.setAlpha(127);
        return QBrush(colour);
    }
    default:
        return {};
    }
}

QStringList PresetSyncListModel::mimeTypes() const
{
    return {presetMimeType};
}

QMimeData* PresetSyncListModel::mimeData(const QModelIndexList& indexes) const
{
    // Ownership passes to the caller. Only the first index is carried, and an empty selection
    // gives an object without data.
    auto* mime = new QMimeData;
    if (!indexes.isEmpty()) {
        const std::string& id = entry(indexes.first()).package.name;
        mime->setData(presetMimeType, QByteArray(id.data(), qsizetype(id.size())));
    }
    return mime;
}

Qt::ItemFlags PresetSyncListModel::flags(const QModelIndex& index) const
{
    // The root stays a plain root, as item views expect of it.
    if (!index.isValid())
        return QAbstractListModel::flags(index);
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

void PresetSyncListModel::fetchImages()
{
    for (std::size_t i = 0; i < sync_->entries().size(); ++i) {
        const PresetPackage& package = sync_->entries()[i].package;
        auto* fetcher = new PresetPreviewFetcher(package, sync_, this);
        // Copied, because the entries may have been replaced by the time the preview arrives.
        const std::string id = package.name;
        connect(fetcher, &PresetPreviewFetcher::fetched, this, [this, fetcher, id] {
            // Stored before the change is announced, so that a view asking again finds the new
            // image. If a reset is open, presetChanged() stays silent, but the image is kept for
            // the rows that follow.
            images_.insert(id, fetcher->pixmap());
            presetChanged(id);
            // Deferred, since this runs inside the fetcher's own signal.
            fetcher->deleteLater();
        });
        fetcher->fetch();
    }
}

void PresetSyncListModel::presetChanged(const std::string& id)
{
    if (resetting_)
        return;
    const auto& entries = sync_->entries();
    for (std::size_t row = 0; row < entries.size(); ++row) {
        if (entries[row].package.name == id) {
            const QModelIndex changed = index(int(row), 0);
            // An empty role list tells views that all roles may have changed.
            emit dataChanged(changed, changed, {});
            return;
        }
    }
}

} // namespace editor

#include "moc_preset_list_model.cpp"
