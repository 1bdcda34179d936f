#pragma once

#include "project/project_item.h"

#include <QObject>

#include <Eigen/Geometry>

#include <cstdint>
#include <memory>

namespace rm {
class Shape;
}

namespace editor {

namespace urdf {
class Body;
class World;
} // namespace urdf

// A body's own colour, when it has one.
struct BodyMaterial
{
    bool hasColor = false;
    Eigen::Vector4d color{0.5, 0.5, 0.5, 1.0};

    bool operator==(const BodyMaterial&) const = default;
};

BodyMaterial materialOf(const urdf::Body* body);

// Applies one change to a body and then reports the body as changed; the undo
// commands for body properties go through it so that the document sees them.
class BodiesModel : public QObject
{
    Q_OBJECT

public:
    explicit BodiesModel(urdf::World* world, QObject* parent = nullptr);

    void setMaterial(urdf::Body* body, const BodyMaterial& material);
    // The body takes the shape (may be null) and frees the one it held.
    void setShape(urdf::Body* body, std::unique_ptr<rm::Shape> shape);
    void setOrigin(urdf::Body* body, const Eigen::Isometry3d& origin);
    // Reported also when the body already has the kind.
    void setKind(urdf::Body* body, std::int32_t kind);

    urdf::World* world() const { return world_; }

signals:
    void itemChanged(tamsor::ProjectItem* item);

private:
    urdf::World* world_;
};

} // namespace editor
