#include "rm/geometry/mesh.h"

#include <algorithm>
#include <limits>

namespace rm {

int Mesh::type() const
{
    return ShapeType::Mesh;
}

void Mesh::pad(double padding)
{
    for (std::size_t i = 0; i < subMeshes.size(); ++i)
        editSubMesh(i).pad(padding);
}

std::unique_ptr<Shape> Mesh::clone() const
{
    return cloneMesh();
}

std::unique_ptr<Mesh> Mesh::cloneMesh() const
{
    auto copy = std::make_unique<Mesh>();
    copy->materials = materials;
    copy->filename_ = filename_;
    copy->sourceName_ = sourceName_;
    copy->subMeshes = subMeshes;
    return copy;
}

Eigen::AlignedBox3d Mesh::boundingBox() const
{
    constexpr double big = std::numeric_limits<double>::max();
    Eigen::AlignedBox3d box(Eigen::Vector3d::Constant(big), Eigen::Vector3d::Constant(-big));
    for (const auto& subMesh : subMeshes) {
        const Eigen::AlignedBox3d part = subMesh->boundingBox();
        box.min() = box.min().cwiseMin(part.min());
        box.max() = box.max().cwiseMax(part.max());
    }
    return box;
}

void Mesh::addSubMesh(std::unique_ptr<SubMesh> subMesh)
{
    sourceName_.clear();
    subMeshes.push_back(std::move(subMesh));
}

void Mesh::addSubMesh(const SubMesh& subMesh)
{
    sourceName_.clear();
    subMeshes.push_back(std::make_shared<SubMesh>(subMesh));
}

void Mesh::addSubMesh(SubMesh&& subMesh)
{
    sourceName_.clear();
    subMeshes.push_back(std::make_shared<SubMesh>(std::move(subMesh)));
}

SubMesh& Mesh::editSubMesh(std::size_t index)
{
    sourceName_.clear();
    std::shared_ptr<const SubMesh>& held = subMeshes.at(index);
    if (held.use_count() != 1) {
        held = std::make_shared<SubMesh>(*held);
    } else {
        // The last other holder may have let go on another thread just now: its reads of the
        // sub-mesh happen before its release of the count. Taking and dropping a reference is an
        // acquire on that count, which orders those reads before the writes that follow (a bare
        // fence would as well, but the thread checker does not see fences).
        const std::shared_ptr<const SubMesh> acquired = held;
    }
    // Sound: every sub-mesh is created mutable (see subMeshes) and no one else holds this one.
    return const_cast<SubMesh&>(*held);
}

std::int32_t Mesh::addMaterial(const Material& material)
{
    materials.push_back(material);
    return static_cast<std::int32_t>(materials.size() - 1);
}

const Material* Mesh::material(const SubMesh& subMesh) const
{
    if (subMesh.materialIndex < 0)
        return nullptr;
    return &materials[static_cast<std::size_t>(subMesh.materialIndex)];
}

std::uint64_t Mesh::triangleCount() const
{
    std::uint64_t count = 0;
    for (const auto& subMesh : subMeshes)
        count += subMesh->triangles.size();
    return count;
}

std::uint64_t Mesh::vertexCount() const
{
    std::uint64_t count = 0;
    for (const auto& subMesh : subMeshes)
        count += subMesh->vertexCount();
    return count;
}

bool Mesh::hasNormals() const
{
    return std::all_of(subMeshes.begin(), subMeshes.end(), [](const auto& s) { return s->hasNormals(); });
}

bool Mesh::hasTextureCoordinates() const
{
    return std::all_of(subMeshes.begin(), subMeshes.end(), [](const auto& s) { return s->hasTextureCoordinates(); });
}

void Mesh::scale(const Eigen::Vector3d& factors)
{
    for (std::size_t i = 0; i < subMeshes.size(); ++i)
        editSubMesh(i).scale(factors);
    scale_ = scale_.cwiseProduct(factors);
}

void Mesh::scale(double factor)
{
    scale(Eigen::Vector3d::Constant(factor));
}

void Mesh::transform(const Eigen::Isometry3d& pose)
{
    for (std::size_t i = 0; i < subMeshes.size(); ++i)
        editSubMesh(i).transform(pose);
}

} // namespace rm
