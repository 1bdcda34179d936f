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
#include "concurrent/computation_pool.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Trsf.hxx>

#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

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

namespace {

// An assembly whose sub-shapes are being converted, below the link made for it.
struct OpenAssembly
{
    TopoDS_Iterator children;
    urdf::Link* link = nullptr;
    // Its link's placement in the root link's frame.
    Eigen::Isometry3d placement;
    std::optional<Eigen::Vector4d> colour;
    // Where its joint is below the parent link, and how many parts were pending before it: an
    // assembly that gave nothing is taken out again.
    urdf::Link* parent = nullptr;
    std::size_t row = 0;
    std::size_t pendingBefore = 0;
    bool any = false;
};

} // namespace

bool CADReader::addShape(STEPControl_Reader&, urdf::Link* parent, const TopoDS_Shape& shape)
{
    // The assemblies are walked with a stack of their own, not by recursion: the depth of a file's
    // assemblies is the file's to choose, the depth of a call stack is not.
    std::vector<OpenAssembly> open;

    // Converts one shape below `parent`, whose link sits at `parentPlacement` in the root link's
    // frame; an assembly is opened, to be walked next. True when a part link was made.
    const auto convert = [&](const TopoDS_Shape& current, urdf::Link* above, const Eigen::Isometry3d& parentPlacement) {
        const std::string name = safePartName(shapeName(current));
        emitShapeProgress();
        if (current.IsNull())
            return false;

        // An instance met again under another placement (a part used twice in a sub-assembly, or
        // a sub-assembly used twice) has no placement of its own: any other instance's would leave
        // the difference in its mesh. Its location, which also places its mesh, gives it instead.
        const Eigen::Isometry3d* known = shapePlacements_.findExact(current);
        const Eigen::Isometry3d placement =
            known ? *known : parentPlacement.inverse() * tamsor::fromTrsf(current.Location().Transformation());

        const TopAbs_ShapeEnum type = current.TShape()->ShapeType();
        if (type == TopAbs_SOLID || type == TopAbs_SHELL) {
            Bnd_Box box;
            BRepBndLib::Add(current, box, true);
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
            above->addChild(std::move(joint));
            pendingParts_.push_back(PartJob{current, link, name, parentPlacement * placement});
            return true;
        }
        if (type != TopAbs_COMPOUND)
            return false;
        if (open.size() >= static_cast<std::size_t>(maximumNestingDepth))
            throw std::runtime_error(
                tr("assembly nested deeper than %1 levels").arg(maximumNestingDepth).toStdString());

        auto joint = std::make_unique<urdf::Joint>(name + "_joint");
        auto* link = joint->addChild(std::make_unique<urdf::Link>(name));
        joint->setOrigin(placement);
        OpenAssembly assembly;
        assembly.children.Initialize(current, true, true);
        assembly.link = link;
        assembly.placement = parentPlacement * placement;
        if (const Eigen::Vector4d* colour = shapeColours_.findExact(current))
            assembly.colour = *colour;
        assembly.parent = above;
        assembly.row = above->childCount();
        assembly.pendingBefore = pendingParts_.size();
        above->addChild(std::move(joint));
        open.push_back(std::move(assembly));
        return false;
    };

    // The parent link's placement in the root link's frame.
    Eigen::Isometry3d parentPlacement = Eigen::Isometry3d::Identity();
    for (urdf::Link* current = parent; current && current != rootLink_.get();) {
        urdf::Joint* above = current->parentJoint();
        if (!above)
            break;
        parentPlacement = above->origin() * parentPlacement;
        current = above->parentLink();
    }
    bool any = convert(shape, parent, parentPlacement);
    while (!open.empty()) {
        OpenAssembly& assembly = open.back();
        if (assembly.children.More()) {
            const TopoDS_Shape child = assembly.children.Value();
            assembly.children.Next();
            // A coloured assembly gives its colour to its direct sub-shapes, replacing theirs.
            if (assembly.colour)
                shapeColours_.insert(child, *assembly.colour);
            urdf::Link* link = assembly.link;
            const Eigen::Isometry3d placement = assembly.placement;
            // `assembly` is not used past this call, which may open another.
            if (convert(child, link, placement))
                open.back().any = true;
            continue;
        }
        const bool gave = assembly.any;
        if (!gave) {
            pendingParts_.resize(assembly.pendingBefore);
            assembly.parent->takeChild(assembly.row);
        }
        open.pop_back();
        if (open.empty())
            any = gave;
        else if (gave)
            open.back().any = true;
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
    QtConcurrent::blockingMap(tamsor::computationPool(), tasks, [&](const std::vector<std::size_t>& task) {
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
