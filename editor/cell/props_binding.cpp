/*
 * Finds, adds, replaces and removes the property records that belong to a cell's groups, matching
 * them by group name. Lookups return copies, so a changed record has to be written back, as
 * bindProps does through replaceBoundProps. Moving a component chains a lookup, a removal and a
 * new binding, in that order. The same name matching serves the listings of child groups, while
 * the collision filter combines station records with the bodies found in the tree.
 */
#include "cell/props_binding.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/link.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include <algorithm>
#include <set>

namespace editor::urdf {

namespace {

// std::get_if gives null for every kind on a valueless variant, so without this check the callers'
// if chains would fall through and silently do nothing.
void requireAlternative(const ComponentProps& props)
{
    if (props.valueless_by_exception())
        throw std::bad_variant_access();
}

// The pointer goes into the vector itself, so it lets the caller overwrite the record but is good
// only until the vector grows or shrinks.
template <typename T, typename Predicate>
T* findFirst(std::vector<T>& records, Predicate predicate)
{
    const auto found = std::find_if(records.begin(), records.end(), predicate);
    return found == records.end() ? nullptr : &*found;
}

template <typename T>
void eraseNamed(std::vector<T>& records, const std::string& name)
{
    std::erase_if(records, [&](const T& record) { return record.name == name; });
}

// Stations are given by pointer so that no record is copied for the lookup.
std::vector<Element*> collisionLinks(const std::vector<Element*>& links,
                                     const std::vector<const tamsor::WorkStationProps*>& stations, const Element* world)
{
    // Resolves each station's link name once, so that the loop below needs only a set lookup per
    // element. Without a world no station link is found and only collision bodies count.
    std::set<const Element*> stationLinks;
    for (const tamsor::WorkStationProps* station : stations) {
        if (Link* link = world ? findLinkByName(world, station->tcpLink) : nullptr)
            stationLinks.insert(link);
    }
    std::vector<Element*> result;
    for (Element* element : links) {
        const auto bodies = element->childrenOfType<Body>();
        const bool collides =
            std::any_of(bodies.begin(), bodies.end(), [](const Body* body) { return body->kind() == Body::Collision; });
        if (collides || stationLinks.contains(element))
            result.push_back(element);
    }
    return result;
}

} // namespace

ComponentProps propsFor(const tamsor::ModelProperties& properties, const Element* element)
{
    if (!element)
        return OtherProps{};
    return propsForName(properties, element->name());
}

// The first match wins, and a robot is tested before its own tools. Tool and station groups are
// optional; an unset one equals no name, not even an empty one. The fallback carries the name
// along, so propsGroupName still gives it back for an unbound element.
ComponentProps propsForName(const tamsor::ModelProperties& properties, const std::string& name)
{
    for (const tamsor::RobotProps& robot : properties.robots) {
        if (robot.manipulatorGroup == name)
            return robot;
        for (const tamsor::ToolProps& tool : robot.tools) {
            if (tool.group == name)
                return tool;
        }
    }
    for (const tamsor::WorkStationProps& station : properties.stations) {
        if (station.positionerGroup == name)
            return station;
    }
    OtherProps other;
    other.group = name;
    return other;
}

std::string propsGroupName(const ComponentProps& props)
{
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, OtherProps>)
                return held.group;
            else if constexpr (std::is_same_v<T, tamsor::ToolProps>)
                return held.group.value_or(std::string());
            else if constexpr (std::is_same_v<T, tamsor::WorkStationProps>)
                return held.positionerGroup.value_or(std::string());
            else
                return held.manipulatorGroup;
        },
        props);
}

Group* propsElement(const ComponentProps& props, const Element* root)
{
    // An unset group comes back as an empty string, which must not be searched for, since it could
    // match a group without a name.
    const std::string name = propsGroupName(props);
    if (name.empty() || !root)
        return nullptr;
    return findGroupByName(root, name);
}

void bindProps(tamsor::ModelProperties& properties, const ComponentProps& props, const Element* element)
{
    requireAlternative(props);
    // What the element itself is bound to decides where a tool goes; the other kinds do not use
    // it.
    const ComponentProps bound = propsFor(properties, element);
    if (const auto* tool = std::get_if<tamsor::ToolProps>(&props)) {
        if (const auto* robot = std::get_if<tamsor::RobotProps>(&bound)) {
            // Works on a copy of the carrying robot and stores it back whole. With tools A and B
            // on the robot, binding C leaves A, B, C. The element cannot be null here, because a
            // null one yields an other-set and never a robot.
            tamsor::RobotProps carrier = *robot;
            carrier.tools.push_back(*tool);
            replaceBoundProps(properties, *element, carrier);
            return;
        }
        // Makes sure front() exists: on an empty list a default robot is added just to carry the
        // tool.
        if (properties.robots.empty())
            properties.robots.emplace_back();
        properties.robots.front().tools.push_back(*tool);
    } else if (const auto* station = std::get_if<tamsor::WorkStationProps>(&props)) {
        properties.stations.push_back(*station);
    } else if (const auto* robot = std::get_if<tamsor::RobotProps>(&props)) {
        properties.robots.push_back(*robot);
        // Set on the stored copy, so the caller's set keeps its own positioner group.
        if (element)
            properties.robots.back().positionerGroup = element->name();
    }
}

void bindAllProps(tamsor::ModelProperties& properties, const PresetData& preset, const Element* element)
{
    // Order matters, because each step sees what the earlier ones added. With no robots and a null
    // element, a robot followed by a tool ends as one robot carrying that tool.
    for (const ComponentProps& props : preset.components)
        bindProps(properties, props, element);
}

void mergePresetProps(tamsor::ModelProperties& properties, const PresetData& preset, const Element* element)
{
    for (const auto& [key, value] : preset.metadata.jointNames)
        properties.jointNames[key] = value;
    for (const auto& [key, value] : preset.metadata.robotNames)
        properties.robotNames[key] = value;
    bindAllProps(properties, preset, element);
}

// Matches by the record's own name, not by its group. A tool is taken from every robot that has
// one of that name; an other-set has no stored record, so nothing happens.
void removeProps(tamsor::ModelProperties& properties, const ComponentProps& props)
{
    requireAlternative(props);
    if (const auto* tool = std::get_if<tamsor::ToolProps>(&props)) {
        for (tamsor::RobotProps& robot : properties.robots)
            eraseNamed(robot.tools, tool->name);
    } else if (const auto* station = std::get_if<tamsor::WorkStationProps>(&props)) {
        eraseNamed(properties.stations, station->name);
    } else if (const auto* robot = std::get_if<tamsor::RobotProps>(&props)) {
        eraseNamed(properties.robots, robot->name);
    }
}

void replaceBoundProps(tamsor::ModelProperties& properties, const Element& element, const ComponentProps& props)
{
    const std::string& name = element.name();
    if (auto* robot =
            findFirst(properties.robots, [&](const tamsor::RobotProps& r) { return r.manipulatorGroup == name; })) {
        *robot = std::get<tamsor::RobotProps>(props);
        return;
    }
    // Reached only when no robot matches. Tools are not searched, so an element bound to a tool
    // changes nothing.
    if (auto* station = findFirst(properties.stations,
                                  [&](const tamsor::WorkStationProps& s) { return s.positionerGroup == name; })) {
        *station = std::get<tamsor::WorkStationProps>(props);
    }
}

void rebindProps(tamsor::ModelProperties& properties, const Element& element, const Element* newElement)
{
    // The copy must be taken first, since removal destroys the record it comes from. A robot's
    // copy includes its tools, so they move along with it.
    const ComponentProps props = propsFor(properties, &element);
    removeProps(properties, props);
    bindProps(properties, props, newElement);
}

std::vector<std::pair<Group*, ComponentProps>> childGroupProps(const Model& model, const Element& element)
{
    std::vector<std::pair<Group*, ComponentProps>> result;
    for (Group* group : childGroups(&element)) {
        ComponentProps props = propsFor(model.properties, group);
        // An other-set here means that the lookup found no record for the group's name.
        if (!std::holds_alternative<OtherProps>(props))
            result.emplace_back(group, std::move(props));
    }
    return result;
}

std::vector<ComponentProps> allProps(const Model& model)
{
    std::vector<ComponentProps> result;
    for (const tamsor::RobotProps& robot : model.properties.robots) {
        result.insert(result.end(), robot.tools.begin(), robot.tools.end());
        // The tools have just been listed on their own, so they are cleared from the copy to
        // appear once. A robot with two tools gives three entries: tool, tool, robot.
        tamsor::RobotProps withoutTools = robot;
        withoutTools.tools.clear();
        result.emplace_back(std::move(withoutTools));
    }
    result.insert(result.end(), model.properties.stations.begin(), model.properties.stations.end());
    return result;
}

std::vector<Element*> collisionLinks(const std::vector<Element*>& links, const Project& project)
{
    // The model record must be present, as it is dereferenced here, while a null world is
    // accepted. The pointers stay valid because the properties are not changed during the call.
    std::vector<const tamsor::WorkStationProps*> stations;
    for (const tamsor::WorkStationProps& station : project.model()->properties.stations)
        stations.push_back(&station);
    return collisionLinks(links, stations, project.world());
}

std::vector<Element*> collisionLinks(const std::vector<Element*>& links, const Preset& preset)
{
    std::vector<const tamsor::WorkStationProps*> stations;
    for (const ComponentProps& props : preset.contents.components) {
        if (const auto* station = std::get_if<tamsor::WorkStationProps>(&props))
            stations.push_back(station);
    }
    return collisionLinks(links, stations, preset.world.get());
}

} // namespace editor::urdf
