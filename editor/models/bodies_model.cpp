/*
 * Changes a body's material, shape, origin or kind and reports each change through itemChanged.
 * The body is written before the signal goes out, so listeners read the new state; setting an
 * equal value signals as well.
 */
#include "models/bodies_model.h"

#include "cell/body.h"

#include "rm/geometry/shape.h"

namespace editor {

BodyMaterial materialOf(const urdf::Body* body)
{
    return {body->hasColor(), body->color()};
}

BodiesModel::BodiesModel(urdf::World* world, QObject* parent) : QObject(parent), world_(world) {}

void BodiesModel::setMaterial(urdf::Body* body, const BodyMaterial& material)
{
    body->setMaterial(material.hasColor, material.color);
    emit itemChanged(body);
}

// Ownership of the shape passes to the body.
void BodiesModel::setShape(urdf::Body* body, std::unique_ptr<rm::Shape> shape)
{
    body->setShape(std::move(shape));
    emit itemChanged(body);
}

void BodiesModel::setOrigin(urdf::Body* body, const Eigen::Isometry3d& origin)
{
    body->setOrigin(origin);
    emit itemChanged(body);
}

void BodiesModel::setKind(urdf::Body* body, std::int32_t kind)
{
    body->setKind(kind);
    emit itemChanged(body);
}

} // namespace editor

#include "moc_bodies_model.cpp"
