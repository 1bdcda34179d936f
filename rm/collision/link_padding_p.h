#pragma once

// Internal to the collision checkers: the padding a request gives each link.

#include <map>

namespace rm {
class Link;
}

namespace rm::detail {

// Paddings closer than this are the same: a checker keeps the shapes it inflated.
inline constexpr double kPaddingTolerance = 1e-6;

// The padding `padding` gives `link`; 0 for a link it does not name and for no link.
inline double paddingOf(const std::map<const Link*, double>& padding, const Link* link)
{
    if (padding.empty() || !link)
        return 0.0;
    const auto it = padding.find(link);
    return it == padding.end() ? 0.0 : it->second;
}

} // namespace rm::detail
