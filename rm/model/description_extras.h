#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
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
    // Interpreted numbers as the document wrote them ("origin" "xyz" "0.1 0
    // 0.25"): a writer gives the text back while the model still holds the
    // values read from it.
    std::vector<Attribute> numbers;
    // Millimetres per length unit of the document (the reader's length scale)
    // and whether its "rpy" means Rz Ry Rx (ROS) rather than Rx Ry Rz (cells):
    // the kept numbers and elements are in those, and a writer of another
    // unit or convention converts them.
    double lengthScale = 1.0;
    bool rosRotations = false;

    bool operator==(const DescriptionExtras&) const = default;

    const std::string* attribute(const std::string& element, const std::string& name) const
    {
        for (const Attribute& attribute : attributes)
            if (attribute.element == element && attribute.name == name)
                return &attribute.value;
        return nullptr;
    }
    const std::string* number(const std::string& element, const std::string& name) const
    {
        for (const Attribute& number : numbers)
            if (number.element == element && number.name == name)
                return &number.value;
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

// A member of an SRDF <group> as the document listed it. A reader adds the
// members to the model kind by kind; a writer gives them back in the
// document's order and form from these: a chain by its base and tip link, a
// joint, a link or a subgroup by name. A joint may be one the URDF lacks (the
// SRDF's own virtual joint).
struct SemanticMember
{
    enum class Kind
    {
        Chain,
        Joint,
        Link,
        Group,
    };
    Kind kind = Kind::Joint;
    // The chain's base link.
    std::string name;
    // The chain's tip link; empty for the other kinds.
    std::string tip;

    bool operator==(const SemanticMember&) const = default;
};

// A <joint> of an SRDF <group_state> as the document listed it, with its
// value as written. The values of the model's joints are held by the state
// itself, and a writer gives back their text while it holds the value; the
// text is the value of a joint the model lacks (a virtual joint, whose pose
// takes several numbers).
struct SemanticValue
{
    std::string joint;
    std::optional<std::string> text;
    // How many leading numbers of the text are lengths (a prismatic joint's
    // one, a floating joint's three, a planar joint's two), and millimetres
    // per unit of the text: a writer of another unit converts them.
    int lengths = 0;
    double lengthScale = 1.0;

    bool operator==(const SemanticValue&) const = default;
};

// What an SRDF document held that the model does not represent, by owner.
// Groups and group states carry their own (JointGroup::extras,
// GroupState::extras); this holds the rest.
struct SemanticExtras
{
    // The <robot> element: its attributes (the robot's name) and the
    // children no reader interprets (end effectors, virtual and passive
    // joints, anything unknown), as XML text.
    DescriptionExtras robot;
    // Each <disable_collisions> by its link names in the order written:
    // attributes beyond the pair and its "automatic" flag ("reason"), and
    // children.
    std::map<std::pair<std::string, std::string>, DescriptionExtras> disabledPairs;
    // Each <state_validator> by its name.
    std::map<std::string, DescriptionExtras> stateValidators;

    bool operator==(const SemanticExtras&) const = default;

    // The extras of the pair of these links, written in either order; null when none.
    const DescriptionExtras* pair(const std::string& a, const std::string& b) const
    {
        auto it = disabledPairs.find({a, b});
        if (it == disabledPairs.end())
            it = disabledPairs.find({b, a});
        return it == disabledPairs.end() ? nullptr : &it->second;
    }
};

} // namespace rm
