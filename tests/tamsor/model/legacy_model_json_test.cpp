/*
 * Checks that the single-robot format 1 layout can be read into the same ModelProperties record as
 * the newer layout and written back without loss. Most tests parse one sample file, change a
 * member, read it with modelPropertiesFromJson, and then inspect the record or what
 * modelPropertiesToJson makes of it. Members that the record has no field for travel in
 * unknownMembers. Some tests clear those first, so that the output can come only from the record's
 * own fields. The last test checks that such kept members give way to members the written layout
 * defines.
 */
#include "model/model_json.h"

#include "json/json_utils.h"

#include "../../rm/io/description_test_support.h"
#include "../support/log_capture.h"
#include "model_json_test_support.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

namespace json = boost::json;

using test::jsonObject;
using test::modelFileRoundTrip;

// A format-1 file as the program writes it; the robot's "driver" and the
// station's discrete joints are read but written only through the kept members.
const std::string layout1File = R"({
    "format" : 1,
    "uuid" : "3c7a4f0e-9d52-4b1a-8e6f-0a1b2c3d4e5f",
    "name" : "Old cell",
    "version" : "0.9.1",
    "description" : "",
    "author" : "Line 1",
    "operation" : "welding",
    "discreteRz" : [
        0,
        3.14159
    ],
    "opticalTrackingAvailable" : false,
    "referenceState" : {
        "robot" : "torch",
        "state" : "straight"
    },
    "planningParameters" : {
        "toolpathTorchPadding" : 2.5
    },
    "touchSenseAvailable" : true,
    "homeState" : {
        "robot" : "manipulator",
        "state" : "home"
    },
    "additionallyPadded" : [
        "link_6"
    ],
    "invalidConfigurations" : [
        3
    ],
    "generator" : "abb_rapid",
    "abb" : {
        "loadData" : "load1"
    },
    "robot" : {
        "kinematics" : "6_dof_spherical_wrist",
        "manipulator" : "manipulator",
        "flange" : "tool0",
        "positioner" : "positioner",
        "nozzle" : "nozzle",
        "wire" : "wire",
        "tcp" : "torch_tcp",
        "toolPointingIn" : false,
        "laserSensor" : {
            "tcp" : "laser_tcp",
            "occlusion" : "laser_occlusion",
            "sensingRange" : 60,
            "laserDistance" : 120,
            "laserCameraXOffset" : 0,
            "laser2d" : true,
            "laser2dFov" : 8
        },
        "nozzleSensor" : {
            "nozzleTipRadius" : 8,
            "nozzleTipTcpDistance" : 15,
            "touchCtwd" : 18.5
        },
        "driver" : {
            "ip" : "192.168.125.1"
        }
    },
    "station" : {
        "tcp" : "table",
        "custom" : false,
        "positioner" : "positioner",
        "discretePositionerJoints" : {
            "pos_j2" : [
                0,
                1.5708
            ]
        }
    },
    "jointNames" : {
        "joint_1" : "A1"
    },
    "robotNames" : {
        "manipulator" : "IRB 2600",
        "positioner" : "Turntable"
    },
    "referenceLinks" : [

    ]
}
)";

TEST(LegacyModelJsonTest, aFormat1FileComesBackByteForByte)
{
    // The comparison is on text, so member order, indentation and number formatting all have to
    // survive, not just the values.
    EXPECT_EQ(modelFileRoundTrip(layout1File, true), layout1File);
    rm::test::CommaDecimalLocale comma;
    // Numbers such as 3.14159 must keep their decimal point when the locale would use a comma. The
    // check is skipped where ok() reports false.
    if (comma.ok()) {
        EXPECT_EQ(modelFileRoundTrip(layout1File, false), layout1File);
    }
}

TEST(LegacyModelJsonTest, mapsTheOldMembersOntoOneRobotToolStationAndTask)
{
    // One old file spreads a robot over several top-level members: its name comes from
    // "robotNames", its make from "generator", its settings from "abb" and its home state from
    // "homeState".
    const ModelProperties properties = modelPropertiesFromJson(jsonObject(layout1File), true);
    ASSERT_EQ(properties.robots.size(), 1u);
    const RobotProps& robot = properties.robots[0];
    // The old layout carries no uuid for its robot, tool, station or task, so each gets a fixed
    // default. Reading the same file again therefore gives the same ids, and the task's links to
    // robot and station stay valid.
    EXPECT_EQ(robot.uuid, defaultRobotPropsUuid);
    // The name is looked up by group: the robot's manipulator group is "manipulator", and
    // "robotNames" maps that to "IRB 2600". The station gets "Turntable" in the same way through
    // "positioner".
    EXPECT_EQ(robot.name, "IRB 2600");
    EXPECT_EQ(robot.make, RobotMake::Abb);
    EXPECT_EQ(json::serialize(*robot.generator), R"({"loadData":"load1"})");
    EXPECT_EQ(json::serialize(*robot.driver), R"({"ip":"192.168.125.1"})");
    EXPECT_EQ(robot.homeGroupState, "home");
    ASSERT_EQ(robot.tools.size(), 1u);
    const ToolProps& tool = robot.tools[0];
    EXPECT_EQ(tool.uuid, defaultToolPropsUuid);
    EXPECT_EQ(tool.wireLink, "wire");
    // The rotations stand at the top level of the file but belong to the tool in the record, as do
    // the reference state and the sensor settings checked below.
    EXPECT_EQ(tool.discreteRz, (std::vector<double>{0.0, 3.14159}));
    EXPECT_EQ(tool.referenceState, (GroupStateProps{"torch", "straight"}));
    EXPECT_TRUE(tool.laserSensor->laser2d);
    // The maker settings go to both the robot and its tool, since the old file has a single set
    // for the two.
    EXPECT_EQ(tool.generator, robot.generator);
    ASSERT_EQ(properties.stations.size(), 1u);
    EXPECT_EQ(properties.stations[0].name, "Turntable");
    EXPECT_EQ(properties.stations[0].uuid, defaultWorkStationPropsUuid);
    EXPECT_EQ(properties.stations[0].discretePositionerJoints.size(), 1u);
    ASSERT_EQ(properties.tasks.size(), 1u);
    EXPECT_EQ(properties.tasks[0].uuid, defaultTaskUuid);
    EXPECT_EQ(properties.tasks[0].name, "Default Task");
    EXPECT_EQ(properties.tasks[0].robotUuid, robot.uuid);
    EXPECT_EQ(properties.tasks[0].stationUuid, properties.stations[0].uuid);
    EXPECT_TRUE(properties.vision.empty());
}

TEST(LegacyModelJsonTest, aMinimalFileGetsDefaultsAndNamesItsRobot)
{
    const char* text = R"({"uuid": "3c7a4f0e-9d52-4b1a-8e6f-0a1b2c3d4e5f", "name": "n", "version": "1",
        "robot": {"manipulator": "arm", "flange": "tool0"}, "station": {},
        "homeState": {"robot": "arm", "state": "home"}})";
    // The strict read succeeds, so members left out here, such as "format", "generator" and
    // "robotNames", are optional. The station object may be empty, but it has to be there, as a
    // later test shows.
    const ModelProperties properties = modelPropertiesFromJson(jsonObject(text), true);
    EXPECT_EQ(properties.format, 1);
    EXPECT_EQ(properties.robots.at(0).name, "Robot");
    EXPECT_EQ(properties.robots[0].kinematics.type, KinematicsType::SixDofSphericalWrist);
    EXPECT_EQ(properties.robots[0].tools.at(0).name, "Tool");
    // Touch sensing counts as available when the file does not mention it.
    EXPECT_TRUE(properties.robots[0].tools[0].touchSenseAvailable);
    EXPECT_EQ(properties.stations.at(0).name, "Station");
    EXPECT_EQ(properties.stations[0].tcpLink, "");
    // Writing names the manipulator group after the robot.
    EXPECT_EQ(json::serialize(modelPropertiesToJson(properties, 1).at("robotNames")), R"({"arm":"Robot"})");
}

TEST(LegacyModelJsonTest, generatorIdentifiersMapToMakes)
{
    const struct
    {
        const char* generator;
        RobotMake make;
        // The identifier expected after a read and a write. It can differ from the one read: the
        // "urscript" form comes back as "urp", because both map to the same make.
        const char* written;
    } cases[] = {
        {"universal_robot_urscript", RobotMake::UniversalRobot, "universal_robot_urp"},
        {"universal_robot_urp", RobotMake::UniversalRobot, "universal_robot_urp"},
        {"panasonic_csr", RobotMake::Panasonic, "panasonic_csr"},
        {"ABB_RAPID", RobotMake::Unknown, "ABB_RAPID"}, // kept as read, no identifier of its own
    };
    for (const auto& c : cases) {
        json::object file = jsonObject(layout1File);
        // The sample's "abb" member stays in the file for each case, so the make must follow the
        // "generator" identifier and not the maker member. Matching is case-sensitive: "ABB_RAPID"
        // gives Unknown.
        file["generator"] = c.generator;
        const ModelProperties properties = modelPropertiesFromJson(file, true);
        EXPECT_EQ(properties.robots.at(0).make, c.make) << c.generator;
        EXPECT_EQ(modelPropertiesToJson(properties, 1).at("generator"), c.written) << c.generator;
    }
}

TEST(LegacyModelJsonTest, theFirstMakerMemberIsTheGeneratorAndOthersAreKept)
{
    json::object file = jsonObject(layout1File);
    // A single maker member fills the generator settings, here "abb". The "fanuc" one must still
    // come back unchanged, or loading and saving would lose it.
    file["fanuc"] = jsonObject(R"({"tool": 1})");
    const ModelProperties properties = modelPropertiesFromJson(file, true);
    EXPECT_EQ(json::serialize(*properties.robots[0].generator), R"({"loadData":"load1"})");
    EXPECT_EQ(modelPropertiesToJson(properties, 1).at("fanuc"), file.at("fanuc"));
}

TEST(LegacyModelJsonTest, universalRobotSettingsAreWrittenWhereTheyAreRead)
{
    json::object file = jsonObject(layout1File);
    // Without this, the "abb" member could supply the generator settings instead of
    // "universal_robot".
    file.erase("abb");
    file["generator"] = "universal_robot_urp";
    file["universal_robot"] = jsonObject(R"({"port": 30002})");
    ModelProperties properties = modelPropertiesFromJson(file, true);
    EXPECT_EQ(json::serialize(*properties.robots[0].generator), R"({"port":30002})");
    properties.robots[0].generator = jsonObject(R"({"port": 30003})");
    // With any kept copy of the member gone, the new port 30003 can reach the output only through
    // the robot's generator field.
    properties.unknownMembers.erase("universal_robot");
    const json::object written = modelPropertiesToJson(properties, 1);
    // The settings are written under a different member name from the one read here. The next
    // check reads them back, which shows that the reader accepts that name as well.
    EXPECT_FALSE(written.contains("universal_robot"));
    EXPECT_EQ(json::serialize(*modelPropertiesFromJson(written, true).robots[0].generator), R"({"port":30003})");
}

TEST(LegacyModelJsonTest, discreteRotationsAreWrittenWhereTheyAreRead)
{
    json::object file = jsonObject(layout1File);
    file.erase("discreteRz");
    // The rotations may also stand inside the "robot" object, and the reader must find them there
    // when the top-level member is absent.
    file["robot"].as_object()["discreteRz"] = json::array{1.5};
    ModelProperties properties = modelPropertiesFromJson(file, true);
    EXPECT_EQ(properties.robots[0].tools[0].discreteRz, std::vector<double>{1.5});
    // A save followed by a load gives back what was saved.
    properties.robots[0].tools[0].discreteRz = {0.5, 1.0};
    // Clearing the kept members makes sure that the values read back are the edited 0.5 and 1.0
    // and not a copy of the 1.5 from the file.
    properties.unknownMembers = {};
    const ModelProperties back = modelPropertiesFromJson(modelPropertiesToJson(properties, 1), true);
    EXPECT_EQ(back.robots[0].tools[0].discreteRz, (std::vector<double>{0.5, 1.0}));
}

TEST(LegacyModelJsonTest, opticalTrackingSetAfterReadingAFalseIsSaved)
{
    ModelProperties properties = modelPropertiesFromJson(jsonObject(layout1File), true);
    // The file says false. The edited field has to win over the value read earlier, both in the
    // written member and in a second read, or the user's change would be lost on saving.
    properties.robots[0].tools[0].opticalTrackingAvailable = true;
    const json::object written = modelPropertiesToJson(properties, 1);
    EXPECT_EQ(written.at("opticalTrackingAvailable"), true);
    EXPECT_TRUE(modelPropertiesFromJson(written, true).robots[0].tools[0].opticalTrackingAvailable);
}

TEST(LegacyModelJsonTest, aFormatBelow1IsReadAndWrittenAsFormat1)
{
    json::object file = jsonObject(layout1File);
    // Assigning to an existing key keeps its position, so the final comparison with the sample
    // text still holds once the format is back at 1.
    file["format"] = 0;
    const ModelProperties properties = modelPropertiesFromJson(file, true);
    EXPECT_EQ(properties.format, 1);
    // If the old 0 were kept as an unknown member, it could compete with the format that the
    // writer sets itself.
    EXPECT_TRUE(properties.unknownMembers.contains("format") == false);
    const json::object written = modelPropertiesToJson(properties, properties.format);
    EXPECT_EQ(written.at("format"), 1);
    EXPECT_FALSE(written.contains("robots"));
    EXPECT_EQ(toPrettyJson(written), layout1File);
}

TEST(LegacyModelJsonTest, aMissingStationFailsOnlyAStrictRead)
{
    json::object file = jsonObject(layout1File);
    file.erase("station");
    // The strict read comes before the log capture starts, so the text checked below holds the
    // lenient read's message alone.
    EXPECT_THROW(modelPropertiesFromJson(file, true), std::out_of_range);
    test::LogCapture log;
    const ModelProperties properties = modelPropertiesFromJson(file, false);
    EXPECT_EQ(log.text(), "Missing expected property 'station' in JSON object\n");
    // "robotNames" and the robot's own positioner are still in the file, yet the name is not
    // "Turntable": the station's name is found through the station's own positioner, which went
    // with the missing object.
    EXPECT_EQ(properties.stations.at(0).name, "Station");
    EXPECT_EQ(properties.stations[0].tcpLink, "");
}

TEST(LegacyModelJsonTest, writingSeveralRobotsKeepsTheFirstOrFailsWhenStrict)
{
    ModelProperties properties = modelPropertiesFromJson(jsonObject(layout1File), true);
    RobotProps second = properties.robots[0];
    // A different group name makes it visible which of the two robots was written.
    second.manipulatorGroup = "second";
    properties.robots.push_back(second);
    EXPECT_EQ(modelPropertiesToJson(properties, 1).at("robot").at("manipulator"), "manipulator");
    try {
        // By default the second robot is dropped without an error. Passing true as the third
        // argument turns that loss into an exception, so a caller who must not lose data has to
        // ask for it.
        modelPropertiesToJson(properties, 1, true);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Format 1 must have one robot, tool and station");
    }
}

TEST(LegacyModelJsonTest, aFormat1RecordWrittenAsFormat2GivesTheCurrentLayout)
{
    const ModelProperties properties = modelPropertiesFromJson(jsonObject(layout1File), true);
    ModelProperties current = properties;
    // Without kept members, everything in the format 2 output has to come from the record's
    // fields.
    current.unknownMembers = {};
    const json::object written = modelPropertiesToJson(current, 2);
    EXPECT_EQ(written.at("format"), 2);
    EXPECT_EQ(written.at("robots").as_array().size(), 1u);
    EXPECT_FALSE(written.contains("robot"));
    const ModelProperties back = modelPropertiesFromJson(written, true);
    EXPECT_EQ(back.robots[0].name, "IRB 2600");
    // The default task keeps its uuid and its links to robot and station across the change of
    // layout, since format 2 stores them in the file.
    EXPECT_EQ(back.tasks, properties.tasks);
}

} // namespace
} // namespace tamsor

namespace tamsor {
namespace {

// A member kept as unknown never shadows one that the written layout defines,
// in either direction; unknown members of other names still travel.
TEST(LegacyModelJsonTest, keptMembersNamedLikeTheOtherLayoutsNeverShadowWhatIsWritten)
{
    // Each row plants a member that the layout being read does not define but the layout being
    // written does, such as "robots" in a format 1 file. Most values have the wrong type, so a
    // leak would break the result. The empty list has the right type and would instead silently
    // lose the robots.
    const struct
    {
        const char* what;
        int readFormat;
        const char* stray;
        json::value value;
        int writtenFormat;
    } cases[] = {
        {"legacy into layout 2", 1, "robots", 7, 2},
        {"legacy into layout 2, an empty list", 1, "robots", json::array(), 2},
        {"legacy into layout 2, stations", 1, "stations", "none", 2},
        {"layout 2 into legacy", 2, "robot", 7, 1},
        {"layout 2 into legacy, a station", 2, "station", json::array{1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json::object file = jsonObject(layout1File);
        // There is no separate format 2 sample; the file is made by converting the format 1 one.
        // The stray member is added afterwards, so the conversion cannot drop or overwrite it.
        if (c.readFormat == 2)
            file = modelPropertiesToJson(modelPropertiesFromJson(file, true), 2);
        file[c.stray] = c.value;
        file["comment"] = "kept";
        const ModelProperties read = modelPropertiesFromJson(file, true);
        // The stray member must not disturb the first read either: the robot still comes from the
        // members of the file's own layout.
        ASSERT_EQ(read.robots.size(), 1u);

        const json::object written = modelPropertiesToJson(read, c.writtenFormat);
        // at() throws if the member is absent, so this asks for two things: the written layout has
        // its own member of that name, and its value is not the planted one.
        EXPECT_NE(written.at(c.stray), c.value);
        // The harmless "comment" still comes through, so a clash removes the member concerned and
        // not the whole set of kept members.
        EXPECT_EQ(written.at("comment"), "kept");
        // A strict second read proves that the output is complete: robot and station must carry
        // the sample's values, which a merely well-formed but empty member would not give.
        const ModelProperties again = modelPropertiesFromJson(written, true);
        ASSERT_EQ(again.robots.size(), 1u);
        EXPECT_EQ(again.robots[0].manipulatorGroup, "manipulator");
        EXPECT_EQ(again.robots[0].flangeLink, "tool0");
        ASSERT_EQ(again.stations.size(), 1u);
        EXPECT_EQ(again.stations[0].tcpLink, "table");
    }
}

} // namespace
} // namespace tamsor
