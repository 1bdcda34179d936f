#pragma once

#include "properties/element_page.h"

#include <QWidget>

#include <functional>

namespace editor {

// The kinds that have a page of their own; a preset group uses the group page.
enum class PropertyPageKind
{
    Generic,
    Joint,
    Link,
    Body,
    Group,
    GroupState,
    Mimic,
    Measurement,
    Calibration,
};

using PropertyPageFactory = std::function<ElementPage*(QWidget* parent)>;

// The pages of the property panel, filled by the kinds' page code. A panel
// asks once per kind, when it first shows an element of that kind; a kind
// without a page shows a read-only summary. An empty factory unregisters.
void registerPropertyPage(PropertyPageKind kind, PropertyPageFactory factory);
PropertyPageFactory propertyPage(PropertyPageKind kind);

// The page kind of an element type bit; false for the world, which has no page.
bool propertyPageKind(std::int32_t type, PropertyPageKind& kind);

} // namespace editor
