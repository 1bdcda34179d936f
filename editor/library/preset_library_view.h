#pragma once

#include "presets/preset_remote_sync.h"

#include <QListView>

#include <functional>
#include <optional>
#include <string>

class QMouseEvent;

namespace editor {

// The preset list: a release over a row's action area edits a local preset,
// downloads a remote one or cancels a running download; rows are dragged out
// with the list model's preset drag data. The model is a
// PresetLibraryWidget::SortFilterModel over a PresetSyncListModel.
class PresetLibraryView : public QListView
{
    Q_OBJECT

public:
    // How a local preset archive is opened as a document; the application
    // supplies it. Edit is offered only while available() holds.
    struct Editor
    {
        std::function<bool()> available;
        std::function<void(const QString& archivePath)> open;
    };

    explicit PresetLibraryView(QWidget* parent = nullptr);
    ~PresetLibraryView() override;

    // A copy of the entry whose action area lies under the event's position.
    std::optional<PresetEntry> buttonEntryAt(const QMouseEvent* event) const;
    // The preset whose action area the pointer was over at its last move here.
    const std::string& hoveredPresetId() const { return hovered_; }

    void setEditor(Editor editor) { editor_ = std::move(editor); }
    bool canEdit() const;
    // The synchroniser the actions go to; the process-wide one unless set.
    void setSynchroniser(PresetRemoteSync* sync) { sync_ = sync; }
    PresetRemoteSync* synchroniser() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::string hovered_;
    Editor editor_;
    PresetRemoteSync* sync_ = nullptr;
};

} // namespace editor
