/*
 * Works out the file names of mesh bodies, lists the files a saved cell refers to, and merges
 * several mesh bodies into one. Naming takes two steps: meshBodyPaths proposes a path per mesh
 * from body kind and link name, then numberMeshFilenames tells equal paths apart and writes the
 * results into the meshes. The listing functions read those stored names back, so names have to be
 * assigned before meshResourcePaths runs. Tree walks go through forEachMeshBody, which skips
 * bodies of other shapes. Merging copies sub-meshes into a new body and leaves the source meshes
 * unchanged.
 */
#include "cell/mesh_resources.h"

#include "cell/body.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shape.h"
#include "rm/io/mesh_export.h"
#include "rm/model/body.h"
#include "rm/util/random.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace editor::urdf {

namespace {

const rm::Mesh* meshOf(const Body* body)
{
    // The type check is what makes the static_cast valid; a body without a shape gives null.
    const rm::Shape* shape = body->shape();
    return shape && shape->type() == rm::ShapeType::Mesh ? static_cast<const rm::Mesh*>(shape) : nullptr;
}

// Mesh bodies below the element, breadth first.
template <typename F>
void forEachMeshBody(const Element* element, F&& function)
{
    for (Body* body : descendantsOfType<Body>(element)) {
        // meshOf reads through const pointers; the const is lifted here because callers rename the
        // meshes they collect.
        if (const rm::Mesh* mesh = meshOf(body))
            function(body, const_cast<rm::Mesh*>(mesh));
    }
}

// Relative, lexically normal and not climbing out of the cell; empty otherwise.
std::string keyInsideCell(const fs::path& path)
{
    // Works on the text alone, not the disk: "meshes/visual/../../tex/a.png" becomes "tex/a.png",
    // while "meshes/../../a.png" leaves "../a.png" and is refused below.
    fs::path normal = path.lexically_normal();
    if (normal.empty() || normal.is_absolute() || normal.has_root_name())
        return {};
    for (const fs::path& part : normal) {
        if (part == "..")
            return {};
    }
    return normal.make_preferred().string();
}

} // namespace

std::string meshFileExtension(const std::string& formatId)
{
    if (const auto format = rm::exportFormatForId(formatId))
        return format->fileExtension;
    // The default format may have no exporter either, hence the fixed extension as last resort.
    if (const auto fallback = rm::exportFormatForId(defaultMeshFormatId))
        return fallback->fileExtension;
    return "glb";
}

std::string bodyKindName(std::int32_t kind)
{
    return kind == Body::Collision ? "collision" : "visual";
}

std::string sanitiseFileNameComponent(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "_";
    std::string result = name;
    for (char& c : result) {
        // Plain char may be signed; without the cast the bytes of non-ASCII UTF-8 letters would be
        // negative, pass the test for control characters and be replaced.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == ':')
            c = '_';
    }
    return result;
}

void assignMeshFilenames(World& world)
{
    assignMeshFilenames(world, world.meshFormatId());
}

void assignMeshFilenames(World& world, const std::string& formatId)
{
    numberMeshFilenames(meshBodyPaths(&world, meshFileExtension(formatId)));
}

MeshPathList meshBodyPaths(const Element* element, const std::string& extension)
{
    MeshPathList list;
    forEachMeshBody(element, [&](Body* body, rm::Mesh* mesh) {
        // A body without a parent yields an empty link name, which the sanitiser turns into "_",
        // so the path still has a stem.
        const std::string linkName = body->parent() ? body->parent()->name() : std::string();
        list.emplace_back(mesh, "meshes/" + bodyKindName(body->kind()) + "/" + sanitiseFileNameComponent(linkName) + "."
                                    + extension);
    });
    return list;
}

void numberMeshFilenames(const MeshPathList& list)
{
    // Sorting brings equal paths together and the stable sort keeps their list order: two meshes
    // proposed as "meshes/visual/arm.glb" end up as "meshes/visual/arm_1.glb" and
    // "meshes/visual/arm_2.glb". A path that occurs once gets "_1" too. Distinct links whose names
    // sanitise alike, such as "a/b" and "a:b", also share one count.
    MeshPathList sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    int counter = 1;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i].second != sorted[i - 1].second)
            counter = 1;
        const std::string& path = sorted[i].second;
        const std::size_t dot = path.rfind('.');
        const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
        const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
        sorted[i].first->setFilename(stem + "_" + std::to_string(counter) + extension, true);
        ++counter;
    }
}

ResourcePathMap meshResourcePaths(const Element* element)
{
    ResourcePathMap map;
    forEachMeshBody(element, [&](Body*, rm::Mesh* mesh) {
        // Texture paths are taken relative to the directory of the mesh file, so the keys depend
        // on the name the mesh has now.
        const fs::path file(mesh->filename());
        const fs::path directory = file.parent_path();
        for (const auto& subMesh : mesh->subMeshes) {
            const rm::Material* material = mesh->material(*subMesh);
            if (!material)
                continue;
            for (const rm::MaterialChannel& channel : material->channels) {
                if (!channel.texture)
                    continue;
                // Embedded images travel inside the mesh file.
                const auto* texture = std::get_if<rm::TextureFile>(&*channel.texture);
                if (!texture)
                    continue;
                const std::string& name = texture->relativePath.empty() ? texture->path : texture->relativePath;
                // A texture elsewhere on disk is no file of the cell: it must
                // never be listed where the serialisers delete stale files.
                const fs::path texturePath(name);
                if (texturePath.is_absolute())
                    continue;
                const std::string key = keyInsideCell(directory / texturePath);
                if (!key.empty())
                    map[key] = mesh;
            }
        }
        // The material library sits beside the mesh: "meshes/visual/arm_1.glb" also lists
        // "meshes/visual/arm_1.mtl", whatever the extension. When several meshes give the same
        // key, such as a shared texture, the last one visited owns it.
        map[fs::path(directory / file.stem()).replace_extension("mtl").make_preferred().string()] = mesh;
        map[fs::path(file).make_preferred().string()] = mesh;
    });
    return map;
}

std::vector<rm::Mesh*> meshesOf(const Element* element)
{
    std::vector<rm::Mesh*> result;
    forEachMeshBody(element, [&](Body*, rm::Mesh* mesh) { result.push_back(mesh); });
    return result;
}

std::vector<std::string> meshFilenames(const Element* element)
{
    std::vector<std::string> result;
    for (const rm::Mesh* mesh : meshesOf(element))
        result.push_back(mesh->filename());
    // Makes the result independent of the tree order; repeated names stay in the list.
    std::sort(result.begin(), result.end());
    return result;
}

MeshPathList baseMeshPaths(const Element* element)
{
    MeshPathList result;
    for (rm::Mesh* mesh : meshesOf(element)) {
        // Edits a copy, so the mesh keeps its numbered name.
        std::string name = mesh->filename();
        fillEmptyStem(name);
        const std::size_t dot = name.rfind('.');
        const std::size_t underscore = name.rfind('_');
        // Only a number between the last '_' and the extension is ours.
        if (underscore != std::string::npos && (dot == std::string::npos || underscore < dot)) {
            // For "meshes/visual/arm_12.glb" the three characters "_12" go and
            // "meshes/visual/arm.glb" remains; "arm_left.glb" is kept because "left" is not a
            // number.
            const std::size_t end = dot == std::string::npos ? name.size() : dot;
            const bool digits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(underscore) + 1,
                                            name.begin() + static_cast<std::ptrdiff_t>(end),
                                            [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
                name.erase(underscore, end - underscore);
        }
        result.emplace_back(mesh, name);
    }
    return result;
}

void fillEmptyStem(std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return;
    if (dot == 0) {
        path.insert(0, "empty");
        return;
    }
    // Gives a stem to a name that is only an extension: "meshes/.glb" becomes "meshes/empty.glb".
    // A leading dot was handled above, as such a path has no slash before it.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 == dot)
        path.insert(dot, "empty");
}

std::string randomId(std::size_t length)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The GUI thread and the STEP import draw at the same time.
    thread_local std::mt19937 engine = [] {
        std::mt19937 seeded;
        rm::initRandomEngine(seeded);
        return seeded;
    }();
    // Both bounds are inclusive, so 35 is the last of the 36 characters; a longer alphabet needs a
    // higher bound.
    std::uniform_int_distribution<int> index(0, 35);
    std::string result(length, '0');
    for (char& c : result)
        c = alphabet[index(engine)];
    return result;
}

std::string withRandomSuffix(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        throw std::out_of_range("The file name \"" + name + "\" has no extension");
    std::string result = name.substr(0, dot);
    result += '_';
    result += randomId(4);
    // Copies from the dot to the end, so "meshes/merged.dae" becomes something like
    // "meshes/merged_k3x9.dae".
    result.append(name, dot);
    return result;
}

std::unique_ptr<Body> mergeMeshBodies(std::vector<Body*> bodies, std::vector<Body*>& merged)
{
    // The target sits at the identity, so each source's own origin ends up in its vertices. merged
    // is appended to and then tested for emptiness, so it should come in empty.
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->setFilename(withRandomSuffix("meshes/merged.dae"));
    auto target = std::make_unique<rm::Body>(std::move(mesh), Eigen::Isometry3d::Identity());
    for (Body* body : bodies) {
        if (body && body->record() && appendBodyMesh(*body->record(), *target))
            merged.push_back(body);
    }
    if (merged.empty())
        return nullptr;
    // The first mesh body of the list decides the kind, not an address.
    const std::int32_t kind = merged.front()->kind();
    // The set removes repeats but orders by address, which is why the kind had to be read from the
    // front beforehand.
    const std::set<Body*> distinct(merged.begin(), merged.end());
    merged.assign(distinct.begin(), distinct.end());
    static_cast<rm::Mesh*>(target->shape.get())->mergedByMaterial();
    return std::make_unique<Body>(kind, std::move(target));
}

bool appendBodyMesh(const rm::Body& source, rm::Body& target)
{
    // Maps source coordinates into the target's frame: with the target at x = 1 and the source at
    // x = 3, both unrotated, vertices move by +2 in x.
    const Eigen::Isometry3d transform = target.origin.inverse() * source.origin;
    if (!source.shape || source.shape->type() != rm::ShapeType::Mesh)
        return false;
    if (!target.shape || target.shape->type() != rm::ShapeType::Mesh)
        return false;
    const auto& from = static_cast<const rm::Mesh&>(*source.shape);
    auto& into = static_cast<rm::Mesh&>(*target.shape);
    std::int32_t colorMaterial = -1;
    // A colour on the body overrides the materials of its sub-meshes; they all share the one
    // material added here. Without one, colorMaterial stays -1 and each sub-mesh keeps its own
    // material.
    if (source.hasColor) {
        rm::Material material;
        material.channels[rm::Material::Diffuse].color = source.color.cast<float>();
        colorMaterial = into.addMaterial(material);
    }
    for (const auto& subMesh : from.subMeshes) {
        rm::SubMesh copy = *subMesh;
        copy.halfEdgeConnectivity.reset();
        if (colorMaterial != -1) {
            copy.materialIndex = colorMaterial;
        } else if (const rm::Material* material = from.material(*subMesh)) {
            // An index only has meaning within its own mesh, so the material is added to the
            // target and the copy takes the index it got there.
            copy.materialIndex = into.addMaterial(*material);
        } else {
            copy.materialIndex = -1;
        }
        copy.transform(transform);
        into.addSubMesh(std::move(copy));
    }
    return true;
}

} // namespace editor::urdf
