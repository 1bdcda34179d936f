/*
 * Turns bodies and shapes into objects the viewer can display. A mesh is checked first, then
 * wrapped in a data source and given two builders, one for its faces and one for selection and
 * highlighting; the other shape types become topology held by an AIS_Shape. meshPresentation adds
 * the body's pose and colour on either path, while preparedMeshPresentation builds the same kind
 * of mesh object in two stages and runs the costly second stage in parallel. toTriangleArray makes
 * no presentation and flattens the sub-meshes into one array. A mesh that fails the check is
 * replaced by a shared empty one, so callers still get an object.
 */
#include "viewer/presentation/body_presentation.h"

#include "occ/geometry_conversion.h"
#include "log/log.h"
#include "viewer/mesh/mesh_data_source.h"
#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/pixmap.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octomap_tree.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/body.h"

#include <AIS_InteractiveObject.hxx>
#include <AIS_Shape.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Builder.hxx>
#include <Graphic3d_ArrayOfTriangles.hxx>
#include <Graphic3d_Texture2Dmanual.hxx>
#include <Graphic3d_TextureSet.hxx>
#include <Image_AlienPixMap.hxx>
#include <MeshVS_Drawer.hxx>
#include <MeshVS_Mesh.hxx>
#include <MeshVS_DrawerAttribute.hxx>
#include <MeshVS_MeshPrsBuilder.hxx>
#include <OSD_Parallel.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_HPackedMapOfInteger.hxx>
#include <TopLoc_Datum3D.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Pln.hxx>

#include <QImage>

#include <cmath>
#include <string>
#include <vector>

namespace tamsor {

namespace {

// Why a sub-mesh cannot be drawn, or empty when it can.
std::string subMeshProblem(const rm::SubMesh& subMesh)
{
    // A sub-mesh without vertices passes this test, but any triangle in it fails the index test
    // below, since every index is at least the count of 0.
    if (!subMesh.vertices.allFinite())
        return "it has vertex positions that are not finite";
    const std::uint64_t vertexCount = subMesh.vertexCount();
    // With 4 vertices the valid indices are 0 to 3, so a triangle (1, 2, 4) is reported as vertex
    // 4 of 4.
    for (const rm::Triangle& triangle : subMesh.triangles)
        for (std::uint64_t index : triangle)
            if (index >= vertexCount)
                return "a triangle refers to vertex " + std::to_string(index) + " of " + std::to_string(vertexCount);
    return {};
}

// Why a mesh cannot be drawn, or empty when it can: indices past the vertices, no vertices at
// all, or positions that are not finite would crash or poison the viewer.
std::string meshProblem(const rm::Mesh& mesh)
{
    if (mesh.vertexCount() == 0)
        return "it has no vertices";
    // The sub-meshes of a large mesh at once; the first problem in their order is told.
    std::vector<std::string> problems(mesh.subMeshes.size());
    // Each task writes only the string at its own index and the vector is sized beforehand, so no
    // lock is needed and the reported problem does not depend on which thread ends first.
    OSD_Parallel::For(0, int(problems.size()),
                      [&](int i) { problems[std::size_t(i)] = subMeshProblem(*mesh.subMeshes[std::size_t(i)]); });
    for (std::string& problem : problems)
        if (!problem.empty())
            return std::move(problem);
    return {};
}

// True when the mesh can be drawn. Otherwise the reason is logged, and both callers go on with
// emptyMesh() in its place.
bool checkMesh(const rm::Mesh& mesh)
{
    const std::string problem = meshProblem(mesh);
    if (problem.empty())
        return true;
    const QString name =
        mesh.filename().empty() ? QStringLiteral("(unnamed)") : QString::fromStdString(mesh.filename());
    TAMSOR_LOG(warning) << "Mesh " << name.toStdString() << " is not shown: " << problem;
    return false;
}

// The local static is built once, even when several threads arrive together, and lives until the
// program ends, so a reference to it outlasts the call that fetched it.
const rm::Mesh& emptyMesh()
{
    static const rm::Mesh mesh;
    return mesh;
}

// Tries the variant's alternatives in turn. Null means that no texture could be made, and
// textureSetOf then leaves the slot empty. The last alternative is fetched with std::get, so a
// further type added to the variant would throw there until it gets a branch of its own.
opencascade::handle<Graphic3d_Texture2Dmanual> textureOf(const rm::Texture& source)
{
    if (const auto* file = std::get_if<rm::TextureFile>(&source)) {
        const QImage image(QString::fromStdString(file->path));
        if (image.isNull())
            return {};
        return new Graphic3d_Texture2Dmanual(toPixMap(image));
    }
    if (const auto* raw = std::get_if<rm::TextureImage>(&source)) {
        // The matrix's row count is the image width: 256 rows by 128 columns make an image 256
        // wide and 128 high, with 256 * 4 = 1024 bytes per image row.
        const auto width = Standard_Size(raw->texels.rows());
        const auto height = Standard_Size(raw->texels.cols());
        if (width == 0 || height == 0)
            return {};
        // Shares the mesh's texels, rows in memory order; their bytes are blue, green, red, alpha.
        opencascade::handle<Image_PixMap> pixMap = new Image_PixMap();
        // InitWrapper takes a mutable pointer but neither copies nor owns the pixels, hence the
        // const_cast, and the mesh has to stay in memory while the pixmap is in use.
        pixMap->InitWrapper(Image_Format_BGRA,
                            reinterpret_cast<Standard_Byte*>(const_cast<std::uint32_t*>(raw->texels.data())), width,
                            height, width * 4);
        return new Graphic3d_Texture2Dmanual(pixMap);
    }
    const auto& encoded = std::get<rm::EncodedTexture>(source);
    const std::string hint(encoded.formatHint.data());
    opencascade::handle<Image_AlienPixMap> alien = new Image_AlienPixMap();
    // OpenCASCADE's loader gets the first try, with a made-up file name that carries the format: a
    // hint of "png" becomes "image.png". Qt's decoder is the fallback when that load fails.
    if (!encoded.data.empty()
        && alien->Load(encoded.data.data(), encoded.data.size(), TCollection_AsciiString(("image." + hint).c_str())))
        return new Graphic3d_Texture2Dmanual(alien);
    QImage image;
    if (image.loadFromData(encoded.data.data(), int(encoded.data.size()), hint.c_str()))
        return new Graphic3d_Texture2Dmanual(toPixMap(image));
    return {};
}

// Collects up to two textures from the material of the first sub-mesh; the materials of the other
// sub-meshes are not looked at. Null when there is no sub-mesh, no material or no texture in the
// two channels read.
opencascade::handle<Graphic3d_TextureSet> textureSetOf(const rm::Mesh& mesh)
{
    if (mesh.subMeshes.empty())
        return {};
    const rm::Material* material = mesh.material(*mesh.subMeshes.front());
    if (!material)
        return {};
    const auto& diffuse = material->channels[rm::Material::Diffuse].texture;
    // The texture of the ambient channel serves as the light map and is bound to the occlusion
    // unit further down.
    const auto& lightMap = material->channels[rm::Material::Ambient].texture;
    // The set's size is fixed at construction, so the slots are counted before anything is loaded.
    // With both textures the diffuse one takes slot 0 and the light map slot 1; a light map alone
    // takes slot 0.
    const int slotCount = int(diffuse.has_value()) + int(lightMap.has_value());
    if (slotCount == 0)
        return {};
    opencascade::handle<Graphic3d_TextureSet> set = new Graphic3d_TextureSet(slotCount);
    int slot = 0;
    if (diffuse) {
        if (auto texture = textureOf(*diffuse)) {
            texture->GetParams()->SetTextureUnit(Graphic3d_TextureUnit_BaseColor);
            set->SetValue(slot, texture);
        }
        // Advances even when the diffuse texture failed to load: slot 0 then stays null and the
        // light map still goes to slot 1.
        ++slot;
    }
    if (lightMap) {
        if (auto texture = textureOf(*lightMap)) {
            texture->GetParams()->SetTextureUnit(Graphic3d_TextureUnit_Occlusion);
            set->SetValue(slot, texture);
        }
    }
    return set;
}

// Draws each occupied leaf as a cube of thirteen separate edges, the twelve sides and one space
// diagonal from a to c2, all in one compound. The number of edges grows with the number of
// occupied leaves, and a tree without any gives an empty compound.
TopoDS_Shape octreeWireframe(const octomap::OcTree& tree)
{
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (auto it = tree.begin_leafs(), end = tree.end_leafs(); it != end; ++it) {
        // Both values are log-odds. A leaf below the threshold counts as free and is skipped; one
        // exactly at the threshold is drawn.
        if (it->getLogOdds() < tree.getOccupancyThresLog())
            continue;
        // A pruned leaf lies above the finest level and covers a larger cube, so both its centre
        // and its size must be asked for at its own depth. A node size of 0.5 gives h = 0.25.
        const unsigned depth = it.getDepth();
        const octomap::point3d centre = tree.keyToCoord(it.getKey(), depth);
        const double x = float(centre.x()), y = float(centre.y()), z = float(centre.z());
        const double h = tree.getNodeSize(depth) / 2.0;
        const gp_Pnt a(x - h, y - h, z - h), b(x - h, y + h, z - h), c(x + h, y + h, z - h), d(x + h, y - h, z - h);
        const gp_Pnt a2(x - h, y - h, z + h), b2(x - h, y + h, z + h), c2(x + h, y + h, z + h), d2(x + h, y - h, z + h);
        const std::pair<gp_Pnt, gp_Pnt> edges[] = {{a, b},   {b, c},  {c, d},  {d, a},  {a2, b2}, {b2, c2}, {c2, d2},
                                                   {d2, a2}, {a, a2}, {b, b2}, {c, c2}, {d, d2},  {a, c2}};
        for (const auto& [from, to] : edges)
            builder.Add(compound, BRepBuilderAPI_MakeEdge(from, to).Edge());
    }
    return compound;
}

// Builds the topology in the shape's own frame, without pose or colour. A null result means a type
// that has no case here, while an octree shape without a tree gives an empty compound, which is
// not null and so still gets a presentation. Dimensions the kernel rejects raise Standard_Failure,
// which shapePresentation catches.
TopoDS_Shape primitiveShape(const rm::Shape& shape)
{
    switch (shape.type()) {
    case rm::ShapeType::Box: {
        const auto& box = static_cast<const rm::Box&>(shape);
        // Thinner than 2 in some direction is drawn 2 thick there, so flat boxes stay visible.
        const Eigen::Vector3d half = (box.size / 2.0).cwiseAbs().cwiseMax(1.0);
        // A size of (10, 0.5, 4) has the halves (5, 1, 2), so the box is drawn 10 by 2 by 4.
        // cwiseAbs makes a negative size count as its positive value.
        return BRepPrimAPI_MakeBox(toPnt(-half), toPnt(half)).Shape();
    }
    case rm::ShapeType::Capsule: {
        const auto& capsule = static_cast<const rm::Capsule&>(shape);
        // The length is measured between the sphere centres, so the whole capsule spans length + 2
        // * radius: length 4 and radius 1 reach from z = -3 to z = 3. Between the spheres only the
        // axis is drawn, as a single edge.
        const double h = capsule.length / 2.0;
        BRep_Builder builder;
        TopoDS_Compound compound;
        builder.MakeCompound(compound);
        builder.Add(compound, BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, -h), capsule.radius).Shape());
        builder.Add(compound, BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, -h), gp_Pnt(0, 0, h)).Edge());
        builder.Add(compound, BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, h), capsule.radius).Shape());
        return compound;
    }
    case rm::ShapeType::Cone: {
        const auto& cone = static_cast<const rm::Cone&>(shape);
        // MakeCone grows from the origin of its axis along +Z, so starting at -length / 2 centres
        // the height on the shape's origin. The second radius of 0 puts the apex at the +Z end.
        // The cylinder below is shifted in the same way.
        return BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(0, 0, -cone.length / 2.0), gp_Dir(0, 0, 1)), cone.radius, 0.0,
                                    cone.length)
            .Shape();
    }
    case rm::ShapeType::Cylinder: {
        const auto& cylinder = static_cast<const rm::Cylinder&>(shape);
        return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, -cylinder.length / 2.0), gp_Dir(0, 0, 1)), cylinder.radius,
                                        cylinder.length)
            .Shape();
    }
    case rm::ShapeType::Plane: {
        const auto& plane = static_cast<const rm::Plane&>(shape);
        // For a unit normal, normal * offset is the point of the plane nearest the origin: normal
        // (0, 0, 1) with offset 3 gives (0, 0, 3). The infinite plane is shown as a patch of 1000
        // by 1000 around that point.
        const gp_Pln surface(toPnt(plane.normal * plane.offset), toDir(plane.normal));
        return BRepBuilderAPI_MakeFace(surface, -500.0, 500.0, -500.0, 500.0).Shape();
    }
    case rm::ShapeType::Sphere:
        return BRepPrimAPI_MakeSphere(static_cast<const rm::Sphere&>(shape).radius).Shape();
    case rm::ShapeType::OcTree: {
        const auto& octree = static_cast<const rm::OcTree&>(shape);
        if (!octree.octree) {
            BRep_Builder builder;
            TopoDS_Compound compound;
            builder.MakeCompound(compound);
            return compound;
        }
        return octreeWireframe(*octree.octree);
    }
    default:
        return {};
    }
}

} // namespace

// Meshes take their own path with a default colour record; other types go through primitiveShape.
// Kernel failures end here as a log entry and a null handle, so the caller has to test for null
// but needs no handler for Standard_Failure.
opencascade::handle<AIS_InteractiveObject> shapePresentation(const rm::Shape& shape)
{
    if (shape.type() == rm::ShapeType::Mesh)
        return meshVSPresentation(static_cast<const rm::Mesh&>(shape), ColourRecord{});
    try {
        const TopoDS_Shape topology = primitiveShape(shape);
        if (topology.IsNull())
            return {};
        return new AIS_Shape(topology);
    } catch (const Standard_Failure& failure) {
        TAMSOR_LOG(warning) << "Shape of type " << static_cast<int>(shape.type())
                            << " is not shown: " << failure.GetMessageString();
        return {};
    }
}

namespace {

// The mesh presentation; a prepared one, for a mesh too large to build where it is shown, without
// the sets of its source's identifiers and its selectable nodes, which the caller makes.
opencascade::handle<MeshVS_RmMesh> buildMeshVSPresentation(const rm::Mesh& mesh, const ColourRecord& colour,
                                                           bool prepared)
{
    const bool drawable = checkMesh(mesh);
    const rm::Mesh& shown = drawable ? mesh : emptyMesh();

    opencascade::handle<MeshVS_RmMesh> object = new MeshVS_RmMesh();
    // With Later the source starts without its identifier sets, and preparedMeshPresentation must
    // call makeIdentifiers() before it hands the object out.
    const opencascade::handle<MeshDataSource> source =
        new MeshDataSource(shown, prepared ? MeshDataSource::Identifiers::Later : MeshDataSource::Identifiers::Now);
    object->SetDataSource(source);
    const opencascade::handle<MeshVS_Drawer>& drawer = object->GetDrawer();
    drawer->SetMaterial(MeshVS_DA_FrontMaterial, Graphic3d_MaterialAspect(Graphic3d_NameOfMaterial_Plastified));
    drawer->SetColor(MeshVS_DA_EdgeColor, Quantity_NOC_BLACK);
    // Lit faces need normals, so reflection is switched on only for a mesh that has them.
    drawer->SetBoolean(MeshVS_DA_Reflection, shown.hasNormals());

    if (!prepared)
        object->SetSelectableNodes(source->usedNodes());
    // Mode 1 is MeshVS_DMF_WireFrame, so highlighting traces the mesh's edges instead of covering
    // its faces.
    object->SetHilightMode(1);
    if (object->AcceptDisplayMode(MeshVS_DMF_Shading))
        object->SetDisplayMode(MeshVS_DMF_Shading);
    object->SetMeshSelMethod(MeshVS_MSM_PRECISE);

    opencascade::handle<MeshPrsBuilder> builder = new MeshPrsBuilder(object);
    builder->setOverrideColor(colour);
    // The address of the caller's mesh is the key. The empty mesh is shared by all rejected
    // meshes, so its address would not tell them apart and null is passed instead.
    builder->setCacheKey(drawable ? &mesh : nullptr);
    // The flags limit this stock builder to selection and highlighting, which keeps it out of the
    // normal display modes; the id -1 lets the mesh object choose a free one.
    opencascade::handle<MeshVS_MeshPrsBuilder> highlighter =
        new MeshVS_MeshPrsBuilder(object, MeshVS_DMF_SelectionPrs | MeshVS_DMF_HilightPrs,
                                  opencascade::handle<MeshVS_DataSource>(), -1, MeshVS_BP_Mesh);
    if (drawable)
        builder->setTextureSet(textureSetOf(mesh));

    object->AddBuilder(builder, false);
    // True makes this builder the object's highlighter; the face builder above is added as an
    // ordinary one.
    object->AddBuilder(highlighter, true);
    return object;
}

// The four components are copied in any case; the set flag tells whether the body has a colour of
// its own.
ColourRecord colourRecordOf(const rm::Body& body)
{
    ColourRecord colour;
    colour.set = body.hasColor;
    colour.rgba = {body.color[0], body.color[1], body.color[2], body.color[3]};
    return colour;
}

} // namespace

opencascade::handle<MeshVS_Mesh> meshVSPresentation(const rm::Mesh& mesh, const ColourRecord& colour)
{
    return buildMeshVSPresentation(mesh, colour, false);
}

// A mesh gets its colour through the builder, while the other shapes get colour and material on
// the finished object. The result is null for a body without a shape and for a shape that
// shapePresentation could not build, and in both cases the pose is not set.
opencascade::handle<AIS_InteractiveObject> meshPresentation(const rm::Body& body)
{
    opencascade::handle<AIS_InteractiveObject> object;
    if (!body.shape)
        return object;
    if (body.shape->type() == rm::ShapeType::Mesh) {
        object = meshVSPresentation(static_cast<const rm::Mesh&>(*body.shape), colourRecordOf(body));
    } else {
        object = shapePresentation(*body.shape);
        if (object.IsNull())
            return object;
        // Grey stays for a body without a colour; otherwise it is replaced a few lines below.
        object->SetColor(Quantity_NOC_GRAY50);
        if (body.hasColor) {
            const Quantity_Color colour(body.color[0], body.color[1], body.color[2], Quantity_TOC_RGB);
            Graphic3d_MaterialAspect material(Graphic3d_NameOfMaterial_ShinyPlastified);
            material.SetColor(colour);
            // Alpha is opacity and OpenCASCADE wants the opposite: an alpha of 0.25 becomes a
            // transparency of 0.75.
            material.SetTransparency(1.0f - float(body.color[3]));
            material.SetShininess(0.7f);
            object->SetColor(colour);
            object->SetMaterial(material);
        }
    }
    // The geometry keeps the shape's own coordinates and the pose is laid over it, so a later move
    // needs no rebuild.
    object->SetLocalTransformation(new TopLoc_Datum3D(toTrsf(body.origin)));
    return object;
}

opencascade::handle<AIS_InteractiveObject> preparedMeshPresentation(std::shared_ptr<const rm::Body> body)
{
    if (!body || !body->shape || body->shape->type() != rm::ShapeType::Mesh)
        return {};
    const opencascade::handle<MeshVS_RmMesh> mesh =
        buildMeshVSPresentation(static_cast<const rm::Mesh&>(*body->shape), colourRecordOf(*body), true);
    mesh->SetLocalTransformation(new TopLoc_Datum3D(toTrsf(body->origin)));
    const auto source = opencascade::handle<MeshDataSource>::DownCast(mesh->GetDataSource());
    // The source refers to the mesh's memory, so it takes a share in the body before the object
    // leaves this function.
    source->keepAlive(body);
    // The faces need none of the source's sets of identifiers: both at once.
    OSD_Parallel::For(0, 2, [&](int task) {
        // The parallel loop returns only after both tasks have ended, so the object handed back
        // has its identifiers as well as its faces.
        if (task == 0)
            source->makeIdentifiers();
        else
            mesh->prepareFaces();
    });
    return opencascade::handle<AIS_InteractiveObject>(mesh.get());
}

opencascade::handle<Graphic3d_ArrayOfTriangles> toTriangleArray(const rm::Mesh& mesh)
{
    const bool drawable = checkMesh(mesh);
    const rm::Mesh& shown = drawable ? mesh : emptyMesh();
    int flags = Graphic3d_ArrayFlags_None;
    if (shown.hasNormals())
        flags |= Graphic3d_ArrayFlags_VertexNormal;
    if (shown.hasTextureCoordinates())
        flags |= Graphic3d_ArrayFlags_VertexTexel;
    // The array is allocated at its final size, with three indices per triangle: two sub-meshes of
    // 4 vertices and 2 triangles each need 8 vertices and 12 indices.
    opencascade::handle<Graphic3d_ArrayOfTriangles> array =
        new Graphic3d_ArrayOfTriangles(Standard_Integer(shown.vertexCount()),
                                       Standard_Integer(3 * shown.triangleCount()), Graphic3d_ArrayFlags(flags));
    // Counts the vertices of the sub-meshes already copied. Triangles number the vertices of their
    // own sub-mesh from 0, the array numbers all of them from 1: after a first sub-mesh of 4
    // vertices, index 2 of the second becomes 4 + 2 + 1 = 7.
    Standard_Integer offset = 0;
    for (const auto& subMesh : shown.subMeshes) {
        for (Eigen::Index k = 0; k < subMesh->vertices.cols(); ++k) {
            // Matches the number AddVertex gives the vertex below, because vertices are added
            // strictly in this order; the normal and texel must go to that same number.
            const Standard_Integer index = offset + Standard_Integer(k) + 1;
            const Eigen::Vector3f p = subMesh->vertices.col(k).cast<float>();
            array->AddVertex(p.x(), p.y(), p.z());
            if (flags & Graphic3d_ArrayFlags_VertexNormal) {
                const Eigen::Vector3d n = subMesh->normals.col(k);
                array->SetVertexNormal(index, toDir(n));
            }
            if (flags & Graphic3d_ArrayFlags_VertexTexel)
                array->SetVertexTexel(index,
                                      gp_Pnt2d(subMesh->textureCoordinates(0, k), subMesh->textureCoordinates(1, k)));
        }
        for (const rm::Triangle& triangle : subMesh->triangles)
            array->AddEdges(offset + Standard_Integer(triangle[0]) + 1, offset + Standard_Integer(triangle[1]) + 1,
                            offset + Standard_Integer(triangle[2]) + 1);
        // Moves on only after the triangles, which still need this sub-mesh's own starting offset.
        offset += Standard_Integer(subMesh->vertexCount());
    }
    return array;
}

} // namespace tamsor
