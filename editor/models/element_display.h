#pragma once

#include "cell/element.h"

#include <QIcon>
#include <QString>

#include <cstdint>

namespace editor {

// Kind names of element type bits, translated in "editor::UrdfModel";
// "Undefined" for anything but a single known bit.
QString typeName(std::int32_t type);
QString elementTypeName(const urdf::Element* element);
// Empty for the world and unknown values.
QIcon elementTypeIcon(std::int32_t type);
// Joints by joint type; bodies by kind with the shape's icon in the lower right quarter.
QIcon elementIcon(const urdf::Element* element);
// A body shows the name of its shape kind; other elements their name.
QString elementDisplayName(const urdf::Element* element);

// Shape kind names (context "Shape") and icons by shape type code.
QString shapeTypeName(int shapeType);
QIcon shapeTypeIcon(int shapeType);

} // namespace editor
