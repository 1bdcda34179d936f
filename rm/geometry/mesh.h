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
//
// Copies share their sub-meshes: a clone copies no vertex array, and a shared sub-mesh is never
// changed, so one thread may read a clone while another edits the original. Every edit goes
// through editSubMesh() (or the editing members below, which use it), which first gives this mesh
// its own copy of a sub-mesh that anyone else still holds.
class Mesh : public Shape
{
public:
    using Materials = std::vector<Material, Eigen::aligned_allocator<Material>>;

    // Never null. Each one is created as a mutable SubMesh (addSubMesh(), std::make_unique or
    // std::make_shared of SubMesh) so that editSubMesh() may change it once it is no longer shared.
    std::vector<std::shared_ptr<const SubMesh>> subMeshes;
    Materials materials;

    Mesh() = default;
    Mesh(Mesh&&) = default;
    Mesh& operator=(Mesh&&) = default;
    ~Mesh() override = default;

    int type() const override;
    // Pads every sub-mesh.
    void pad(double padding) override;
    // Copy sharing the sub-meshes, with its own materials and file name; the clone's scale starts
    // at (1, 1, 1).
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    // clone() with the concrete type.
    std::unique_ptr<Mesh> cloneMesh() const;

    void addSubMesh(std::unique_ptr<SubMesh> subMesh);
    void addSubMesh(const SubMesh& subMesh);
    void addSubMesh(SubMesh&& subMesh);
    // The sub-mesh at index, ready to be changed: copied first when another mesh or anyone else
    // still holds it, so that nobody else sees the change. Throws std::out_of_range.
    SubMesh& editSubMesh(std::size_t index);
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
    // A new name is a new file: the source name goes, unless it is kept (the
    // cell's numbering of its mesh files renames without changing anything).
    void setFilename(std::string filename, bool keepSourceName = false)
    {
        filename_ = std::move(filename);
        if (!keepSourceName)
            sourceName_.clear();
    }
    // The reference a description read the mesh under ("package://..."), as
    // long as its geometry and name are the file's: every edit of the
    // sub-meshes clears it.
    const std::string& sourceName() const { return sourceName_; }
    void setSourceName(std::string name) { sourceName_ = std::move(name); }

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
    std::string sourceName_;
    Eigen::Vector3d scale_ = Eigen::Vector3d::Ones();
};

} // namespace rm
