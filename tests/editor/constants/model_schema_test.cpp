/*
 * Loads the JSON schema held in the Qt resources and checks its content and its inner references.
 * Both tests start from loadSchema, which parses the resource afresh and hands over its root
 * object. One test compares chosen members with fixed values; the other gathers the references
 * from the whole tree and looks each one up among the definitions.
 */
#include "constants/editor_resources.h"

#include <boost/json.hpp>

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace editor {
namespace {

namespace json = boost::json;

json::object loadSchema()
{
    const EditorResources resources;
    QFile file(QStringLiteral(":/model.schema.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The view borrows the bytes of text, so text has to live until parse returns. An unopened
    // file yields empty text, on which parse throws.
    return json::parse(std::string_view(text.constData(), std::size_t(text.size()))).as_object();
}

TEST(ModelSchemaTest, describesLayout2WithItsTitleAndRequiredRootMembers)
{
    const json::object schema = loadSchema();
    EXPECT_EQ(schema.at("$schema"), "http://json-schema.org/draft-07/schema#");
    EXPECT_EQ(schema.at("title"), "Kestrune Cell Model");
    EXPECT_EQ(schema.at("description"), "Model that binds elements in URDF to their definition in Kestrune Tamsor");
    EXPECT_EQ(schema.at("properties").at("format").at("const"), 2);
    // Arrays compare element by element, so the order of the names counts too.
    EXPECT_EQ(schema.at("required"), json::parse(R"(["uuid", "name", "version", "author", "robots", "stations"])"));
    EXPECT_EQ(schema.at("definitions").at("robotProps").at("properties").at("kinematics").at("default"),
              "6_dof_spherical_wrist");
}

TEST(ModelSchemaTest, everyReferenceNamesADefinition)
{
    const json::object schema = loadSchema();
    const json::object& definitions = schema.at("definitions").as_object();
    std::vector<std::string> refs;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const json::value&)> walk = [&](const json::value& v) {
        if (v.is_object()) {
            for (const auto& [key, member] : v.as_object()) {
                if (key == "$ref")
                    refs.emplace_back(member.as_string());
                walk(member);
            }
        } else if (v.is_array()) {
            for (const auto& item : v.as_array())
                walk(item);
        }
    };
    walk(schema);
    // Without this floor, a walk that found nothing would let the loop below pass without checking
    // anything.
    ASSERT_GT(refs.size(), 20u);
    const std::string prefix = "#/definitions/";
    for (const std::string& ref : refs) {
        // With start position 0, rfind can match at the very beginning only, which makes this a
        // starts-with test. It must hold before substr cuts the prefix off:
        // "#/definitions/robotProps" leaves "robotProps".
        ASSERT_EQ(ref.rfind(prefix, 0), 0u) << ref;
        EXPECT_TRUE(definitions.contains(ref.substr(prefix.size()))) << ref;
    }
}

} // namespace
} // namespace editor
