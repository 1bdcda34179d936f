/*
 * Reads and writes a preset's component list as JSON; the writer stamps version 2, which sends the
 * reader down its list branch.
 */
#include "cell/preset_data.h"

namespace editor {

PresetData presetDataFromJson(const boost::json::object& object)
{
    PresetData data;
    if (const boost::json::value* version = object.if_contains("version"); version && version->is_string())
        return data;
    // A missing version counts as 1, so the whole object is read as one component.
    if (jsonValueOr(object, "version", 1) == 1) {
        data.components.push_back(urdf::propsFromJson(object));
        return data;
    }
    data.components = boost::json::value_to<std::vector<ComponentProps>>(object.at("components"));
    return data;
}

boost::json::object presetDataToJson(const PresetData& data)
{
    return boost::json::object{
        {"version", 2},
        {"components", boost::json::value_from(data.components)},
    };
}

} // namespace editor
