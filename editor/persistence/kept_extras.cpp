/*
 * Puts kept attributes and raw XML elements back into a pugixml node, matching each by its
 * recorded place, and reads an element's name straight from its text without parsing it.
 */
#include "persistence/kept_extras.h"

namespace editor {

void applyExtras(pugi::xml_node node, const rm::DescriptionExtras& extras, const std::string& place,
                 const KeptElementFilter& skip, const KeptElementText& text)
{
    for (const rm::DescriptionExtras::Attribute& attribute : extras.attributes) {
        // An attribute already on the node wins, so a value the writer set is not doubled or
        // replaced.
        if (attribute.element != place || node.attribute(attribute.name.c_str()))
            continue;
        node.append_attribute(attribute.name.c_str()).set_value(attribute.value.c_str());
    }
    for (const rm::DescriptionExtras::Child& child : extras.elements) {
        if (child.parent != place || (skip && skip(child)))
            continue;
        const std::string xml = text ? text(child) : child.xml;
        node.append_buffer(xml.data(), xml.size());
    }
}

std::string keptElementName(const rm::DescriptionExtras::Child& child)
{
    const std::string& xml = child.xml;
    if (xml.empty() || xml.front() != '<')
        return {};
    // In "<mimic joint=" the scan stops at index 6, and five characters from index 1 give "mimic".
    std::size_t end = 1;
    while (end < xml.size() && xml[end] != ' ' && xml[end] != '>' && xml[end] != '/' && xml[end] != '\t'
           && xml[end] != '\n' && xml[end] != '\r')
        ++end;
    return xml.substr(1, end - 1);
}

} // namespace editor
