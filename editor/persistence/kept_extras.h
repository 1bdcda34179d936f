#pragma once

// Writing back what a description held that the cell does not model
// (rm::DescriptionExtras), for the URDF and SRDF writers.

#include "rm/model/description_extras.h"

#include <pugixml.hpp>

#include <functional>
#include <string>

namespace editor {

// Picks the kept elements that a writer leaves out.
using KeptElementFilter = std::function<bool(const rm::DescriptionExtras::Child& child)>;
// The text a kept element is written as (converted to the document's units).
using KeptElementText = std::function<std::string(const rm::DescriptionExtras::Child& child)>;

// Adds what the description held at place of its owner: the attributes the
// writer did not write itself, then the elements (but those skip picks),
// after those it wrote.
void applyExtras(pugi::xml_node node, const rm::DescriptionExtras& extras, const std::string& place,
                 const KeptElementFilter& skip = {}, const KeptElementText& text = {});

// The element name of a kept element's text ("mimic" for "<mimic joint=...").
std::string keptElementName(const rm::DescriptionExtras::Child& child);

} // namespace editor
