/*
 * Cuts bodies with a plane placed in the 3D view and swaps each for its halves in the document.
 * openSliceMeshDialog checks for a view and a selected body, then the constructor collects the
 * bodies and sets the starting plane. Accepting the dialog runs apply, which cuts each body in its
 * own frame, gathers the halves per link and only then edits the document. The bodies are held as
 * raw pointers, so itemsRemoved has to drop those that leave the document while the dialog is
 * open.
 */
#include "boundstools/slice_mesh_dialog.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/tree_queries.h"
#include "document/document.h"
#include "import/shape_to_sub_mesh.h"
#include "models/view_state.h"
#include "view/simulation_widget.h"

#include "bodybounds/body_boxes.h"
#include "bounds/mesh_slicing.h"

#include "viewer/manipulator/manipulator_helper.h"
#include "viewer/manipulator/plane_selector.h"
#include "viewer/view/open_cascade_view.h"
#include "viewtools/manipulator_toolbar.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shape.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/body.h"
#include "rm/model/state.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QUndoStack>

#include <algorithm>

#include <map>
#include <memory>
#include <vector>

namespace editor {

namespace {

// A half of a sliced body as a new body of the same kind, origin, colour and material, carrying
// the per-vertex colours and normals of the corners it stems from.
std::unique_ptr<urdf::Body> halfBody(const urdf::Body& original, const rm::SubMesh& source,
                                     const bounds::MeshMatrices& half)
{
    auto subMesh = std::make_unique<rm::SubMesh>(bounds::toSubMesh(half));
    // Entry i is the source vertex that vertex i of the half stems from: with entries 4, 7, 4 the
    // half gets the colours and normals of vertices 4, 7 and 4, in that order.
    const Eigen::VectorXi& from = half.sourceVertices;
    if (source.hasVertexColors()) {
        subMesh->vertexColors.reserve(static_cast<std::size_t>(from.size()));
        for (Eigen::Index i = 0; i < from.size(); ++i)
            subMesh->vertexColors.push_back(source.vertexColors[static_cast<std::size_t>(from[i])]);
    }
    if (source.hasNormals()) {
        subMesh->normals.resize(3, from.size());
        for (Eigen::Index i = 0; i < from.size(); ++i)
            subMesh->normals.col(i) = source.normals.col(from[i]);
    }
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(std::move(subMesh));
    // All halves start from the same base name, so the random suffix is what tells them apart.
    mesh->setFilename(urdf::withRandomSuffix("sliced/slice.dae"));

    auto body = std::make_unique<urdf::Body>(original.kind(),
                                             std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    body->setShape(std::move(mesh));
    body->setOrigin(original.origin());
    body->setMaterial(original.hasColor(), original.color());
    return body;
}

} // namespace

SliceMeshDialog::SliceMeshDialog(SimulationWidget* parent, Document* document)
    : QDialog(parent, Qt::Tool), document_(document)
{
    // The parent is used at once and must not be null; openSliceMeshDialog makes sure of it and of
    // its view.
    selector_ = new tamsor::PlaneSelector(parent->view(), this);
    // The dialog deletes itself when closed, so callers do not own the pointer they get from
    // openSliceMeshDialog.
    setAttribute(Qt::WA_DeleteOnClose);

    for (tamsor::ProjectItem* item : document->viewState().selectedItems()) {
        if (auto* body = dynamic_cast<urdf::Body*>(item))
            bodies_.append(body);
    }

    if (!bodies_.isEmpty()) {
        std::vector<urdf::Body*> list(bodies_.begin(), bodies_.end());
        selector_->setBounds(bounds::worldBoxOfBodies(list, 0.0));
        // The starting plane follows the link the bodies have in common, else the parent link of
        // the first body, else the world frame.
        auto* link = urdf::commonRoot<urdf::Link*>(list);
        if (!link)
            link = dynamic_cast<urdf::Link*>(bodies_.front()->parent());
        const Eigen::Isometry3d pose = link ? link->transform(document->state()) : Eigen::Isometry3d::Identity();
        const Eigen::Vector3d n = pose.linear().col(2);
        // The plane holds the points x with n . x + d = 0, so this offset puts it through the
        // link's origin, across the link's z axis. For an origin at (0, 0, 2) and z pointing up, d
        // is -2 and the plane is z = 2.
        selector_->setPlane(tamsor::PlaneSelector::Plane(n, -n.dot(pose.translation())));
    }

    if (tamsor::ManipulatorHelper* helper = parent->manipulatorHelper())
        helper->detach();

    auto* layout = new QFormLayout(this);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("Slice"));
    layout->addRow(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Tied to the dialog's signal and not to the button, so accept() called from code slices as
    // well.
    connect(this, &QDialog::accepted, this, &SliceMeshDialog::apply);
    if (tamsor::ManipulatorToolbar* toolbar = tamsor::ManipulatorToolbar::find(this))
        connect(toolbar, &tamsor::ManipulatorToolbar::settingsChanged, this, &SliceMeshDialog::updateSnap);
    connect(document, &Document::itemsRemoved, this, &SliceMeshDialog::itemsRemoved);
    // Closes without slicing, as there is nothing left to edit.
    connect(document, &QObject::destroyed, this, &QDialog::reject);

    updateSnap();
    updateButtons();
    if (parent->view())
        parent->view()->invalidate();
}

SliceMeshDialog::~SliceMeshDialog() = default;

void SliceMeshDialog::itemsRemoved(const QList<tamsor::ProjectItem*>& items)
{
    // A removed body may be destroyed with its undo step later: it is dropped for good.
    QList<urdf::Body*> kept;
    for (urdf::Body* body : bodies_) {
        bool gone = false;
        // The callback runs only if the removal affects this body, which is how gone tells the two
        // cases apart.
        callIfAffected(
            body, [&gone] { gone = true; }, items);
        if (!gone)
            kept.append(body);
    }
    bodies_ = kept;
    updateButtons();
}

void SliceMeshDialog::updateButtons()
{
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!bodies_.isEmpty());
}

// Called at construction and again whenever the toolbar's settings change, so an open dialog
// follows them.
void SliceMeshDialog::updateSnap()
{
    tamsor::SnapSettings snap;
    snap.enabled = false;
    if (tamsor::ManipulatorToolbar* toolbar = tamsor::ManipulatorToolbar::find(this))
        snap = toolbar->snapSettings();
    selector_->manipulator()->setSnapSettings(snap);
}

void SliceMeshDialog::apply()
{
    // The guarded pointer turns null when the document is destroyed.
    if (!document_ || bodies_.isEmpty())
        return;
    const tamsor::PlaneSelector::Plane plane = selector_->plane();
    std::map<urdf::Link*, std::vector<std::unique_ptr<urdf::Element>>> pending;
    // The removals below can reach itemsRemoved, which replaces bodies_, so they run over this
    // separate list.
    QList<urdf::Element*> sliced;
    for (urdf::Body* body : bodies_) {
        auto* link = dynamic_cast<urdf::Link*>(body->parent());
        // A body without a link or a shape is passed over and stays in the document.
        if (!link || !body->shape())
            continue;
        const Eigen::Isometry3d pose = link->transform(document_->state()) * body->origin();
        // The plane in the body's frame: n' = R' n, d' = d - n' . t' with (R', t') the inverse pose.
        const Eigen::Isometry3d toBody = pose.inverse(Eigen::Isometry);
        const Eigen::Vector3d normal = toBody.linear() * plane.normal();
        // For a body moved by (0, 0, 2) and the world plane z = 3, n' is (0, 0, 1), d is -3 and t'
        // is (0, 0, -2), so d' is -3 + 2 = -1: the plane z = 1 in the body's frame.
        const tamsor::PlaneSelector::Plane local(normal, plane.offset() - normal.dot(toBody.translation()));
        const rm::SubMesh source = shapeToSubMesh(*body->shape());
        const bounds::MeshMatrices matrices = bounds::toMeshMatrices(source);
        const auto halves = bounds::sliceMesh(matrices.vertices, matrices.triangles, local);
        for (const bounds::MeshMatrices& half : halves) {
            // A plane that misses the body leaves one side without triangles, and that side must
            // not become an empty body.
            if (half.triangles.cols() == 0)
                continue;
            pending[link].push_back(halfBody(*body, source, half));
        }
        sliced.append(body);
    }
    // Returning before the macro begins keeps an empty step off the undo stack.
    if (sliced.isEmpty())
        return;

    QUndoStack* stack = document_->undoStack();
    // All cutting is done by now, so an exception there leaves the document as it was. Every path
    // from here must reach endMacro, or later edits would join this step.
    stack->beginMacro(tr("Slice meshes by plane"));
    for (auto& [link, list] : pending)
        document_->addElements(list, link, -1);
    for (urdf::Element* body : sliced)
        document_->removeElement(body);
    stack->endMacro();
}

SliceMeshDialog* openSliceMeshDialog(QWidget* window, Document* document)
{
    if (!document || !window)
        return nullptr;
    // The window may be the 3D widget itself or contain it.
    auto* simulation = qobject_cast<SimulationWidget*>(window);
    if (!simulation)
        simulation = window->findChild<SimulationWidget*>();
    if (!simulation || !simulation->view())
        return nullptr;
    const QList<tamsor::ProjectItem*>& selected = document->viewState().selectedItems();
    // The same test as in the constructor, so a new dialog starts with at least one body.
    if (std::none_of(selected.begin(), selected.end(),
                     [](tamsor::ProjectItem* item) { return dynamic_cast<urdf::Body*>(item) != nullptr; }))
        return nullptr;
    auto* dialog = new SliceMeshDialog(simulation, document);
    // Shown without blocking, so the document can be edited while the plane is being placed.
    dialog->show();
    return dialog;
}

} // namespace editor

#include "moc_slice_mesh_dialog.cpp"
