#pragma once

#include "rm/geometry/material.h"
#include "rm/geometry/shape.h"
#include "rm/geometry/sub_mesh.h"

#include <Eigen/Geometry>
#include <Eigen/StdVector>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rm {

// A triangle mesh: sub-meshes with their own vertex arrays, and the materials they refer to by
// index. Also remembers the resource file name it is referenced by and the scale applied so far,
// so that export can write the geometry at its original size.
class Mesh : public Shape
{
public:
    using Materials = std::vector<Material, Eigen::aligned_allocator<Material>>;

    // Never null.
    std::vector<std::unique_ptr<SubMesh>> subMeshes;
    Materials materials;

    Mesh() = default;
    Mesh(Mesh&&) = default;
    Mesh& operator=(Mesh&&) = default;
    ~Mesh() override = default;

    int type() const override;
    // Pads every sub-mesh.
    void pad(double padding) override;
    // Deep copy of sub-meshes, materials and file name; the clone's scale starts at (1, 1, 1).
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    // clone() with the concrete type.
    std::unique_ptr<Mesh> cloneMesh() const;

    void addSubMesh(std::unique_ptr<SubMesh> subMesh);
    void addSubMesh(const SubMesh& subMesh);
    void addSubMesh(SubMesh&& subMesh);
    // Appends a copy and returns its index.
    std::int32_t addMaterial(const Material& material);
    // The sub-mesh's material, null when its index is negative.
    const Material* material(const SubMesh& subMesh) const;

    std::uint64_t triangleCount() const;
    std::uint64_t vertexCount() const;
    // True when every sub-mesh has them (and for a mesh without sub-meshes).
    bool hasNormals() const;
    bool hasTextureCoordinates() const;

    const std::string& filename() const { return filename_; }
    void setFilename(std::string filename) { filename_ = std::move(filename); }

    // Product of every scale applied since construction.
    const Eigen::Vector3d& scale() const { return scale_; }
    void scale(const Eigen::Vector3d& factors);
    void scale(double factor);
    // Moves every sub-mesh; scale and file name stay.
    void transform(const Eigen::Isometry3d& pose);

    // Regroups the mesh in place into one sub-mesh per distinct material and colour presence,
    // followed by one for every part without material. Resets the scale to (1, 1, 1).
    void mergedByMaterial();

private:
    std::string filename_;
    Eigen::Vector3d scale_ = Eigen::Vector3d::Ones();
};

} // namespace rm
