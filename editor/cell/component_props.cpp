/*
 * Converts component property sets to and from JSON, where an object's member name tells which
 * kind of record it holds. propsFromJson picks the reader by that name, and propsToJson writes the
 * name found at the variant's index. The tag_invoke overloads hand Boost.JSON's value_to and
 * value_from to the same functions, so both routes give the same form.
 */
#include "cell/component_props.h"

#include "model/model_json.h"

#include <boost/json/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>

namespace editor {

OtherProps otherPropsFromJson(const boost::json::value& value)
{
    const boost::json::object& object = tamsor::recordObject(value);
    // Required whatever the model-file strictness: an id is never made up here.
    OtherProps props;
    // at() throws when the member is missing, and value_to when it has the wrong type, so no
    // partly filled record is returned.
    props.name = boost::json::value_to<std::string>(object.at("name"));
    props.group = boost::json::value_to<std::string>(object.at("group"));
    props.uuid = boost::json::value_to<tamsor::Uuid>(object.at("uuid"));
    return props;
}

boost::json::value otherPropsToJson(const OtherProps& props)
{
    return boost::json::object{
        {"name", props.name},
        {"group", props.group},
        {"uuid", boost::json::value_from(props.uuid)},
    };
}

int jsonValueOr(const boost::json::object& object, std::string_view key, int fallback)
{
    return tamsor::memberOr<int>(object, key, fallback);
}

OtherProps tag_invoke(boost::json::value_to_tag<OtherProps>, const boost::json::value& value)
{
    return otherPropsFromJson(value);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const OtherProps& props)
{
    value = otherPropsToJson(props);
}

// Argument-dependent lookup finds this overload through OtherProps, a template argument of the
// variant, so it has to stay in namespace editor.
ComponentProps tag_invoke(boost::json::value_to_tag<ComponentProps>, const boost::json::value& value)
{
    return urdf::propsFromJson(tamsor::recordObject(value));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const ComponentProps& props)
{
    value = urdf::propsToJson(props);
}

} // namespace editor

namespace editor::urdf {

int propsTypeIndex(std::string_view name)
{
    // The comparison is exact and case-sensitive: "tool" gives 1, "Tool" gives -1.
    const auto found = std::find(propsTypeNames.begin(), propsTypeNames.end(), name);
    return found == propsTypeNames.end() ? -1 : static_cast<int>(found - propsTypeNames.begin());
}

ComponentProps propsFromJson(const boost::json::object& object)
{
    // Fixed precedence, not the index order.
    if (const boost::json::value* robot = object.if_contains("robot"))
        return tamsor::robotPropsFromJson(*robot);
    if (const boost::json::value* station = object.if_contains("workstation"))
        return tamsor::workStationPropsFromJson(*station);
    // An object holding both "tool" and "other" is read as a tool, and its "other" member is
    // ignored.
    if (const boost::json::value* tool = object.if_contains("tool"))
        return tamsor::toolPropsFromJson(*tool);
    if (const boost::json::value* other = object.if_contains("other"))
        return otherPropsFromJson(*other);
    return OtherProps{};
}

boost::json::value propsToJson(const ComponentProps& props)
{
    // Throws std::bad_variant_access for a set left valueless by a failed assignment.
    boost::json::value record = std::visit(
        [](const auto& held) -> boost::json::value {
            using T = std::decay_t<decltype(held)>;
            // The last branch takes whatever type is not named before it, so a new alternative of
            // the variant needs its own branch here.
            if constexpr (std::is_same_v<T, OtherProps>)
                return otherPropsToJson(held);
            else if constexpr (std::is_same_v<T, tamsor::ToolProps>)
                return tamsor::toolPropsToJson(held);
            else if constexpr (std::is_same_v<T, tamsor::WorkStationProps>)
                return tamsor::workStationPropsToJson(held);
            else
                return tamsor::robotPropsToJson(held);
        },
        props);
    boost::json::object object;
    // The order of propsTypeNames must match the order of the variant's alternatives:
    // WorkStationProps has index 2 and is stored under "workstation".
    object[propsTypeNames[props.index()]] = std::move(record);
    return object;
}

} // namespace editor::urdf
