/*
 * Sorts the content of an XML element into what a schema interprets and what must be kept as text.
 * The walk descends only into children that have a schema of their own, building a slash-separated
 * place for each, and every level appends to the same extras object. Places gathered this way can
 * later be withdrawn as a subtree.
 */
#include "rm/io/kept_extras_p.h"

#include <algorithm>

namespace rm::detail {

namespace {

class XmlText : public pugi::xml_writer
{
public:
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

bool listed(const std::vector<std::string_view>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::string xmlText(const pugi::xml_node& node)
{
    XmlText writer;
    node.print(writer, "", pugi::format_raw);
    return writer.text;
}

void keepExtras(const pugi::xml_node& node, const Schema& schema, const std::string& place, DescriptionExtras& extras)
{
    extras.fromDescription = true;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        const std::string_view name = attribute.name();
        // A name listed only under the schema's numbers still lands here, since numbers are
        // consulted just for interpreted attributes.
        if (!listed(schema.attributes, name))
            extras.attributes.push_back({place, attribute.name(), attribute.value()});
        else if (listed(schema.numbers, name))
            extras.numbers.push_back({place, attribute.name(), attribute.value()});
    }
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const auto known = std::find_if(schema.children.begin(), schema.children.end(),
                                        [&](const auto& entry) { return entry.first == child.name(); });
        if (known == schema.children.end()) {
            // Kept whole with its subtree, so the walk must not descend into it as well.
            extras.elements.push_back({place, xmlText(child)});
            continue;
        }
        if (!known->second)
            continue;
        const std::string childPlace = place.empty() ? child.name() : place + "/" + child.name();
        // Siblings of the same name share one place, which is recorded once.
        if (!extras.wasWritten(childPlace))
            extras.written.push_back(childPlace);
        keepExtras(child, *known->second, childPlace, extras);
    }
}

void forgetPlace(DescriptionExtras& extras, const std::string& place)
{
    // The added slash keeps whole path steps: forgetting "a" takes "a" and "a/b" but leaves "ab".
    const auto below = [&](const std::string& path) { return path == place || path.rfind(place + "/", 0) == 0; };
    std::erase_if(extras.attributes, [&](const DescriptionExtras::Attribute& a) { return below(a.element); });
    std::erase_if(extras.numbers, [&](const DescriptionExtras::Attribute& a) { return below(a.element); });
    std::erase_if(extras.elements, [&](const DescriptionExtras::Child& c) { return below(c.parent); });
    std::erase_if(extras.written, below);
}

} // namespace rm::detail
