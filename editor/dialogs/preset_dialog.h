#pragma once

#include "cell/preset_data.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>

namespace tamsor {
class OpenCascadeView;
}

namespace editor {

class ModelForm;

namespace urdf {
class Group;
class Project;
class World;
} // namespace urdf

namespace Ui {
class PresetDialog;
}

// The bodies of one group as the thumbnail view shows them.
class PresetGroupDisplay
{
public:
    virtual ~PresetGroupDisplay() = default;
    // 1 collision bodies, 2 other bodies.
    virtual void setDisplayFlags(std::uint64_t flags) = 0;
};

// Builds a group's display in a view; the 3D view's layer provides it, set
// once by the application. Without one the thumbnail stays empty.
using PresetGroupDisplayFactory =
    std::function<std::unique_ptr<PresetGroupDisplay>(tamsor::OpenCascadeView& view, const urdf::Group& group)>;
void setPresetGroupDisplayFactory(PresetGroupDisplayFactory factory);

// Describes a preset before it is exported: its metadata (name, manufacturer,
// version, author, description, type), the one component it carries edited on
// the page of its kind, the component document as JSON and a thumbnail of the
// component's group. Metadata the form does not show passes through
// unchanged. Writes nothing itself.
class PresetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PresetDialog(urdf::Project& project, QWidget* parent = nullptr);
    ~PresetDialog() override;

    void setPreset(const PresetData& preset);
    // The description as the form shows it, with exactly one component: the
    // record of the current page, whose kind is also the "type".
    PresetData preset() const;
    // The group on white, 256 x 256, rendered off-screen; null when the view
    // cannot render (never shown, no display).
    QImage captureThumbnail() const;

    ModelForm* page(int index) const;
    // Null where OpenGL is not available.
    tamsor::OpenCascadeView* thumbnailView() const { return view_; }

public slots:
    // Export state, Configuration icon and JSON text after a change of the
    // component.
    void formChanged();
    void updateThumbnail();

private:
    ModelForm* currentPage() const;
    ComponentProps readPage(int index) const;
    void loadPage(const ComponentProps& component);

    urdf::Project& project_;
    urdf::World* world_;
    std::unique_ptr<Ui::PresetDialog> form_;
    tamsor::OpenCascadeView* view_ = nullptr;
    PresetData carried_;
    std::unique_ptr<PresetGroupDisplay> display_;
    bool thumbnailShown_ = false;
};

} // namespace editor
