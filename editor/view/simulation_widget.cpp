/*
 * Keeps a 3D view in step with a document: bodies and measurements each get a display object keyed
 * by element, and one further display shows the kinematics. Displays are built only once the view
 * is initialised, when viewInitialised() makes everything at once; before that, isReady() makes
 * the update methods that need the view return early. Signals from the document add, rebuild, pose
 * or drop displays. Picks in the view pass through pickedElements() into the document's view state
 * and come back as highlights, with updatingSelection_ marking changes that the widget itself is
 * making. Without OpenGL a text notice takes the view's place.
 */
#include "view/simulation_widget.h"

#include "view/body_display.h"
#include "view/kinematics_display.h"
#include "view/manipulation_factory.h"
#include "view/measurement_display.h"
#include "view/preset_drag_context.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/view_state.h"
#include "panels/urdf_context_menu.h"

#include "domain/manipulation.h"
#include "viewer/manipulator/manipulator_helper.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/model/state.h"

#include <MeshVS_MeshEntityOwner.hxx>
#include <Prs3d_Drawer.hxx>
#include <SelectMgr_EntityOwner.hxx>

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace editor {

namespace {

// Quantity_NameOfColor values of the highlight: every selected element, then the current one.
constexpr int kSelectedHighlight = 79;
constexpr int kCurrentHighlight = 356;

urdf::Element* asElement(tamsor::ProjectItem* item)
{
    return dynamic_cast<urdf::Element*>(item);
}

// Gathers the elements of type T found in the subtrees of the given items. The set matters when
// the list holds both an element and one of its ancestors: their subtrees overlap, and a body
// reached twice must still be handled once.
template <typename T>
QSet<T*> collectBelow(const QList<tamsor::ProjectItem*>& items)
{
    QSet<T*> result;
    for (tamsor::ProjectItem* item : items) {
        if (urdf::Element* element = asElement(item)) {
            for (T* found : urdf::subtreeOfType<T>(element))
                result.insert(found);
        }
    }
    return result;
}

} // namespace

// The probe runs on the first call only and its answer is kept for the rest of the process, so the
// application object must exist, with its platform chosen, before anyone asks.
bool openGlViewsAvailable()
{
    static const bool available = [] {
        // The view draws through GLX on Qt's X11 connection; any other platform has no window for it.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        QOpenGLContext context;
        // The probe asks for the same surface format as the real view, since a context of some
        // other format would say little about whether the view can start.
        context.setFormat(tamsor::OpenCascadeView::surfaceFormat());
        return context.create() && context.isValid();
    }();
    return available;
}

SimulationWidget::SimulationWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // The view and the manipulator helper are created together and only in this branch, so methods
    // that can run without OpenGL test one of them for null first.
    if (openGlViewsAvailable()) {
        view_ = new tamsor::OpenCascadeView(this);
        manipulatorHelper_ = new tamsor::ManipulatorHelper(view_);
        layout->addWidget(view_);
        connect(view_, &tamsor::OpenCascadeView::initialised, this, &SimulationWidget::viewInitialised);
        connect(view_, &tamsor::OpenCascadeView::selectionChanged, this, &SimulationWidget::selectionChanged);
        connect(view_, &QWidget::customContextMenuRequested, this, &SimulationWidget::showContextMenu);
    } else {
        notice_ = new QLabel(tr("The 3D view is not available: OpenGL could not be initialised."), this);
        notice_->setAlignment(Qt::AlignCenter);
        notice_->setObjectName(QStringLiteral("noViewNotice"));
        layout->addWidget(notice_);
    }
    setAcceptDrops(true);
}

SimulationWidget::~SimulationWidget()
{
    // Presentations leave the still existing view before it goes.
    endPresetDrags();
    bodyDisplays_.clear();
    measurementDisplays_.clear();
    kinematicsDisplay_.reset();
}

// Deletes the drag contexts that are direct children of this widget. findChildren() returns a
// separate list, so deleting children while walking it does not disturb the loop.
void SimulationWidget::endPresetDrags()
{
    for (PresetDragContext* context : findChildren<PresetDragContext*>(Qt::FindDirectChildrenOnly))
        delete context;
}

// An initialised view is not enough: kinematicsDisplay_ is made in viewInitialised(), so the
// answer stays false until that slot has run.
bool SimulationWidget::isReady() const
{
    return view_ && view_->isInitialised() && kinematicsDisplay_;
}

void SimulationWidget::requestRedraw()
{
    if (view_)
        view_->invalidate();
}

// Null is accepted and leaves an empty view. Passing the current document again rebuilds its
// displays, but does not end preset drags, and the unique connections keep the member slots from
// being called twice per signal.
void SimulationWidget::setDocument(Document* document)
{
    if (document_ != document)
        endPresetDrags();
    if (document_ && document_ != document) {
        // A document handed over while it still lives must not keep reaching this view.
        disconnect(document_, nullptr, this, nullptr);
        // The view state sends its own signals, so disconnecting the document does not cover it.
        disconnect(&document_->viewState(), nullptr, this, nullptr);
    }
    document_ = document;
    updateWorld();
    if (!document_)
        return;
    connect(document_, &Document::stateChanged, this, &SimulationWidget::updateState, Qt::UniqueConnection);
    connect(&document_->viewState(), &ViewState::selectionChanged, this, &SimulationWidget::documentSelectionChanged,
            Qt::UniqueConnection);
    connect(document_, &Document::itemsAdded, this, &SimulationWidget::itemsAdded, Qt::UniqueConnection);
    connect(document_, &Document::itemsChanged, this, &SimulationWidget::itemsChanged, Qt::UniqueConnection);
    connect(document_, &Document::itemsRemoved, this, &SimulationWidget::itemsRemoved, Qt::UniqueConnection);
    connect(document_, &Document::itemsMoved, this, &SimulationWidget::itemsMoved, Qt::UniqueConnection);
    connect(&document_->viewState(), &ViewState::visibilityChanged, this, &SimulationWidget::itemVisibilityChanged,
            Qt::UniqueConnection);
    connect(document_, &QObject::destroyed, this, [this](QObject* gone) {
        // The document is half gone: forget it without touching it, and drop what showed it.
        if (gone == document_) {
            // With document_ at null, updateWorld() empties the displays and returns before it
            // reads any project.
            document_ = nullptr;
            updateWorld();
        }
    });
}

// The body must have a display: at() throws for an unknown one, where bodyDisplay() returns null.
opencascade::handle<AIS_InteractiveObject> SimulationWidget::bodyPresentation(const urdf::Body* body) const
{
    return bodyDisplays_.at(body)->presentation();
}

const BodyDisplay* SimulationWidget::bodyDisplay(const urdf::Body* body) const
{
    auto it = bodyDisplays_.find(body);
    return it == bodyDisplays_.end() ? nullptr : it->second.get();
}

const MeasurementDisplay* SimulationWidget::measurementDisplay(const urdf::Measurement* measurement) const
{
    auto it = measurementDisplays_.find(measurement);
    return it == measurementDisplays_.end() ? nullptr : it->second.get();
}

// The kinematics display has to come first, because isReady() tests it; without it updateFlags()
// and updateWorld() would return at once. Settings made before this point were only stored, and
// take effect here.
void SimulationWidget::viewInitialised()
{
    kinematicsDisplay_ = std::make_unique<KinematicsDisplay>(view_->context());
    updateBackground();
    updateFlags();
    updateWorld();
}

// Rebuilds the whole scene. The old displays go before the document is looked at, so a null
// document or a project without a world leaves an empty view rather than a stale one. The calls at
// the end hand the new displays the flags, the robot state and the selection mode; the view is
// fitted last, once the bodies have received their state.
void SimulationWidget::updateWorld()
{
    if (!isReady())
        return;
    manipulatorHelper_->detach();
    bodyDisplays_.clear();
    kinematicsDisplay_->clear();
    measurementDisplays_.clear();
    requestRedraw();
    if (!document_)
        return;
    const urdf::World* world = document_->project()->world();
    if (!world)
        return;
    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(world)) {
        bodyDisplays_[body] = std::make_unique<BodyDisplay>(context, body, background());
        ++bodyDisplaysBuilt_;
    }
    for (const urdf::Measurement* measurement : urdf::descendantsOfType<urdf::Measurement>(world))
        measurementDisplays_[measurement] = std::make_unique<MeasurementDisplay>(context, measurement);
    updateFlags();
    updateState();
    updateSelection();
    view_->fitAll();
}

BodyDisplay::Background SimulationWidget::background()
{
    // A large mesh whose presentation has taken its box's place is shown as the rest: in its
    // place, highlighted when selected.
    return {this, [this](BodyDisplay&) {
                if (!isReady())
                    return;
                // updateHighlight() asks the displays for their presentations afresh, so the one
                // that replaced the box gets the selection colours too.
                updateHighlight();
                requestRedraw();
            }};
}

std::size_t SimulationWidget::bodiesPreparing() const
{
    return std::size_t(std::count_if(bodyDisplays_.begin(), bodyDisplays_.end(),
                                     [](const auto& entry) { return entry.second->isPreparing(); }));
}

// Uses the view's context unchecked, so callers must test isReady() first. Assigning through the
// key replaces a display that the element already has, so an element reported twice still ends up
// with one entry.
void SimulationWidget::addDisplays(const QList<tamsor::ProjectItem*>& items)
{
    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    for (urdf::Body* body : collectBelow<urdf::Body>(items)) {
        bodyDisplays_[body] = std::make_unique<BodyDisplay>(context, body, background());
        ++bodyDisplaysBuilt_;
    }
    for (urdf::Measurement* measurement : collectBelow<urdf::Measurement>(items))
        measurementDisplays_[measurement] = std::make_unique<MeasurementDisplay>(context, measurement);
}

void SimulationWidget::itemsAdded(const QList<tamsor::ProjectItem*>& items)
{
    // Before initialisation the first full rebuild shows everything.
    if (!isReady())
        return;
    addDisplays(items);
    // The new displays have not been told the view flags or the selection mode yet. Both calls go
    // over all displays, not just the added ones.
    updateFlags();
    updateSelection();
}

// The subtrees of the removed items are walked here, so the items must still be alive and keep
// their children when the signal arrives. The manipulator is detached first, so that it does not
// go on working on an element that is leaving. No readiness test is needed, since the maps are
// simply empty before the first build.
void SimulationWidget::itemsRemoved(const QList<tamsor::ProjectItem*>& items)
{
    if (manipulatorHelper_)
        manipulatorHelper_->detach();
    for (urdf::Body* body : collectBelow<urdf::Body>(items))
        bodyDisplays_.erase(body);
    for (urdf::Measurement* measurement : collectBelow<urdf::Measurement>(items))
        measurementDisplays_.erase(measurement);
    requestRedraw();
}

// Only bodies named in the list are rebuilt, and each must already have a display, because at()
// throws otherwise. A change to another kind of element reaches the view through the new state and
// highlight below.
void SimulationWidget::itemsChanged(const QList<tamsor::ProjectItem*>& items)
{
    if (isReady()) {
        for (tamsor::ProjectItem* item : items) {
            if (auto* body = dynamic_cast<urdf::Body*>(item))
                bodyDisplays_.at(body)->rebuild();
        }
    }
    // Comes after the rebuilds, so that the manipulation and the highlight are made from the
    // changed elements.
    documentSelectionChanged();
    updateState();
}

// Displays are keyed by element, so a move to another place in the tree needs no new ones, only
// new poses and a new manipulation.
void SimulationWidget::itemsMoved(const QList<tamsor::ProjectItem*>&)
{
    updateState();
    updateManipulation();
}

// Reaches only bodies directly under the link, not those of links further down, and skips bodies
// that have no display.
void SimulationWidget::setLinkBodiesVisible(const urdf::Element* link, bool visible)
{
    for (const urdf::Body* body : link->childrenOfType<urdf::Body>()) {
        auto it = bodyDisplays_.find(body);
        if (it != bodyDisplays_.end())
            it->second->setVisible(visible);
    }
}

void SimulationWidget::itemVisibilityChanged(const urdf::Element* element)
{
    if (!document_ || !element || !isReady())
        return;
    // Asked once, for the changed element. For a group the same answer goes to the bodies of every
    // link it encompasses, without asking for each link's own visibility.
    const bool visible = document_->viewState().isVisible(element);
    switch (element->type()) {
    case urdf::ElementType::Link:
        setLinkBodiesVisible(element, visible);
        break;
    case urdf::ElementType::Group:
        for (const urdf::Link* link : static_cast<const urdf::Group*>(element)->encompassed<urdf::Link>())
            setLinkBodiesVisible(link, visible);
        break;
    case urdf::ElementType::Body:
        bodyDisplays_.at(static_cast<const urdf::Body*>(element))->setVisible(visible);
        break;
    case urdf::ElementType::Measurement:
        measurementDisplays_.at(static_cast<const urdf::Measurement*>(element))->setVisible(visible);
        break;
    default:
        break;
    }
    requestRedraw();
}

// Passes the whole flag word to the bodies and decodes three bits itself: 64 for measurements, 16
// for the grid and 4 for the kinematics. A value of 20 (16 + 4) thus shows the grid and the
// kinematics and hides the measurements.
void SimulationWidget::updateFlags()
{
    if (!isReady())
        return;
    for (auto& [body, display] : bodyDisplays_)
        display->setViewFlags(viewFlags_);
    for (auto& [measurement, display] : measurementDisplays_)
        display->setVisible((viewFlags_ & 64) != 0);
    view_->setShowGrid((viewFlags_ & 16) != 0);
    kinematicsDisplay_->setVisible((viewFlags_ & 4) != 0);
    requestRedraw();
}

void SimulationWidget::setViewFlags(DisplayFlags flags)
{
    // The exclusive or keeps the bits that differ, so this runs only when bit 4 changes. Going
    // from 20 to 16 gives 4 and enters; going from 20 to 4 gives 16, which has no bit 4, and does
    // not. updateFlags() below then sets the visibility that the new flags ask for.
    if (kinematicsDisplay_ && document_ && ((flags ^ viewFlags_) & 4) != 0) {
        kinematicsDisplay_->setVisible(true);
        kinematicsDisplay_->update(document_->project()->world(), document_->state());
    }
    viewFlags_ = flags;
    updateFlags();
}

// Poses everything from the document's current robot state. It runs for each state change, so it
// only updates existing displays and never creates any.
void SimulationWidget::updateState()
{
    if (!document_ || !isReady())
        return;
    const rm::State& state = document_->state();
    const urdf::World* world = document_->project()->world();
    kinematicsDisplay_->update(world, state);
    for (auto& [body, display] : bodyDisplays_)
        display->updateState(state);
    for (auto& [measurement, display] : measurementDisplays_) {
        // Each measurement is applied to a local state of its own, so its values reach neither the
        // bodies nor the next measurement.
        rm::State measured = state;
        measurement->applyTo(measured);
        const urdf::Element* holder = measurement->parent();
        // Climbs to the nearest link above the measurement, and ends with null if there is none.
        // The cast below relies on this: whatever is not null here is a link.
        while (holder && holder->type() != urdf::ElementType::Link)
            holder = holder->parent();
        Eigen::Isometry3d pose = measurement->pose;
        // With a model link, the stored pose is taken relative to the link and multiplied by the
        // link's transform in the measured state. Without one, the stored pose is used as it is.
        if (const auto* link = static_cast<const urdf::Link*>(holder); link && link->modelLink())
            pose = link->transform(measured) * measurement->pose;
        display->updateSphere(pose);
    }
    manipulatorHelper_->refresh();
    requestRedraw();
    view_->updateGrid();
}

// The colour is kept even while the view is not ready, and viewInitialised() applies it later. An
// empty optional or an invalid colour means that no colour of its own is set.
void SimulationWidget::setBackgroundColour(const std::optional<QColor>& colour)
{
    backgroundColour_ = colour;
    if (isReady()) {
        updateBackground();
        requestRedraw();
    }
}

void SimulationWidget::setBackgroundType(tamsor::BackgroundType background)
{
    backgroundType_ = background;
    if (isReady())
        applyBackground();
}

void SimulationWidget::setMultisampling(tamsor::Multisampling choice)
{
    if (view_)
        view_->setMultisampling(choice);
}

void SimulationWidget::setManipulatorParts(ManipulatorParts parts)
{
    manipulatorParts_ = parts;
    if (manipulatorHelper_)
        manipulatorHelper_->setHandles(int(parts));
}

void SimulationWidget::setSnapSettings(const tamsor::SnapSettings& settings)
{
    snapSettings_ = settings;
    if (manipulatorHelper_)
        manipulatorHelper_->setSnapSettings(settings);
}

tamsor::ColourPair SimulationWidget::gradientColours() const
{
    // A factor of 200 halves the brightness, so the pair runs from the chosen colour to one half
    // as bright. Without a valid colour the pair follows the widget's palette.
    if (backgroundColour_ && backgroundColour_->isValid())
        return {*backgroundColour_, backgroundColour_->darker(200)};
    return tamsor::paletteGradientColours(palette());
}

void SimulationWidget::updateBackground()
{
    applyBackground();
}

void SimulationWidget::applyBackground()
{
    if (!view_)
        return;
    const int type = int(backgroundType_);
    // Any type other than 0 and 1 leaves the view's present background alone.
    if (type != 0 && type != 1)
        return;
    // The view builds the gradient environment from the same colours (gradientColours).
    const QColor colour = backgroundColour_ && backgroundColour_->isValid() ? *backgroundColour_ : QColor();
    view_->setBackground(colour, backgroundType_);
    requestRedraw();
}

QImage SimulationWidget::previewImage(int width, int height)
{
    if (!isReady())
        return {};
    // The setters below overwrite these members, so the current values are copied first and put
    // back after rendering.
    const DisplayFlags flags = viewFlags_;
    const tamsor::BackgroundType type = backgroundType_;
    const std::optional<QColor> colour = backgroundColour_;
    // The value 2 has none of the bits 64, 16 and 4 that updateFlags() tests, which keeps
    // measurements, grid and kinematics out of the picture.
    setViewFlags(2);
    setBackgroundType(tamsor::BackgroundType::SolidColour);
    setBackgroundColour(QColor(Qt::white));
    // The view renders with a transparent clear colour; the preview is the white picture itself, so
    // it is made opaque (the pixels under the background already hold the white).
    QImage image = view_->renderImage(width, height).convertToFormat(QImage::Format_RGB32);
    setViewFlags(flags);
    setBackgroundType(type);
    setBackgroundColour(colour);
    return image;
}

void SimulationWidget::showContextMenu(const QPoint& position)
{
    if (!document_ || !view_)
        return;
    // The signal comes from the view, so the position is in the view's coordinates and is mapped
    // from there, not from this widget.
    UrdfContextMenu::instance()->exec(view_->mapToGlobal(position));
}

// --- picking and selection

void SimulationWidget::setSelectionMode(SelectionMode mode)
{
    selectionMode_ = mode;
    updateSelection();
}

// Modes 0 to 3 give the displays the same flag, 1, and differ only in how pickedElements()
// translates a picked body. Mode 4 needs its own flag, 2, and any other mode leaves the displays
// unchanged.
void SimulationWidget::updateSelection()
{
    if (!isReady())
        return;
    std::uint64_t flags = 0;
    if (selectionMode_ >= 0 && selectionMode_ <= 3)
        flags = 1;
    else if (selectionMode_ == 4)
        flags = 2;
    else
        return;
    for (auto& [body, display] : bodyDisplays_)
        display->setSelectionMode(flags);
    requestRedraw();
}

// Finds which element a picked presentation stands for by comparing pointers. Kinematics and
// measurements are tried first and are returned whatever the selection mode; only a body is
// translated by mode, through its link to the link's parent joint and that joint's groups. An
// empty list means that the pick counts for nothing.
QList<urdf::Element*> SimulationWidget::pickedElements(const AIS_InteractiveObject* object) const
{
    QList<urdf::Element*> result;
    if (!object || !document_)
        return result;
    if (kinematicsDisplay_) {
        if (const urdf::Element* element = kinematicsDisplay_->element(object)) {
            result.append(const_cast<urdf::Element*>(element));
            return result;
        }
    }
    for (const auto& [measurement, display] : measurementDisplays_) {
        if (display->marker().get() == object) {
            result.append(const_cast<urdf::Measurement*>(measurement));
            return result;
        }
    }
    const urdf::Body* body = nullptr;
    for (const auto& [candidate, display] : bodyDisplays_) {
        if (display->presentation().get() == object) {
            body = candidate;
            break;
        }
    }
    if (!body)
        return result;
    auto* link = dynamic_cast<urdf::Link*>(body->parent());
    urdf::Joint* joint = link ? link->parentJoint() : nullptr;
    // A body whose link has no parent joint cannot be picked in joint mode. Returning here also
    // ensures that case 2 below never appends a null joint.
    if (!joint && selectionMode_ == 2)
        return result;
    QList<urdf::Element*> candidates{const_cast<urdf::Body*>(body)};
    if (link)
        candidates.append(link);
    if (joint) {
        candidates.append(joint);
        for (urdf::Group* group : joint->groups())
            candidates.append(group);
    }
    // Moves the candidate of the current type to the front. From body, link, joint, group with a
    // joint preferred, swapping positions 0 and 2 gives joint, link, body, group. If no candidate
    // has that type, the body stays first. Only mode 0 returns this list.
    const std::int32_t preferred = document_->viewState().currentType;
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates[i]->type() == preferred) {
            candidates.swapItemsAt(0, i);
            break;
        }
    }
    switch (selectionMode_) {
    case 0:
        return candidates;
    case 1:
        if (link)
            result.append(link);
        return result;
    case 2:
        result.append(joint);
        return result;
    // Mode 4 yields the body as well; the picked vertices themselves are collected in
    // selectionChanged().
    case 3:
    case 4:
        result.append(const_cast<urdf::Body*>(body));
        return result;
    default:
        return result;
    }
}

void SimulationWidget::selectionChanged()
{
    // updateHighlight() raises updatingSelection_ while it sets the view's selection. Without this
    // test, showing the document's selection would write it back as if the user had picked it.
    if (!document_ || updatingSelection_ || !view_)
        return;
    QList<urdf::Element*> elements;
    MeshSelectionMap meshSelection;
    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    for (context->InitSelected(); context->MoreSelected(); context->NextSelected()) {
        const opencascade::handle<SelectMgr_EntityOwner>& owner = context->SelectedOwner();
        if (owner.IsNull())
            continue;
        opencascade::handle<AIS_InteractiveObject> object =
            opencascade::handle<AIS_InteractiveObject>::DownCast(owner->Selectable());
        if (object.IsNull())
            continue;
        const QList<urdf::Element*> picked = pickedElements(object.get());
        if (picked.isEmpty())
            continue;
        elements.append(picked);
        opencascade::handle<MeshVS_MeshEntityOwner> meshOwner =
            opencascade::handle<MeshVS_MeshEntityOwner>::DownCast(owner);
        // Only owners of single mesh nodes pass, and their Owner() is read as three consecutive
        // doubles, the node's coordinates. Nodes of the same body gather under one key.
        if (!meshOwner.IsNull() && meshOwner->Type() == MeshVS_ET_Node && meshOwner->Owner()) {
            if (auto* body = dynamic_cast<urdf::Body*>(picked.front())) {
                const auto* coordinates = static_cast<const double*>(meshOwner->Owner());
                meshSelection[body].nodes.push_back({coordinates[0], coordinates[1], coordinates[2]});
            }
        }
    }
    QList<tamsor::ProjectItem*> items;
    // Removes repeats but keeps the order of picking. Two picked bodies of one link in link mode,
    // for instance, give that link twice, and it is kept once.
    for (urdf::Element* element : elements) {
        if (!items.contains(element))
            items.append(element);
    }
    updatingSelection_ = true;
    document_->viewState().setSelection(items);
    document_->viewState().setMeshSelection(meshSelection);
    updatingSelection_ = false;
}

// A null link gives an empty list, so presentationsOf() can pass on the child link of a joint
// without checking it.
QList<opencascade::handle<AIS_InteractiveObject>> SimulationWidget::linkPresentations(const urdf::Element* link) const
{
    QList<opencascade::handle<AIS_InteractiveObject>> result;
    if (!link)
        return result;
    if (kinematicsDisplay_) {
        opencascade::handle<AIS_InteractiveObject> frame = kinematicsDisplay_->presentation(link);
        if (!frame.IsNull())
            result.append(frame);
    }
    for (const urdf::Body* body : link->childrenOfType<urdf::Body>()) {
        auto it = bodyDisplays_.find(body);
        if (it != bodyDisplays_.end())
            result.append(it->second->presentation());
    }
    return result;
}

// The element must not be null. A joint stands for its own frame plus the frame and bodies of its
// first child link, so selecting it lights up what it moves. Types not listed, ordinary groups
// among them, give an empty list.
QList<opencascade::handle<AIS_InteractiveObject>> SimulationWidget::presentationsOf(const urdf::Element* element) const
{
    QList<opencascade::handle<AIS_InteractiveObject>> result;
    switch (element->type()) {
    case urdf::ElementType::Joint:
        if (kinematicsDisplay_) {
            opencascade::handle<AIS_InteractiveObject> frame = kinematicsDisplay_->presentation(element);
            if (!frame.IsNull())
                result.append(frame);
        }
        result.append(linkPresentations(element->firstChildLink()));
        break;
    case urdf::ElementType::Link:
        result.append(linkPresentations(element));
        break;
    case urdf::ElementType::Body: {
        auto it = bodyDisplays_.find(static_cast<const urdf::Body*>(element));
        if (it != bodyDisplays_.end())
            result.append(it->second->presentation());
        break;
    }
    default:
        break;
    }
    return result;
}

void SimulationWidget::documentSelectionChanged()
{
    // The manipulator follows the selection in every mode, even when the highlight is left alone
    // below.
    updateManipulation();
    // In vertex mode the view already shows the picked nodes. updateHighlight() would select whole
    // presentations in their place.
    if (updatingSelection_ && selectionMode_ == 4)
        return;
    updateHighlight();
}

void SimulationWidget::updateHighlight()
{
    if (!isReady() || !document_)
        return;
    const QList<urdf::Element*> selection = document_->viewState().selection();
    QList<opencascade::handle<AIS_InteractiveObject>> shown;
    for (const urdf::Element* element : selection) {
        // A preset group has no presentation of its own, so its members are shown instead, one
        // level deep.
        if (element->type() == urdf::ElementType::PresetGroup) {
            for (const urdf::Element* member : static_cast<const urdf::Group*>(element)->elements())
                shown.append(presentationsOf(member));
        } else {
            shown.append(presentationsOf(element));
        }
    }
    updatingSelection_ = true;
    view_->setSelected(shown);
    updatingSelection_ = false;

    const urdf::Element* current = document_->viewState().currentElement();
    if (!current)
        return;
    const QList<opencascade::handle<AIS_InteractiveObject>> currentShown = presentationsOf(current);
    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    auto highlight = [&context](const QList<opencascade::handle<AIS_InteractiveObject>>& objects, int colour) {
        opencascade::handle<Prs3d_Drawer> style = new Prs3d_Drawer();
        style->SetColor(Quantity_Color(Quantity_NameOfColor(colour)));
        for (const opencascade::handle<AIS_InteractiveObject>& object : objects) {
            // An object with highlight attributes of its own gets the colour there too, in
            // addition to the style passed to the context.
            const opencascade::handle<Prs3d_Drawer>& own = object->HilightAttributes();
            if (!own.IsNull())
                own->SetColor(Quantity_Color(Quantity_NameOfColor(colour)));
            // The false postpones the viewer update, so that many objects cost one redraw,
            // requested at the end.
            context->HilightWithColor(object, style, false);
        }
    };
    // The current element's presentations are usually among the shown ones as well, so its colour
    // goes on second and is the one that remains.
    highlight(shown, kSelectedHighlight);
    highlight(currentShown, kCurrentHighlight);
    requestRedraw();
}

// Builds a fresh manipulation for the document's selection each time. A selection that yields none
// detaches the helper, so that no handles remain from the one before.
void SimulationWidget::updateManipulation()
{
    if (!manipulatorHelper_ || !document_)
        return;
    ManipulationFactory factory(document_, this);
    std::unique_ptr<tamsor::Manipulation> manipulation = factory.create(document_->viewState().selection());
    // release() ends the unique_ptr's ownership, so the manipulation is in the helper's hands from
    // here on.
    if (manipulation)
        manipulatorHelper_->setManipulation(manipulation.release());
    else
        manipulatorHelper_->detach();
    // Set on both paths, so that a notice from an earlier selection is replaced even when there is
    // nothing to manipulate.
    manipulatorHelper_->setNotice(factory.notice());
}

} // namespace editor

#include "moc_simulation_widget.cpp"
