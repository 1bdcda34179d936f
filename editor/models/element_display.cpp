/*
 * Turns elements, type bits and shape type codes into the translated names and icons shown to the
 * user. The element functions branch on type(), which also justifies the static_cast to Joint or
 * Body. For bodies, both the text and the icon depend on the shape. Element pointers are
 * dereferenced unchecked, so callers must pass non-null ones.
 */
#include "models/element_display.h"

#include "cell/body.h"
#include "cell/joint.h"

#include "rm/geometry/shape.h"
#include "icons/icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace editor {

QString typeName(std::int32_t type)
{
    const char* text = "Undefined";
    // The cases compare the whole value, so a combination such as Joint | Link matches none of
    // them and stays "Undefined".
    switch (type) {
    case urdf::ElementType::Joint:
        text = "Joint";
        break;
    case urdf::ElementType::Link:
        text = "Link";
        break;
    case urdf::ElementType::Group:
        text = "Group";
        break;
    case urdf::ElementType::GroupState:
        text = "Group State";
        break;
    case urdf::ElementType::World:
        text = "World";
        break;
    case urdf::ElementType::Body:
        text = "Body";
        break;
    case urdf::ElementType::Mimic:
        text = "Joint Mimic";
        break;
    case urdf::ElementType::PresetGroup:
        text = "Preset Group";
        break;
    case urdf::ElementType::Measurement:
        text = "Measurement";
        break;
    case urdf::ElementType::Calibration:
        text = "Calibration";
        break;
    default:
        break;
    }
    return QCoreApplication::translate("editor::UrdfModel", text);
}

QString elementTypeName(const urdf::Element* element)
{
    return typeName(element->type());
}

QIcon elementTypeIcon(std::int32_t type)
{
    using tamsor::Icon;
    switch (type) {
    case urdf::ElementType::Joint:
        return tamsor::icon(Icon::Joint);
    case urdf::ElementType::Link:
        return tamsor::icon(Icon::Link);
    case urdf::ElementType::Group:
        return tamsor::icon(Icon::JointGroup);
    case urdf::ElementType::GroupState:
        return tamsor::icon(Icon::GroupState);
    case urdf::ElementType::Body:
        return tamsor::icon(Icon::GeometryCube);
    case urdf::ElementType::Mimic:
        return tamsor::icon(Icon::Chain);
    case urdf::ElementType::PresetGroup:
        return tamsor::icon(Icon::Brick);
    case urdf::ElementType::Measurement:
        return tamsor::icon(Icon::Ruler);
    case urdf::ElementType::Calibration:
        return tamsor::icon(Icon::Target);
    default:
        return {};
    }
}

namespace {

// Composes a new icon on each call, with one pixmap for every size the base icon lists. Only the
// normal, off state is filled in; QIcon derives the other states from it.
QIcon bodyIcon(const urdf::Body* body)
{
    const QIcon base =
        tamsor::icon(body->kind() == urdf::Body::Collision ? tamsor::Icon::ShowCollision : tamsor::Icon::Eye);
    const rm::Shape* shape = body->shape();
    if (!shape)
        return base;
    const QIcon overlay = shapeTypeIcon(shape->type());
    QIcon result;
    for (const QSize& size : base.availableSizes(QIcon::Normal, QIcon::Off)) {
        QPixmap pixmap = base.pixmap(size, QIcon::Normal, QIcon::Off);
        // The size rounds half up while the corner below rounds down, so the overlay reaches the
        // edge at odd sizes too: 25 pixels give an overlay of 13 at position 12, and 24 give 12 at
        // 12.
        const QSize half(static_cast<int>(std::lround(size.width() * 0.5)),
                         static_cast<int>(std::lround(size.height() * 0.5)));
        {
            // The painter has a block of its own so that it has released the pixmap before
            // addPixmap takes it.
            QPainter painter(&pixmap);
            // Source mode replaces the pixels beneath, transparency included, so the kind icon
            // does not show through gaps in the shape icon. A shape code without an icon yields a
            // null pixmap, which draws nothing.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawPixmap(QPoint(size.width() / 2, size.height() / 2),
                               overlay.pixmap(half, QIcon::Normal, QIcon::Off));
        }
        result.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return result;
}

} // namespace

QIcon elementIcon(const urdf::Element* element)
{
    if (element->type() == urdf::ElementType::Joint) {
        switch (static_cast<const urdf::Joint*>(element)->jointType()) {
        case urdf::JointType::Revolute:
            return tamsor::icon(tamsor::Icon::JointRevolute);
        case urdf::JointType::Prismatic:
            return tamsor::icon(tamsor::Icon::JointPrismatic);
        default:
            return tamsor::icon(tamsor::Icon::Joint);
        }
    }
    if (element->type() == urdf::ElementType::Body)
        return bodyIcon(static_cast<const urdf::Body*>(element));
    return elementTypeIcon(element->type());
}

QString elementDisplayName(const urdf::Element* element)
{
    if (element->type() == urdf::ElementType::Body) {
        const rm::Shape* shape = static_cast<const urdf::Body*>(element)->shape();
        // A body without a shape reads "Body", while a shape with an unknown code reads "None".
        // Bodies of the same shape kind read alike, so this text cannot identify one.
        return shape ? shapeTypeName(shape->type()) : QCoreApplication::translate("editor::UrdfModel", "Body");
    }
    return QString::fromStdString(element->name());
}

QString shapeTypeName(int shapeType)
{
    // The position in the table is the shape type code, from 0 for Box to 6 for Sphere. The table
    // in shapeTypeIcon runs in the same order, so a new code needs an entry and a higher bound in
    // both functions.
    static const char* const names[] = {"Box", "Capsule", "Cone", "Cylinder", "Mesh", "Plane", "Sphere"};
    const char* text = shapeType >= 0 && shapeType <= 6 ? names[shapeType] : "None";
    return QCoreApplication::translate("Shape", text);
}

QIcon shapeTypeIcon(int shapeType)
{
    using tamsor::Icon;
    static const Icon icons[] = {Icon::GeometryCube, Icon::GeometryCapsule, Icon::GeometryCone,  Icon::GeometryCylinder,
                                 Icon::GeometryMesh, Icon::GeometryPlane,   Icon::GeometrySphere};
    return shapeType >= 0 && shapeType <= 6 ? tamsor::icon(icons[shapeType]) : QIcon();
}

} // namespace editor
