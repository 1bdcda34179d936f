#pragma once

#include "ids/uuid.h"
#include "model/json_conversions.h"
#include "model/model_properties.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace editor {

// Identifier of every default-constructed OtherProps record, including the one
// that stands for an element without a property set.
inline constexpr tamsor::Uuid defaultOtherPropsUuid = tamsor::parseUuid("a00f36a0-4f9b-4bd3-a72f-513b6dec3a48");
inline constexpr tamsor::Uuid defaultPropsUuid = defaultOtherPropsUuid;

// A component that is neither robot, tool nor station: a named group of elements.
struct OtherProps
{
    std::string name;
    std::string group; // the group element the component stands for
    tamsor::Uuid uuid = defaultPropsUuid;

    bool operator==(const OtherProps&) const = default;
};

// What one component of a cell or preset is, with its configuration record.
// The index is the component's type (and a preset's type): 0 other, 1 tool,
// 2 work station, 3 robot.
using ComponentProps = std::variant<OtherProps, tamsor::ToolProps, tamsor::WorkStationProps, tamsor::RobotProps>;
using PropertySet = ComponentProps;

// "name", "group" and "uuid", all required.
OtherProps otherPropsFromJson(const boost::json::value& value);
boost::json::value otherPropsToJson(const OtherProps& props);

// The integer member key, or fallback when the object lacks it. A double with
// a fraction or a value out of range fails ("not exact"), so does anything
// that is not a number ("not a number").
int jsonValueOr(const boost::json::object& object, std::string_view key, int fallback);

OtherProps tag_invoke(boost::json::value_to_tag<OtherProps>, const boost::json::value& value);
void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const OtherProps& props);
// Non-objects fail with "value is not an object"; objects read as propsFromJson.
ComponentProps tag_invoke(boost::json::value_to_tag<ComponentProps>, const boost::json::value& value);
void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const ComponentProps& props);

} // namespace editor

namespace editor::urdf {

// Type names by index.
inline constexpr std::array<std::string_view, 4> propsTypeNames = {"other", "tool", "workstation", "robot"};

// Index of an exact type name, -1 for any other text.
int propsTypeIndex(std::string_view name);

// The first of "robot", "workstation", "tool" and "other" that the object
// holds decides the kind; none of them gives a default OtherProps.
ComponentProps propsFromJson(const boost::json::object& object);
// An object with the single member named by the type.
boost::json::value propsToJson(const ComponentProps& props);

} // namespace editor::urdf
