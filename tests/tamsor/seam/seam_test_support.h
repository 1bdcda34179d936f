#pragma once

// Fixtures of the seam tests: closed outward-wound box meshes (two triangles
// per face), parts that carry a box both as CAD solid and as mesh, and the
// T-joint of two plates.

#include "welding/parts.h"

#include "rm/geometry/mesh.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <gp_Pnt.hxx>

#include <memory>
#include <string>

namespace tamsor::test {

// The box [lo, hi] as one sub-mesh of 8 corners and 12 triangles wound
// counter-clockwise seen from outside.
inline rm::Mesh seamBoxMesh(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi)
{
    rm::SubMesh sub;
    sub.vertices.resize(3, 8);
    for (int i = 0; i < 8; ++i)
        sub.vertices.col(i) =
            Eigen::Vector3d((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(), (i & 4) ? hi.z() : lo.z());
    // Corner bits: x = 1, y = 2, z = 4. Each quad is given counter-clockwise from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        sub.triangles.push_back(
            {static_cast<std::uint64_t>(q[0]), static_cast<std::uint64_t>(q[1]), static_cast<std::uint64_t>(q[2])});
        sub.triangles.push_back(
            {static_cast<std::uint64_t>(q[0]), static_cast<std::uint64_t>(q[2]), static_cast<std::uint64_t>(q[3])});
    }
    rm::Mesh mesh;
    mesh.addSubMesh(std::move(sub));
    return mesh;
}

// A part whose CAD shape and mesh are both the box [lo, hi], at the identity.
inline std::unique_ptr<Part> seamBoxPart(const std::string& name, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi)
{
    auto part = std::make_unique<Part>(name);
    part->setShape(BRepPrimAPI_MakeBox(gp_Pnt(lo.x(), lo.y(), lo.z()), gp_Pnt(hi.x(), hi.y(), hi.z())).Shape());
    part->setGeometry(std::make_unique<rm::Mesh>(seamBoxMesh(lo, hi)));
    return part;
}

// The T-joint: a base plate 200 x 100 x 10 (top at z = 0) and a web plate 10
// thick standing on it along x, its faces at y = -5 and y = 5, 60 high. The
// two fillet seams run along x at (y, z) = (-5, 0) and (5, 0).
struct SeamTJoint
{
    SeamTJoint()
        : base(seamBoxPart("base", Eigen::Vector3d(0, -50, -10), Eigen::Vector3d(200, 50, 0))),
          web(seamBoxPart("web", Eigen::Vector3d(0, -5, 0), Eigen::Vector3d(200, 5, 60)))
    {}

    std::unique_ptr<Part> base;
    std::unique_ptr<Part> web;
};

} // namespace tamsor::test

#include "welding/weld.h"
#include "weldpath/weld_target.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>

namespace tamsor::test {

// A weld of straight targets from `from` to `to`, `count` of them, with the
// wire direction and joint angle of each.
inline std::unique_ptr<Weld> seamStraightWeld(const Eigen::Vector3d& from, const Eigen::Vector3d& to, int count,
                                              const Eigen::Vector3d& wire, double angle)
{
    WeldTargets targets;
    for (int i = 0; i < count; ++i) {
        WeldTarget target;
        target.position = from + (to - from) * static_cast<double>(i) / static_cast<double>(count - 1);
        target.setDirection(wire);
        target.angle = angle;
        targets.push_back(target);
    }
    auto weld = std::make_unique<Weld>("weld");
    weld->setTargets(std::move(targets));
    return weld;
}

// The solids of the parts as one compound, in the parts' order.
inline TopoDS_Shape seamCompound(std::initializer_list<const Part*> parts)
{
    TopoDS_Compound compound;
    BRep_Builder builder;
    builder.MakeCompound(compound);
    for (const Part* part : parts)
        builder.Add(compound, part->shape());
    return compound;
}

// The edge of the shape whose two ends are a and b (either way round); null
// when there is none.
inline TopoDS_Edge seamEdgeBetween(const TopoDS_Shape& shape, const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    for (TopExp_Explorer explorer(shape, TopAbs_EDGE); explorer.More(); explorer.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(explorer.Current());
        BRepAdaptor_Curve curve(edge);
        const gp_Pnt p = curve.Value(curve.FirstParameter());
        const gp_Pnt q = curve.Value(curve.LastParameter());
        const Eigen::Vector3d first(p.X(), p.Y(), p.Z());
        const Eigen::Vector3d last(q.X(), q.Y(), q.Z());
        if (((first - a).norm() < 1e-9 && (last - b).norm() < 1e-9)
            || ((first - b).norm() < 1e-9 && (last - a).norm() < 1e-9))
            return edge;
    }
    return {};
}

} // namespace tamsor::test
