#pragma once

// How the tests that compare descriptions tell an element from its siblings.

#include <QString>
#include <QXmlStreamAttributes>

#include <algorithm>
#include <string>

namespace editor::testing {

// What names an element among its siblings, as a path part such as "[elbow]": the two links of
// a disabled pair (in either order), the name and group of a state, the ends of a chain, a name,
// a simulator's reference; empty for an element told by its place among its kind.
inline std::string descriptionIdentity(const QXmlStreamAttributes& attributes, const QString& tag)
{
    const auto value = [&](const char* key) { return attributes.value(QLatin1String(key)).toString().toStdString(); };
    if (tag == QLatin1String("disable_collisions"))
        return "[" + std::min(value("link1"), value("link2")) + "|" + std::max(value("link1"), value("link2")) + "]";
    if (tag == QLatin1String("group_state"))
        return "[" + value("name") + "|" + value("group") + "]";
    if (tag == QLatin1String("chain"))
        return "[" + value("base_link") + "|" + value("tip_link") + "]";
    if (attributes.hasAttribute(QLatin1String("name")))
        return "[" + value("name") + "]";
    if (attributes.hasAttribute(QLatin1String("reference")))
        return "[" + value("reference") + "]";
    return {};
}

} // namespace editor::testing
