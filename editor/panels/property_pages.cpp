/*
 * Keeps the table from page kind to page factory and maps element types to page kinds.
 * UrdfWidgetStack first turns an element's type into a kind, then asks for that kind's factory; an
 * empty factory tells it to show the summary instead.
 */
#include "panels/property_pages.h"

#include "cell/element.h"

#include <map>

namespace editor {

namespace {

std::map<PropertyPageKind, PropertyPageFactory>& factories()
{
    // Built on the first call, so registration does not depend on the order in which static
    // objects are initialised.
    static std::map<PropertyPageKind, PropertyPageFactory> registered;
    return registered;
}

} // namespace

void registerPropertyPage(PropertyPageKind kind, PropertyPageFactory factory)
{
    if (factory)
        factories()[kind] = std::move(factory);
    else
        factories().erase(kind);
}

PropertyPageFactory propertyPage(PropertyPageKind kind)
{
    // Looked up with find because operator[] would add an empty entry for an unregistered kind.
    const auto found = factories().find(kind);
    return found != factories().end() ? found->second : PropertyPageFactory();
}

bool propertyPageKind(std::int32_t type, PropertyPageKind& kind)
{
    using urdf::ElementType;
    switch (type) {
    case ElementType::Joint:
        kind = PropertyPageKind::Joint;
        return true;
    case ElementType::Link:
        kind = PropertyPageKind::Link;
        return true;
    case ElementType::Body:
        kind = PropertyPageKind::Body;
        return true;
    case ElementType::Group:
    case ElementType::PresetGroup:
        kind = PropertyPageKind::Group;
        return true;
    case ElementType::GroupState:
        kind = PropertyPageKind::GroupState;
        return true;
    case ElementType::Mimic:
        kind = PropertyPageKind::Mimic;
        return true;
    case ElementType::Measurement:
        kind = PropertyPageKind::Measurement;
        return true;
    case ElementType::Calibration:
        kind = PropertyPageKind::Calibration;
        return true;
    // kind is left unset here, so callers must not read it after false.
    case ElementType::World:
        return false;
    default:
        kind = PropertyPageKind::Generic;
        return true;
    }
}

} // namespace editor
