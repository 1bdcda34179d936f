#pragma once

// Helpers shared by the model-file tests.

#include "model/model_json.h"
#include "json/json_utils.h"

#include <boost/json/parse.hpp>

#include <string>
#include <string_view>

namespace tamsor::test {

inline boost::json::object jsonObject(std::string_view text)
{
    return boost::json::parse(text).as_object();
}

// What the save path stores for a file read and written back in its own format.
inline std::string modelFileRoundTrip(const std::string& text, bool strict)
{
    const ModelProperties properties = modelPropertiesFromJson(jsonObject(text), strict);
    return toPrettyJson(modelPropertiesToJson(properties, properties.format));
}

} // namespace tamsor::test
