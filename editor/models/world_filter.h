#pragma once

#include "cell/element.h"

#include <QMetaType>
#include <QSet>

#include <cstdint>
#include <optional>

namespace editor {

// Which elements a tree or list offers: masks of element type bits, joint type
// codes and body kinds, and optional sets of elements to keep to or leave out.
// An engaged onlyElements is the "use included" switch (an empty set then
// passes nothing), an engaged exceptElements the "use excluded" one.
struct WorldFilter
{
    bool showContents = true;
    std::int32_t types = urdf::ElementType::All;
    std::int32_t jointTypes = 15;
    std::int32_t bodyTypes = 3;
    std::optional<QSet<const urdf::Element*>> onlyElements;
    std::optional<QSet<const urdf::Element*>> exceptElements;

    // The show-contents flag plays no part here.
    bool accepts(const urdf::Element* element) const;

    bool operator==(const WorldFilter&) const = default;
};

} // namespace editor

Q_DECLARE_METATYPE(editor::WorldFilter)
