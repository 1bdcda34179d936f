#pragma once

#include "cell/element.h"
#include "view/body_display.h"
#include "domain/snap_settings.h"
#include "viewer/view/background.h"
#include "viewer/view/multisampling.h"

#include <AIS_InteractiveObject.hxx>

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QDragEnterEvent;
class QDropEvent;

namespace tamsor {
class ManipulatorHelper;
class OpenCascadeView;
class ProjectItem;
} // namespace tamsor

namespace editor {

class Document;
class KinematicsDisplay;
class MeasurementDisplay;
class PresetDrops;
namespace urdf {
class Body;
class Element;
class Measurement;
} // namespace urdf

// Bits: 1 collision bodies, 2 visual bodies, 4 kinematics view, 16 grid, 64 measurements.
using DisplayFlags = std::uint64_t;
// Bit 0 rotation, bit 1 translation, bit 2 plane translation, bit 3 scaling.
using ManipulatorParts = std::uint64_t;
// 0 Combined, 1 Links, 2 Joints, 3 Bodies, 4 Mesh vertices.
using SelectionMode = int;

// The editor's 3D view of the open cell: one presentation per body and measurement of the
// document's world and the kinematic frames, kept in step with the document's changes and robot
// state; picks become the document's selection by the selection mode, the selection is
// highlighted and gets its manipulation, and presets and STEP files can be dropped on it.
// Without OpenGL a one-line notice stands in the view's place and everything else stays usable.
class SimulationWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SimulationWidget(QWidget* parent = nullptr);
    ~SimulationWidget() override;

    // Not owned; null unbinds. The previous document's connections end with its destruction.
    void setDocument(Document* document);
    Document* document() const { return document_; }

    // Null when OpenGL is not available.
    tamsor::OpenCascadeView* view() const { return view_; }
    tamsor::ManipulatorHelper* manipulatorHelper() const { return manipulatorHelper_; }
    // Throws std::out_of_range for a body without a display.
    opencascade::handle<AIS_InteractiveObject> bodyPresentation(const urdf::Body* body) const;
    bool hasBodyDisplay(const urdf::Body* body) const { return bodyDisplays_.count(body) != 0; }
    const BodyDisplay* bodyDisplay(const urdf::Body* body) const;
    const MeasurementDisplay* measurementDisplay(const urdf::Measurement* measurement) const;
    const KinematicsDisplay* kinematicsDisplay() const { return kinematicsDisplay_.get(); }
    std::size_t bodyDisplayCount() const { return bodyDisplays_.size(); }
    std::size_t measurementDisplayCount() const { return measurementDisplays_.size(); }
    // Body displays made since construction: a state change must make none.
    std::uint64_t bodyDisplaysBuilt() const { return bodyDisplaysBuilt_; }
    // Bodies whose large mesh is still being built in the background (its box stands in).
    std::size_t bodiesPreparing() const;

    DisplayFlags viewFlags() const { return viewFlags_; }
    tamsor::BackgroundType backgroundType() const { return backgroundType_; }
    std::optional<QColor> backgroundColour() const { return backgroundColour_; }
    tamsor::SnapSettings snapSettings() const { return snapSettings_; }
    ManipulatorParts manipulatorParts() const { return manipulatorParts_; }
    SelectionMode selectionMode() const { return selectionMode_; }
    // The two colours of the gradient background now: zenith and nadir.
    tamsor::ColourPair gradientColours() const;

    // The scene with visual bodies only on solid white, for previews; the view's flags, background
    // type and colour are restored afterwards. Null without OpenGL.
    QImage previewImage(int width, int height);

    // Passed on to the view (the preferences' antialiasing).
    void setMultisampling(tamsor::Multisampling choice);

    // The preset library's part of drops; not owned, may be null (preset drags are then refused).
    void setPresetDrops(PresetDrops* drops) { presetDrops_ = drops; }

    // The elements a picked object stands for in the current selection mode.
    QList<urdf::Element*> pickedElements(const AIS_InteractiveObject* object) const;

signals:
    void stepFilesDropped(const QStringList& paths);

public slots:
    void setBackgroundColour(const std::optional<QColor>& colour);
    void setBackgroundType(tamsor::BackgroundType background);
    void setViewFlags(editor::DisplayFlags flags);
    void setManipulatorParts(editor::ManipulatorParts parts);
    void setSnapSettings(const tamsor::SnapSettings& settings);
    void setSelectionMode(editor::SelectionMode mode);
    void updateBackground();

private slots:
    void updateState();
    void updateWorld();
    void updateFlags();
    void updateSelection();
    void viewInitialised();
    void documentSelectionChanged();
    void selectionChanged();
    void itemsAdded(const QList<tamsor::ProjectItem*>& items);
    void itemsRemoved(const QList<tamsor::ProjectItem*>& items);
    void itemsChanged(const QList<tamsor::ProjectItem*>& items);
    void itemsMoved(const QList<tamsor::ProjectItem*>& items);
    void itemVisibilityChanged(const editor::urdf::Element* element);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isReady() const;
    // Ends the preset drags on the view: their markers go, nothing is dropped.
    void endPresetDrags();
    void updateManipulation();
    // Highlights the presentations of the document's selection, the current element apart.
    void updateHighlight();
    // How the displays of this view build large meshes: in the background, then highlighted.
    BodyDisplay::Background background();
    void applyBackground();
    void addDisplays(const QList<tamsor::ProjectItem*>& items);
    void setLinkBodiesVisible(const urdf::Element* link, bool visible);
    void requestRedraw();
    QList<opencascade::handle<AIS_InteractiveObject>> presentationsOf(const urdf::Element* element) const;
    QList<opencascade::handle<AIS_InteractiveObject>> linkPresentations(const urdf::Element* link) const;
    void showContextMenu(const QPoint& position);

    tamsor::OpenCascadeView* view_ = nullptr;
    QLabel* notice_ = nullptr;
    DisplayFlags viewFlags_ = 255;
    tamsor::BackgroundType backgroundType_ = tamsor::BackgroundType::Gradient;
    std::optional<QColor> backgroundColour_;
    tamsor::SnapSettings snapSettings_;
    ManipulatorParts manipulatorParts_ = 255;
    SelectionMode selectionMode_ = 0;
    Document* document_ = nullptr;
    std::unique_ptr<KinematicsDisplay> kinematicsDisplay_;
    std::map<const urdf::Body*, std::unique_ptr<BodyDisplay>> bodyDisplays_;
    std::map<const urdf::Measurement*, std::unique_ptr<MeasurementDisplay>> measurementDisplays_;
    bool updatingSelection_ = false;
    tamsor::ManipulatorHelper* manipulatorHelper_ = nullptr;
    PresetDrops* presetDrops_ = nullptr;
    std::uint64_t bodyDisplaysBuilt_ = 0;
};

// Whether this process can show OpenGL views: an X11 display with a context of the view's format.
bool openGlViewsAvailable();

} // namespace editor

Q_DECLARE_METATYPE(std::optional<QColor>)
