#include "step/cad_reader.h"

#include "step/part_job.h"

#include "bodybounds/body_boxes.h"
#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "occ/geometry_conversion.h"
#include "occ/mesh_shape.h"

#include "rm/geometry/mesh.h"
#include "rm/model/body.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Trsf.hxx>

#include <exception>
#include <stdexcept>
#include <unordered_map>

namespace editor {

namespace {

// Letters, digits and "_" only, so that the name is safe in link, joint and file names.
std::string safePartName(const std::string& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]"));
    QString text = QString::fromStdString(name);
    text.replace(unsafe, QStringLiteral("_"));
    return text.toStdString();
}

} // namespace

CADReader::CancelledRead::CancelledRead() : std::runtime_error("cancelled") {}

bool CADReader::addShape(STEPControl_Reader& reader, urdf::Link* parent, const TopoDS_Shape& shape)
{
    const std::string name = safePartName(shapeName(shape));
    emitShapeProgress();
    if (shape.IsNull())
        return false;

    // The parent link's placement in the root link's frame.
    Eigen::Isometry3d parentPlacement = Eigen::Isometry3d::Identity();
    for (urdf::Link* current = parent; current && current != rootLink_.get();) {
        urdf::Joint* above = current->parentJoint();
        if (!above)
            break;
        parentPlacement = above->origin() * parentPlacement;
        current = above->parentLink();
    }
    // An instance met again under another placement (a part used twice in a sub-assembly, or a
    // sub-assembly used twice) has no placement of its own: any other instance's would leave the
    // difference in its mesh. Its location, which also places its mesh, gives it instead.
    const Eigen::Isometry3d* known = shapePlacements_.findExact(shape);
    const Eigen::Isometry3d placement =
        known ? *known : parentPlacement.inverse() * tamsor::fromTrsf(shape.Location().Transformation());

    const TopAbs_ShapeEnum type = shape.TShape()->ShapeType();
    if (type == TopAbs_SOLID || type == TopAbs_SHELL) {
        Bnd_Box box;
        BRepBndLib::Add(shape, box, true);
        if (options_.filter) {
            // A part without geometry has no size to keep it.
            if (box.IsVoid())
                return false;
            const gp_Pnt low = box.CornerMin();
            const gp_Pnt high = box.CornerMax();
            const double minimum = options_.filterMinimumSize;
            if (minimum > high.X() - low.X() && minimum > high.Y() - low.Y() && minimum > high.Z() - low.Z())
                return false;
        }
        auto joint = std::make_unique<urdf::Joint>(name + "_joint");
        auto* link = joint->addChild(std::make_unique<urdf::Link>(name));
        joint->setOrigin(placement);
        parent->addChild(std::move(joint));
        pendingParts_.push_back(PartJob{shape, link, name, parentPlacement * placement});
        return true;
    }
    if (type != TopAbs_COMPOUND)
        return false;

    auto joint = std::make_unique<urdf::Joint>(name + "_joint");
    auto* link = joint->addChild(std::make_unique<urdf::Link>(name));
    joint->setOrigin(placement);
    const std::size_t row = parent->childCount();
    parent->addChild(std::move(joint));
    const std::size_t pendingBefore = pendingParts_.size();

    bool any = false;
    const Eigen::Vector4d* assemblyColour = shapeColours_.findExact(shape);
    const Eigen::Vector4d colour = assemblyColour ? *assemblyColour : Eigen::Vector4d::Zero();
    for (TopoDS_Iterator it(shape, true, true); it.More(); it.Next()) {
        if (assemblyColour)
            shapeColours_.insert(it.Value(), colour);
        if (addShape(reader, link, it.Value()))
            any = true;
    }
    if (!any) {
        pendingParts_.resize(pendingBefore);
        parent->takeChild(row);
    }
    return any;
}

void CADReader::meshParts()
{
    // Parts that share an underlying shape share its triangulation: one task meshes them in turn.
    std::vector<std::vector<std::size_t>> tasks;
    std::unordered_map<const void*, std::size_t> taskOfShape;
    for (std::size_t i = 0; i < pendingParts_.size(); ++i) {
        const void* key = pendingParts_[i].shape.TShape().get();
        const auto [it, inserted] = taskOfShape.emplace(key, tasks.size());
        if (inserted)
            tasks.emplace_back();
        tasks[it->second].push_back(i);
    }

    struct Meshed
    {
        std::unique_ptr<rm::Mesh> mesh;
        std::string error;
    };
    std::vector<Meshed> meshes(pendingParts_.size());
    const Colours& colours = shapeColours_;
    QtConcurrent::blockingMap(tasks, [&](const std::vector<std::size_t>& task) {
        for (std::size_t index : task) {
            // A cancelled run is never handed over: its meshes are not worth making.
            if (cancelled_.load())
                return;
            const PartJob& job = pendingParts_[index];
            Meshed& out = meshes[index];
            try {
                auto mesh = std::make_unique<rm::Mesh>();
                tamsor::meshShape(*mesh, job.shape, colours, 1.0, 5.0);
                mesh->transform(job.placement.inverse());
                out.mesh = std::move(mesh);
            } catch (const Standard_Failure& failure) {
                out.error = failure.GetMessageString();
            } catch (const std::exception& exception) {
                out.error = exception.what();
            }
            if (partMeshed_)
                partMeshed_();
        }
    });

    std::vector<PartJob> jobs = std::move(pendingParts_);
    pendingParts_.clear();
    if (cancelled_.load())
        throw CancelledRead();
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!meshes[i].mesh)
            throw std::runtime_error(meshes[i].error.empty() ? std::string("meshing failed") : meshes[i].error);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const PartJob& job = jobs[i];
        meshes[i].mesh->setFilename(urdf::withRandomSuffix("meshes/" + job.name + ".dae"));
        auto* body = job.link->addChild(std::make_unique<urdf::Body>(
            urdf::Body::Visual, std::make_unique<rm::Body>(std::move(meshes[i].mesh), Eigen::Isometry3d::Identity())));
        Eigen::AlignedBox3d box = bounds::alignedBoxOfBodies({body}, 0.0);
        if (!box.isEmpty()) {
            box.min() += job.placement.translation();
            box.max() += job.placement.translation();
        }
        linkBoxes_[job.link] = box;
    }
}

} // namespace editor
