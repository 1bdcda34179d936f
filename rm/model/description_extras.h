#pragma once

#include <string>
#include <vector>

namespace rm {

// What a URDF document held for one robot, link, joint or body that the model
// does not represent (inertial, dynamics, transmissions, simulator elements,
// effort limits, material names, ...), kept so that writing the model again
// gives the document back. Places inside the owner are paths of element names
// below it: "" is the owner's own element, "limit" its <limit> child,
// "geometry/mesh" the mesh of its geometry.
struct DescriptionExtras
{
    struct Attribute
    {
        std::string element;
        std::string name;
        std::string value;
        bool operator==(const Attribute&) const = default;
    };
    struct Child
    {
        // The place the element stood under.
        std::string parent;
        // The element as XML text.
        std::string xml;
        bool operator==(const Child&) const = default;
    };

    // True once read from a document: the owner then has a written form, and
    // an element the document left out (an identity origin) stays out.
    bool fromDescription = false;
    std::vector<Attribute> attributes;
    std::vector<Child> elements;
    // Interpreted elements the document wrote ("origin", "material/color").
    std::vector<std::string> written;

    bool operator==(const DescriptionExtras&) const = default;

    const std::string* attribute(const std::string& element, const std::string& name) const
    {
        for (const Attribute& attribute : attributes)
            if (attribute.element == element && attribute.name == name)
                return &attribute.value;
        return nullptr;
    }
    bool wasWritten(const std::string& element) const
    {
        for (const std::string& path : written)
            if (path == element)
                return true;
        return false;
    }
};

} // namespace rm
