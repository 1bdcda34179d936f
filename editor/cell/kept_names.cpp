/*
 * Ties the names inside kept XML fragments to elements of the cell, so the fragments can be
 * written out later with current names. bindKeptNames parses each kept child, looks its names up
 * in the world and stores one list of references per child in the world. keptRobotExtras parses
 * the same text again and matches references to attributes by position alone. Both passes
 * therefore go through namingAttributes, and the lists must stay parallel to the kept children.
 * Binding looks elements up by name, so it has to run once the elements are in the world under the
 * names the text uses.
 */
#include "cell/kept_names.h"

#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/model/world.h"

#include <pugixml.hpp>

#include <map>
#include <string_view>

namespace editor::urdf {

namespace {

// An attribute of a kept element that names an element of the cell: on the
// element itself, or on each of its children of a name.
struct NameSlot
{
    // A null child means the attribute sits on the element itself. kinds is a mask of ElementType
    // bits, so one attribute may name more than one kind.
    KeptDocument document;
    const char* element;
    const char* child;
    const char* attribute;
    std::int32_t kinds;
};

// The row order fixes the position of each reference in KeptNames. An end_effector with all three
// attributes gives parent_link at 0, group at 1 and parent_group at 2.
constexpr NameSlot nameSlots[] = {
    {KeptDocument::Srdf, "virtual_joint", nullptr, "child_link", ElementType::Link},
    {KeptDocument::Srdf, "end_effector", nullptr, "parent_link", ElementType::Link},
    {KeptDocument::Srdf, "end_effector", nullptr, "group", ElementType::Group | ElementType::PresetGroup},
    {KeptDocument::Srdf, "end_effector", nullptr, "parent_group", ElementType::Group | ElementType::PresetGroup},
    {KeptDocument::Srdf, "passive_joint", nullptr, "name", ElementType::Joint},
    {KeptDocument::Srdf, "joint_property", nullptr, "joint_name", ElementType::Joint},
    {KeptDocument::Srdf, "disable_default_collisions", nullptr, "link", ElementType::Link},
    {KeptDocument::Srdf, "link_sphere_approximation", nullptr, "link", ElementType::Link},
    {KeptDocument::Srdf, "enable_collisions", nullptr, "link1", ElementType::Link},
    {KeptDocument::Srdf, "enable_collisions", nullptr, "link2", ElementType::Link},
    {KeptDocument::Urdf, "transmission", "joint", "name", ElementType::Joint},
    {KeptDocument::Urdf, "gazebo", nullptr, "reference", ElementType::Link | ElementType::Joint},
    {KeptDocument::Urdf, "ros2_control", "joint", "name", ElementType::Joint},
};

const rm::DescriptionExtras& keptExtrasOf(const World& world, KeptDocument document)
{
    return document == KeptDocument::Urdf ? world.robot().extras : world.robot().semanticExtras.robot;
}

const std::vector<KeptNames>& boundNamesOf(const World& world, KeptDocument document)
{
    return document == KeptDocument::Urdf ? world.keptUrdfNames : world.keptSrdfNames;
}

bool parseKept(pugi::xml_document& document, const std::string& xml)
{
    // The default parse drops comments and processing instructions; the extra flags keep them, so
    // they survive when a renamed child is printed again.
    return document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi,
                                pugi::encoding_utf8)
           && document.first_child();
}

// The attributes of the kept element that name elements, in table order.
std::vector<std::pair<pugi::xml_attribute, std::int32_t>> namingAttributes(pugi::xml_node element,
                                                                           KeptDocument document)
{
    // An absent attribute adds no entry, so positions depend on the text: a ros2_control with
    // three joint children, the second without a name, gives two entries. The attributes are
    // handles into the parsed document, and setting one changes that document.
    std::vector<std::pair<pugi::xml_attribute, std::int32_t>> result;
    for (const NameSlot& slot : nameSlots) {
        if (slot.document != document || std::string_view(element.name()) != slot.element)
            continue;
        if (!slot.child) {
            if (pugi::xml_attribute attribute = element.attribute(slot.attribute))
                result.emplace_back(attribute, slot.kinds);
            continue;
        }
        for (pugi::xml_node child : element.children(slot.child)) {
            if (pugi::xml_attribute attribute = child.attribute(slot.attribute))
                result.emplace_back(attribute, slot.kinds);
        }
    }
    return result;
}

// The first element of each name and kind, breadth first, as the look-ups by
// name find them; made once for all kept children.
class ElementsByName
{
public:
    explicit ElementsByName(const World& world)
    {
        // try_emplace keeps the entry already there, so of two elements with the same name and
        // kind the one met first wins.
        for (const Element* element : descendantElements(&world)) {
            if (element->type()
                & (ElementType::Link | ElementType::Joint | ElementType::Group | ElementType::PresetGroup))
                byKind_[kindOf(element->type())].try_emplace(element->name(), element);
        }
    }

    const Element* find(const std::string& name, std::int32_t kinds) const
    {
        // Links are tried before joints and joints before groups, so a gazebo reference that both
        // a link and a joint carry binds to the link. An empty name finds nothing.
        for (const std::int32_t kind :
             {std::int32_t(ElementType::Link), std::int32_t(ElementType::Joint), std::int32_t(ElementType::Group)}) {
            if ((kinds & kind) == 0 || name.empty())
                continue;
            const auto& names = byKind_[kindOf(kind)];
            if (const auto it = names.find(name); it != names.end())
                return it->second;
        }
        return nullptr;
    }

private:
    // Groups and preset groups are one kind to a name, as findGroupByName takes them.
    static std::size_t kindOf(std::int32_t type)
    {
        return type == ElementType::Link ? 0 : type == ElementType::Joint ? 1 : 2;
    }

    std::map<std::string, const Element*> byKind_[3];
};

std::vector<KeptNames> bindDocument(const World& world, KeptDocument document)
{
    // Built at the first attribute that needs a look-up, so a document without such names costs no
    // walk over the world.
    std::optional<ElementsByName> elements;
    std::vector<KeptNames> result;
    for (const rm::DescriptionExtras::Child& child : keptExtrasOf(world, document).elements) {
        // The entry is added before the child can be skipped, which keeps result[i] in step with
        // elements[i]. A nested or unparsable child gets an empty list.
        KeptNames& names = result.emplace_back();
        pugi::xml_document parsed;
        if (!child.parent.empty() || !parseKept(parsed, child.xml))
            continue;
        for (const auto& [attribute, kinds] : namingAttributes(parsed.first_child(), document)) {
            if (!elements)
                elements.emplace(world);
            const Element* element = elements->find(attribute.value(), kinds);
            // A name that matches no element still takes a place, or the references after it would
            // move to the wrong attributes.
            names.push_back(element ? std::optional<ref::Base>(ref::Base(element)) : std::nullopt);
        }
    }
    return result;
}

class KeptXmlText : public pugi::xml_writer
{
public:
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

} // namespace

// Both lists are built anew, so earlier bindings are lost and the names are matched afresh.
void bindKeptNames(World& world)
{
    world.keptUrdfNames = bindDocument(world, KeptDocument::Urdf);
    world.keptSrdfNames = bindDocument(world, KeptDocument::Srdf);
}

// Changes the bindings only; the stored XML stays as it is, and keptRobotExtras puts names into
// its own copy.
void replaceKeptReference(World& world, const ref::Base& old, const ref::Base& replacement)
{
    for (std::vector<KeptNames>* bound : {&world.keptUrdfNames, &world.keptSrdfNames}) {
        for (KeptNames& names : *bound) {
            for (std::optional<ref::Base>& name : names)
                replaceIfEqual(name, old, replacement);
        }
    }
}

rm::DescriptionExtras keptRobotExtras(const World& world, KeptDocument document)
{
    // Works on a copy, leaving the world's text and bindings alone. A child left out now can thus
    // appear in a later result, once its references lead to elements again.
    rm::DescriptionExtras extras = keptExtrasOf(world, document);
    const std::vector<KeptNames>& bound = boundNamesOf(world, document);
    std::vector<rm::DescriptionExtras::Child> children;
    children.reserve(extras.elements.size());
    for (std::size_t index = 0; index < extras.elements.size(); ++index) {
        rm::DescriptionExtras::Child& child = extras.elements[index];
        // Children beyond the end of the list, as when nothing was bound yet, pass through
        // unchanged.
        const KeptNames* names = index < bound.size() ? &bound[index] : nullptr;
        pugi::xml_document parsed;
        if (!names || names->empty() || !parseKept(parsed, child.xml)) {
            children.push_back(std::move(child));
            continue;
        }
        const auto attributes = namingAttributes(parsed.first_child(), document);
        bool present = true;
        bool renamed = false;
        // Stops at the first name whose element is gone. For a passive_joint bound to a joint once
        // called j1 and now shoulder, name becomes shoulder; with the joint removed, the whole
        // child is dropped.
        for (std::size_t i = 0; i < attributes.size() && i < names->size() && present; ++i) {
            const std::optional<ref::Base>& name = (*names)[i];
            // A name that matched nothing at binding stays as written and never causes the child
            // to be dropped.
            if (!name)
                continue;
            const Element* element = ref::follow(&world, *name);
            // The element found must also be of a kind the slot accepts.
            present = element && (element->type() & attributes[i].second) != 0;
            if (present && element->name() != attributes[i].first.value()) {
                pugi::xml_attribute attribute = attributes[i].first;
                attribute.set_value(element->name().c_str());
                renamed = true;
            }
        }
        if (!present)
            continue;
        // Only a child with a changed name is printed again; the others keep their text byte for
        // byte. The raw format adds no indentation or line breaks.
        if (renamed) {
            KeptXmlText text;
            parsed.first_child().print(text, "", pugi::format_raw);
            child.xml = std::move(text.text);
        }
        children.push_back(std::move(child));
    }
    extras.elements = std::move(children);
    return extras;
}

} // namespace editor::urdf
