/*
 * Draws a link tree as trihedrons joined by lines. While visible, update() drops the old objects
 * and starts walk() at the links directly below the world. walk() then recurses from link to link
 * and fills two stores together: objects_, which setVisible() shows or erases, and elements_,
 * which maps tree elements to their presentations. Several elements may map to one frame, so
 * element() cannot always undo presentation().
 */
#include "view/kinematics_display.h"

#include "cell/link.h"
#include "cell/world.h"

#include "occ/geometry_conversion.h"

#include "rm/model/state.h"

#include <AIS_Shape.hxx>
#include <AIS_Trihedron.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <Geom_Axis2Placement.hxx>
#include <TopLoc_Location.hxx>

namespace editor {

KinematicsDisplay::KinematicsDisplay(const opencascade::handle<AIS_InteractiveContext>& context) : context_(context) {}

KinematicsDisplay::~KinematicsDisplay()
{
    clear();
}

void KinematicsDisplay::clear()
{
    objects_.clear();
    elements_.clear();
}

void KinematicsDisplay::update(const urdf::World* world, const rm::State& state)
{
    if (!visible_)
        return;
    // Comes before the null check, so a null world leaves an empty display.
    clear();
    if (!world)
        return;
    for (const urdf::Element* child : world->children()) {
        if (const auto* link = dynamic_cast<const urdf::Link*>(child))
            walk(link, state);
    }
    setVisible(visible_);
}

void KinematicsDisplay::walk(const urdf::Link* link, const rm::State& state)
{
    if (!link->modelLink())
        return;
    const Eigen::Isometry3d parentPose = link->transform(state);
    // The frame last made for a child of this link, and the only one compared: steps at poses A,
    // A, B make two frames, but A, B, A make three.
    opencascade::handle<AIS_InteractiveObject> previous;
    for (const urdf::Element* step : link->children()) {
        const urdf::Link* childLink = step->firstChildLink();
        if (!childLink || !childLink->modelLink())
            continue;
        const Eigen::Isometry3d pose = childLink->transform(state);
        if (!previous.IsNull()
            && tamsor::fromTrsf(context_->Location(previous).Transformation()).isApprox(pose, 1e-12)) {
            elements_[step] = previous;
            // The link below still gets its own steps.
            walk(childLink, state);
            continue;
        }
        opencascade::handle<Geom_Axis2Placement> axes =
            new Geom_Axis2Placement(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
        opencascade::handle<AIS_Trihedron> frame = new AIS_Trihedron(axes);
        objects_.emplace_back(context_, frame, 0, 0, true);
        // The trihedron is built at the origin and placed by its location, which the comparison
        // above reads back for the next step.
        context_->SetLocation(frame, TopLoc_Location(tamsor::toTrsf(pose)));
        elements_[step] = frame;
        previous = frame;

        const Eigen::Vector3d from = parentPose.translation();
        const Eigen::Vector3d to = pose.translation();
        // An edge needs two distinct points; with coincident ones MakeEdge fails and Shape()
        // throws. A step of 0.01 or less gets its frame but no line.
        if ((to - from).norm() > 0.01) {
            opencascade::handle<AIS_Shape> line =
                new AIS_Shape(BRepBuilderAPI_MakeEdge(tamsor::toPnt(from), tamsor::toPnt(to)).Shape());
            objects_.emplace_back(context_, line, 0, -1, true);
            elements_[childLink] = line;
        }
        walk(childLink, state);
    }
}

// Passes false for the viewer update, so the caller has to trigger the redraw.
void KinematicsDisplay::setVisible(bool visible)
{
    visible_ = visible;
    for (const tamsor::DisplayedObject& object : objects_) {
        if (visible)
            context_->Display(object.object(), object.displayMode(), object.selectionMode(), false,
                              PrsMgr_DisplayStatus_None);
        else
            context_->Erase(object.object(), false);
    }
}

opencascade::handle<AIS_InteractiveObject> KinematicsDisplay::presentation(const urdf::Element* element) const
{
    auto it = elements_.find(element);
    return it == elements_.end() ? opencascade::handle<AIS_InteractiveObject>() : it->second;
}

const urdf::Element* KinematicsDisplay::element(const AIS_InteractiveObject* object) const
{
    for (const auto& [element, shown] : elements_) {
        if (shown.get() == object)
            return element;
    }
    return nullptr;
}

} // namespace editor
