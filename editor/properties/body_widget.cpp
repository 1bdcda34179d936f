/*
 * Shows one body on a property page and turns edits of its kind, shape and colour into document
 * changes. load() copies the body's state into the controls and clones its shape into pending_,
 * the working copy that the shape's own page edits. Control signals go to propertySlot, and the
 * callbacks registered in the constructor make the change through the document. Edits that no
 * single control signal can stand for are sent by triggering an action. A switch to a mesh has two
 * stages: applyShape starts a background read, and meshFileRead later triggers the edit again with
 * the mesh in pending_.
 */
#include "properties/body_widget.h"

#include "properties/shape_widgets.h"

#include "widgets/background_task.h"

#include "document/asker.h"
#include "document/document.h"
#include "import/shape_helpers.h"
#include "models/bodies_model.h"
#include "models/element_display.h"

#include "cell/body.h"

#include "icons/icons.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shape.h"
#include "rm/io/mesh_import.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <cmath>

namespace editor {

namespace {

urdf::Body* asBody(urdf::Element* element)
{
    return element && element->type() == urdf::ElementType::Body ? static_cast<urdf::Body*>(element) : nullptr;
}

// Maps 0..255 to 0..1 and rounds through float, so 255 gives exactly 1.0 and 51 gives the float
// nearest to 0.2.
double singlePrecision(int component)
{
    return static_cast<double>(static_cast<float>(component / 255.0));
}

} // namespace

BodyWidget::BodyWidget(QWidget* parent)
    : UrdfElementWidget(parent), kindButtons_(new QButtonGroup(this)), kindCarrier_(new QAction(this)),
      colourCarrier_(new QAction(this)), meshCarrier_(new QAction(this)), shapeType_(new QComboBox(this)),
      colourSwitch_(new QCheckBox(tr("Enabled?"), this)), colourButton_(new QPushButton(this))
{
    kindButtons_->setExclusive(true);
    auto* visual = new QPushButton(tamsor::icon(tamsor::Icon::Eye), tr("Visual"), this);
    auto* collision = new QPushButton(tamsor::icon(tamsor::Icon::ShowCollision), tr("Collision"), this);
    visual->setCheckable(true);
    collision->setCheckable(true);
    // The button ids are the kind values themselves: load() finds the button by body->kind(), and
    // applyKind() reads checkedId() back as a kind.
    kindButtons_->addButton(visual, urdf::Body::Visual);
    kindButtons_->addButton(collision, urdf::Body::Collision);
    auto* kinds = new QHBoxLayout();
    kinds->addWidget(visual);
    kinds->addWidget(collision);
    formLayout()->addRow(kinds);

    // Each item carries its type number as data, and the entry without a shape comes first with
    // -1. Type t therefore sits at index t + 1, which is why lookups go through findData() and not
    // through the index.
    shapeType_->addItem(shapeTypeName(-1), -1);
    for (int type = 0; type <= 6; ++type)
        shapeType_->addItem(shapeTypeIcon(type), shapeTypeName(type), type);
    formLayout()->addRow(tr("Shape"), shapeType_);

    auto* colour = new QHBoxLayout();
    colour->addWidget(colourButton_);
    colour->addWidget(colourSwitch_);
    colour->addStretch();
    formLayout()->addRow(tr("Colour"), colour);

    registerProperty(
        kindCarrier_, [this](urdf::Element* element) { applyKind(element); }, tr("Toggle Collision/Visual"));
    registerProperty(
        shapeType_, [this](urdf::Element* element) { applyShape(element); }, tr("Set Shape Type"));
    registerProperty(
        colourCarrier_, [this](urdf::Element* element) { applyMaterial(element); }, tr("Modify Colour"));
    // Runs the same callback as the combo box, but is triggered from meshFileRead() once the mesh
    // is there.
    registerProperty(
        meshCarrier_, [this](urdf::Element* element) { applyShape(element); }, tr("Set Shape Type"));
    // A switch toggles both buttons; the one that became checked stands for the edit.
    connect(kindButtons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            kindCarrier_->trigger();
    });
    connect(kindCarrier_, &QAction::triggered, this, &BodyWidget::propertySlot);
    connect(shapeType_, &QComboBox::currentIndexChanged, this, &BodyWidget::propertySlot);
    connect(colourCarrier_, &QAction::triggered, this, &BodyWidget::propertySlot);
    connect(meshCarrier_, &QAction::triggered, this, &BodyWidget::propertySlot);
    connect(colourButton_, &QAbstractButton::clicked, this, &BodyWidget::pickColour);
    connect(colourSwitch_, &QAbstractButton::toggled, this, &BodyWidget::setColourEnabled);
}

BodyWidget::~BodyWidget() = default;

void BodyWidget::load(urdf::Element* element)
{
    // A running read belongs to the body shown when it began. Loading that body again lets it go
    // on; loading another one ends it, so the mesh cannot land on the wrong body.
    if (element != meshReadFor_)
        stopMeshRead();
    UrdfElementWidget::load(element);
    urdf::Body* body = asBody(element);
    if (!body)
        return;
    if (QAbstractButton* button = kindButtons_->button(body->kind()))
        button->setChecked(true);
    colourSwitch_->setChecked(body->hasColor());
    colourButton_->setEnabled(body->hasColor());
    const Eigen::Vector4d colour = body->color();
    r_ = colour[0];
    g_ = colour[1];
    b_ = colour[2];
    a_ = colour[3];
    updateColourButton();

    // "None" removes no shape: it is offered only while there is none.
    if (auto* items = qobject_cast<QStandardItemModel*>(shapeType_->model()))
        items->item(0)->setEnabled(body->shape() == nullptr);
    shapeType_->setCurrentIndex(0);
    if (const rm::Shape* shape = body->shape()) {
        shapeType_->setCurrentIndex(shapeType_->findData(shape->type()));
        // Octrees cannot be copied; they have no page either.
        pending_ = shape->type() == rm::ShapeType::OcTree ? nullptr : shape->clone();
    } else {
        pending_.reset();
    }
    updateShapeWidget();
}

void BodyWidget::unload()
{
    stopMeshRead();
    UrdfElementWidget::unload();
    // With the working copy gone first, updateShapeWidget() only takes the old page away and
    // builds no new one.
    pending_.reset();
    updateShapeWidget();
}

// checkedId() is -1 while no button is checked, and a body that already has the kind is skipped,
// so no needless change reaches the document.
void BodyWidget::applyKind(urdf::Element* element)
{
    urdf::Body* body = asBody(element);
    const int kind = kindButtons_->checkedId();
    if (body && kind > 0 && body->kind() != kind)
        document()->setBodyType(body, kind);
}

void BodyWidget::applyShape(urdf::Element* element)
{
    urdf::Body* body = asBody(element);
    if (!body)
        return;
    // The shown body clears a refusal left by an earlier edit. One that is set below then holds
    // for the bodies handled after it in the same edit.
    if (element == this->element())
        shapeRefused_ = false;
    if (shapeRefused_)
        return;
    const int type = shapeType_->currentData().toInt();
    // A new shape is made only while the working copy does not match the chosen type. When three
    // bodies are switched from box to sphere, the first call builds the sphere, and the other two
    // find it in pending_ and only clone it. Edits from the shape's page skip this block too.
    if (!pending_ || pending_->type() != type) {
        if (type < 0) {
            // Only a body without shape offers "None": there is nothing to give.
            return;
        }
        if (type == rm::ShapeType::Mesh) {
            // The file is read in the background; once it is there, the selected bodies take it
            // as one step of their own. This edit changes no body.
            shapeRefused_ = true;
            // A read already under way is kept, and no second file is asked for.
            if (meshRead_)
                return;
            meshRead_ =
                MeshShapeWidget::openMeshFile(this, [this](MeshFileRead read) { meshFileRead(std::move(read)); });
            if (meshRead_) {
                meshReadFor_ = this->element();
                return;
            }
            // No read was started, so the shown body is set again to bring the combo box back from
            // the mesh entry.
            urdf::Element* shown = this->element();
            setElement(shown);
            return;
        }
        // Another type chosen while a mesh file is read: the read is no longer wanted.
        stopMeshRead();
        // The new shape takes over the size of the old one. Sizes of (20, inf, inf) give extents
        // of (20, 100, 100); without a former shape all three are 100.
        Eigen::Vector3d extents = Eigen::Vector3d::Constant(100.0);
        if (pending_) {
            // A plane's box is unbounded across it: those axes keep the default.
            const Eigen::Vector3d sizes = pending_->boundingBox().sizes();
            for (int axis = 0; axis < 3; ++axis)
                if (std::isfinite(sizes[axis]))
                    extents[axis] = sizes[axis];
        }
        pending_ = defaultShape(type, extents.x(), extents.y(), extents.z());
        updateShapeWidget();
    }
    // Each body gets its own clone, so later edits of the working copy do not reach into shapes
    // already handed out.
    document()->setBodyShape(body, pending_->clone());
}

void BodyWidget::applyMaterial(urdf::Element* element)
{
    if (urdf::Body* body = asBody(element))
        document()->setBodyMaterial(body, BodyMaterial{colourSwitch_->isChecked(), Eigen::Vector4d(r_, g_, b_, a_)});
}

// An invalid colour means the dialog was cancelled, and nothing changes. Otherwise the members
// must be set before the action is triggered, because applyMaterial() reads the colour from them.
void BodyWidget::pickColour()
{
    const QColor initial = QColor::fromRgbF(static_cast<float>(r_), static_cast<float>(g_), static_cast<float>(b_),
                                            static_cast<float>(a_));
    const QColor chosen = asker().colour(initial, tr("Select a Body Colour"));
    if (!chosen.isValid())
        return;
    r_ = singlePrecision(chosen.red());
    g_ = singlePrecision(chosen.green());
    b_ = singlePrecision(chosen.blue());
    a_ = singlePrecision(chosen.alpha());
    updateColourButton();
    colourCarrier_->trigger();
}

// Runs on every toggle of the switch. The action comes last and makes applyMaterial() send the new
// switch state together with the current colour.
void BodyWidget::setColourEnabled(bool enabled)
{
    colourButton_->setEnabled(enabled);
    updateColourButton();
    colourCarrier_->trigger();
}

void BodyWidget::updateColourButton()
{
    if (!colourSwitch_->isChecked()) {
        colourButton_->setStyleSheet(QString());
        return;
    }
    // Scales a 0..1 component to 0..255 with up to six significant digits: 0.5 becomes "127.5".
    // Alpha is scaled in the same way.
    const auto component = [](double value) { return QString::number(value * 255.0, 'g', 6); };
    colourButton_->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4);")
                                     .arg(component(r_), component(g_), component(b_), component(a_)));
}

void BodyWidget::stopMeshRead()
{
    // Deleting null does nothing, and the QPointer becomes null by itself when the task dies, so
    // only the remembered body needs a reset.
    delete meshRead_.data();
    meshReadFor_ = nullptr;
}

// Ends a background read. A cancelled read is dropped silently, a failed one is reported, and both
// put the page back to the body's own shape. A mesh becomes the working copy and is applied as a
// new edit.
void BodyWidget::meshFileRead(MeshFileRead read)
{
    meshReadFor_ = nullptr;
    urdf::Element* shown = element();
    if (!shown)
        return;
    if (!read.cancelled && !read.error.isEmpty())
        asker().warning(tr("Failed to load Mesh"),
                        tr("The mesh file you selected could not be loaded. \n%1").arg(read.error));
    if (read.cancelled || !read.mesh) {
        // The type shown goes back to the body's own.
        setElement(shown);
        return;
    }
    {
        // Without the blocker the index change would run applyShape() while pending_ still holds
        // the old shape, and that would ask for a mesh file again.
        const QSignalBlocker blocker(shapeType_);
        shapeType_->setCurrentIndex(shapeType_->findData(static_cast<int>(rm::ShapeType::Mesh)));
    }
    // The mesh must be in place before the action is triggered: applyShape() then finds the
    // working copy matching the chosen type and hands out clones instead of starting another read.
    pending_ = std::move(read.mesh);
    updateShapeWidget();
    meshCarrier_->trigger();
}

// Swaps the shape's page for one that edits the present working copy. It must run whenever
// pending_ is replaced, because the page holds a plain pointer to it.
void BodyWidget::updateShapeWidget()
{
    if (shapeWidget_) {
        shapeWidget_->release();
        unregisterProperty(shapeWidget_);
        // It still points at the former working copy until the event loop deletes it.
        disconnect(shapeWidget_, nullptr, this, nullptr);
        // Deletion waits for the event loop, so the page is hidden at once and the member cleared
        // for the new one.
        shapeWidget_->hide();
        shapeWidget_->deleteLater();
        shapeWidget_ = nullptr;
    }
    if (!pending_)
        return;
    shapeWidget_ = createShapeWidget(pending_.get(), this);
    // A shape type without a page leaves the form without one; the body can still be given another
    // type.
    if (!shapeWidget_)
        return;
    connect(shapeWidget_, &ShapeWidget::shapeChanged, this, &BodyWidget::propertySlot);
    registerProperty(
        shapeWidget_, [this](urdf::Element* element) { applyShape(element); }, tr("Set Body Shape"));
    formLayout()->addRow(shapeWidget_);
}

} // namespace editor

#include "moc_body_widget.cpp"
