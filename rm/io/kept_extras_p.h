#pragma once

// Keeping what a description holds that the model does not represent (see
// rm::DescriptionExtras), shared by the URDF and SRDF readers.

#include "rm/model/description_extras.h"

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rm::detail {

// The elements and attributes a reader interprets, by element: whatever else
// a document holds is kept as the owner's extras. A child named here with no
// schema of its own is interpreted by another owner (a link's bodies) or not
// tracked further. `numbers` are interpreted attributes whose text is kept
// as well, so that a writer can give it back.
struct Schema
{
    std::vector<std::string_view> attributes;
    std::vector<std::pair<std::string_view, const Schema*>> children = {};
    std::vector<std::string_view> numbers = {};
};

// The element as XML text without indentation.
std::string xmlText(const pugi::xml_node& node);

// Adds what of node (at place inside its owner) the schema does not interpret.
void keepExtras(const pugi::xml_node& node, const Schema& schema, const std::string& place, DescriptionExtras& extras);

// Takes the places below `place` out again: the element they stood in is kept whole instead.
void forgetPlace(DescriptionExtras& extras, const std::string& place);

} // namespace rm::detail
