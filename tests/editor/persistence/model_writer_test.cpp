/*
 * Checks what saving model properties puts on disk, by writing into a temporary folder and parsing
 * the file back as JSON. The cases cover alias maps filtered against a world, a format 1 record
 * with two robots, and the error text for a path that cannot be written. Saving reports failure
 * through its bool result and an error string, so successful saves stream that string to show the
 * reason if they fail.
 */
#include "editor/cell/tree_builders.h"

#include "../../rm/io/description_test_support.h"

#include "cell/group.h"
#include "persistence/model_writer.h"
#include "cell/project.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace editor {
namespace {

using urdf::testing::add;

boost::json::object readJson(const std::filesystem::path& path)
{
    // A file that did not open gives empty text, which is no JSON, so parse throws and the test
    // ends there.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return boost::json::parse(text.str()).as_object();
}

TEST(ModelWriter, staleAliasesAreLeftOutOfTheFileOnly)
{
    urdf::testing::SmallArm arm;
    add<urdf::Group>(&arm.world, "arm");
    add<urdf::PresetGroup>(&arm.world, "gripper");
    tamsor::ModelProperties properties;
    // The match is exact: "J2" goes because of its case, "deleted" and the empty key because they
    // name no joint.
    properties.jointNames = {{"j1", "Axis 1"}, {"deleted", "Axis 9"}, {"", "nameless"}, {"J2", "wrong case"}};
    properties.robotNames = {{"arm", "Robot"}, {"gripper", "Tool"}, {"gone", "Old"}, {"", "nameless"}};
    // Copied before the save to show that the filter works on the output and leaves the caller's
    // model alone.
    const tamsor::ModelProperties before = properties;

    rm::test::TemporaryFolder folder;
    const std::string path = (folder.path() / "model.json").string();
    std::string error;
    const urdf::Model model(properties);
    ASSERT_TRUE(saveModelProperties(path, model, &arm.world, error)) << error;
    EXPECT_EQ(model.properties, before);
    const boost::json::object json = readJson(path);
    EXPECT_EQ(json.at("jointNames"), (boost::json::object{{"j1", "Axis 1"}}));
    EXPECT_EQ(json.at("robotNames"), (boost::json::object{{"arm", "Robot"}, {"gripper", "Tool"}}));

    // Without a world every alias stays.
    ASSERT_TRUE(saveModelProperties(path, properties, nullptr, error)) << error;
    // Four counts the empty key and "J2" too, as a null world offers no names to check against.
    EXPECT_EQ(readJson(path).at("jointNames").as_object().size(), 4u);
}

TEST(ModelWriter, legacyRecordsWithSeveralRobotsAreWritten)
{
    tamsor::ModelProperties properties;
    properties.format = 1;
    properties.robots.resize(2);
    properties.robots[1].name = "second";
    rm::test::TemporaryFolder folder;
    std::string error;
    EXPECT_TRUE(saveModelProperties((folder.path() / "model.json").string(), properties, nullptr, error)) << error;
}

TEST(ModelWriter, anUnwritableFileIsNamedInTheError)
{
    rm::test::TemporaryFolder folder;
    // The folder "missing" is not created, and the save must not create it either.
    const std::string path = (folder.path() / "missing" / "model.json").string();
    std::string error;
    EXPECT_FALSE(saveModelProperties(path, tamsor::ModelProperties{}, nullptr, error));
    EXPECT_EQ(error, "Could not write " + path + ": No such file or directory");
}

} // namespace
} // namespace editor
