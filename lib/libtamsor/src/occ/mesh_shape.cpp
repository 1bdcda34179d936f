/*
 * Turns a CAD shape into coloured triangle sub-meshes. meshShape triangulates the shape in place,
 * then visits its faces: colourOf looks up each face's colour, subMeshFor finds or creates the
 * matching sub-mesh, and the face's nodes and triangles are appended to it. Materials enter the
 * mesh as soon as a colour first appears, while the sub-meshes gather in a local list and are
 * added at the end.
 */
#include "occ/mesh_shape.h"

#include "log/log.h"
#include "occ/geometry_conversion.h"

#include "rm/geometry/material.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Poly.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

#include <vector>

namespace tamsor {

namespace {

const Eigen::Vector4f meshShapeDefaultColour(0.5f, 0.5f, 0.5f, 1.0f);

// The look-up falls back to an entry with the same underlying shape, so a face reached under
// another placement or orientation still finds its colour.
Eigen::Vector4f colourOf(const TopoDS_Shape& shape, const ShapeColours& colours)
{
    const Eigen::Vector4d* colour = colours.find(shape);
    return colour ? colour->cast<float>() : meshShapeDefaultColour;
}

std::int32_t addColourMaterial(rm::Mesh& mesh, const Eigen::Vector4f& colour)
{
    rm::Material material;
    material.channels[rm::Material::Diffuse].color = colour;
    return mesh.addMaterial(material);
}

struct ColouredSubMesh
{
    rm::SubMesh subMesh;
    Eigen::Vector4f colour;
};

// The default grey stands for a face without a colour, so it leads to the first entry whatever
// colour that entry has; the list must therefore not be empty. A face whose colour equals the
// shape's own also lands there, as the search starts at the front. The reference lasts only until
// the next call, because push_back may move the entries.
rm::SubMesh& subMeshFor(rm::Mesh& mesh, std::vector<ColouredSubMesh>& list, const Eigen::Vector4f& colour)
{
    if (colour.isApprox(meshShapeDefaultColour, 1e-5f))
        return list.front().subMesh;
    for (ColouredSubMesh& entry : list)
        if (colour.isApprox(entry.colour, 1e-5f))
            return entry.subMesh;
    ColouredSubMesh entry{rm::SubMesh(), colour};
    entry.subMesh.materialIndex = addColourMaterial(mesh, colour);
    list.push_back(std::move(entry));
    return list.back().subMesh;
}

} // namespace

void meshShape(rm::Mesh& mesh, const TopoDS_Shape& shape, const ShapeColours& colours, double linearDeflection,
               double angularDeflection)
{
    {
        // The constructor does the whole job and leaves the triangulations in the shape's faces,
        // where the loop below reads them. The first false makes the linear deflection an absolute
        // length, the second keeps the meshing in one thread.
        BRepMesh_IncrementalMesh mesher(shape, linearDeflection, false, angularDeflection, false);
    }

    std::vector<ColouredSubMesh> list;
    const Eigen::Vector4f shapeColour = colourOf(shape, colours);
    // This entry exists even if no face ends up in it, so the mesh gets at least one sub-mesh.
    list.push_back(ColouredSubMesh{rm::SubMesh(), shapeColour});
    list.front().subMesh.materialIndex = addColourMaterial(mesh, shapeColour);

    int meshedFaces = 0;
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
        const TopoDS_Face& face = TopoDS::Face(explorer.Current());
        TopLoc_Location location;
        const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
        if (triangulation.IsNull())
            continue;
        // The computed normals are stored in the triangulation itself, so they stay with the face.
        if (!triangulation->HasNormals())
            Poly::ComputeNormals(triangulation);

        rm::SubMesh& target = subMeshFor(mesh, list, colourOf(face, colours));
        const Eigen::Index first = target.vertices.cols();
        const std::size_t firstTriangle = target.triangles.size();
        const int nodes = triangulation->NbNodes();
        const int triangles = triangulation->NbTriangles();
        // Nodes are stored in the face's local frame; the location brings them into the frame of
        // the shape.
        const Eigen::Isometry3d pose = fromTrsf(location.Transformation());
        const Eigen::Matrix3d rotation = pose.linear();
        const bool reversed = face.Orientation() == TopAbs_REVERSED;

        target.vertices.conservativeResize(3, first + nodes);
        target.normals.conservativeResize(3, first + nodes);
        const Eigen::Index oldUv = target.textureCoordinates.cols();
        target.textureCoordinates.conservativeResize(2, first + nodes);
        // Vertices of earlier faces without UV nodes hold zeros.
        if (oldUv < first + nodes)
            target.textureCoordinates.rightCols(first + nodes - oldUv).setZero();
        target.triangles.resize(firstTriangle + static_cast<std::size_t>(triangles), rm::Triangle{0, 0, 0});

        const bool hasNormals = triangulation->HasNormals();
        const bool hasUv = triangulation->HasUVNodes();
        for (int i = 1; i <= nodes; ++i) {
            const Eigen::Index column = first + i - 1;
            target.vertices.col(column) = pose * fromPnt(triangulation->Node(i));
            if (hasNormals) {
                Eigen::Vector3d normal = rotation * fromDir(triangulation->Normal(i));
                // Stored normals follow the surface, not the face. A reversed face needs its
                // normals negated here and its winding swapped below; doing only one would make
                // the two disagree.
                if (reversed)
                    normal = -normal;
                if (normal.squaredNorm() > 0.0)
                    normal.normalize();
                target.normals.col(column) = normal;
            } else {
                target.normals.col(column).setZero();
            }
            if (hasUv) {
                const gp_Pnt2d uv = triangulation->UVNode(i);
                target.textureCoordinates.col(column) = Eigen::Vector2d(uv.X(), uv.Y());
            }
        }
        const auto base = static_cast<std::uint64_t>(first);
        for (int j = 1; j <= triangles; ++j) {
            int n1 = 0;
            int n2 = 0;
            int n3 = 0;
            triangulation->Triangle(j).Get(n1, n2, n3);
            // Swapping two corners turns the winding round: 1, 2, 3 becomes 3, 2, 1.
            if (reversed)
                std::swap(n1, n3);
            // Node numbers start at 1 within each face, vertex columns at 0 across the sub-mesh.
            // With 100 vertices already present, node 1 becomes index 100 and node 4 becomes 103.
            target.triangles[firstTriangle + static_cast<std::size_t>(j - 1)] = {
                base + static_cast<std::uint64_t>(n1 - 1), base + static_cast<std::uint64_t>(n2 - 1),
                base + static_cast<std::uint64_t>(n3 - 1)};
        }
        ++meshedFaces;
    }

    TAMSOR_LOG(info) << "Combined " << meshedFaces << " faces into " << list.size() << " submeshes.";
    // Entries are complete only after the last face, since any face may add to any of them. An
    // exception during the loop leaves the mesh with materials but no sub-meshes.
    for (const ColouredSubMesh& entry : list)
        mesh.addSubMesh(entry.subMesh);
}

} // namespace tamsor
