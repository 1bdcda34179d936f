/*
 * Checks the conversion between model-file JSON and ModelProperties in both directions. Most tests
 * start from the complete text in layout2File, parse it, change one member or field, and then look
 * at the record, the rewritten JSON or the exception. Comparing serialized text makes member order
 * and left-out members part of the expectation, not just the values. The boolean given to the
 * reader selects a strict or a lenient read, which differ here in how a missing list fails.
 */
#include "model/model_json.h"

#include "json/json_utils.h"

#include "../../rm/io/description_test_support.h"
#include "../support/log_capture.h"
#include "model_json_test_support.h"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

namespace json = boost::json;

using test::jsonObject;
using test::modelFileRoundTrip;

// A current-layout file as the program writes it, with a root member that no
// reader knows at the end.
const std::string layout2File = R"({
    "format" : 2,
    "uuid" : "3c7a4f0e-9d52-4b1a-8e6f-0a1b2c3d4e5f",
    "name" : "Welding cell A",
    "version" : "1.2.0",
    "description" : "Two-axis positioner with an ABB arm",
    "author" : "Line 3",
    "operation" : "welding",
    "robots" : [
        {
            "uuid" : "0b7c9a50-2f4e-4c8d-9a31-5e6f7a8b9c0d",
            "name" : "R1",
            "default" : true,
            "make" : "abb",
            "manipulatorGroup" : "manipulator",
            "kinematics" : {
                "type" : "6_dof_spherical_wrist",
                "singularityThresholds" : {
                    "j1Distance" : 100.5,
                    "j5Angle" : 0.0872665
                }
            },
            "flangeLink" : "tool0",
            "homeGroup" : "manipulator",
            "homeGroupState" : "home",
            "tools" : [
                {
                    "uuid" : "7d1e2f30-4a5b-4c6d-8e7f-901a2b3c4d5e",
                    "name" : "Torch 22",
                    "default" : true,
                    "tcpLink" : "torch_tcp",
                    "zPointingIn" : false,
                    "discreteRz" : [
                        0,
                        3.14159
                    ],
                    "additionallyPaddedLinks" : [

                    ],
                    "touchSenseAvailable" : true,
                    "opticalTrackingAvailable" : false,
                    "planningParameters" : {
                        "motionMaximumPadding" : 12.5
                    },
                    "group" : "torch",
                    "nozzleLink" : "nozzle",
                    "referenceState" : {
                        "group" : "torch",
                        "state" : "straight"
                    },
                    "laserSensor" : {
                        "tcpLink" : "laser_tcp",
                        "occlusionLink" : "laser_occlusion",
                        "sensingRange" : 60,
                        "laserDistance" : 120,
                        "laserCameraXOffset" : 0,
                        "laser2d" : false,
                        "laser2dFov" : 8,
                        "senseState" : {
                            "robot" : "laser",
                            "onState" : "on",
                            "offState" : "off"
                        }
                    },
                    "nozzleTouchSense" : {
                        "nozzleTipRadius" : 8,
                        "nozzleTipTcpDistance" : 15,
                        "touchCtwd" : 18.5
                    },
                    "outputTcpLink" : "torch_output_tcp",
                    "createWireLink" : false
                }
            ],
            "additionallyPaddedLinks" : [
                "link_6"
            ],
            "invalidConfigurations" : [
                0,
                4
            ],
            "discretePositionerJoints" : {

            },
            "customPositionerJoints" : [

            ],
            "generator" : {
                "extaxOrder" : [
                    "pos_j1",
                    "pos_j2"
                ],
                "parallel23" : false
            },
            "positionerGroup" : "positioner",
            "returnHomeToChangeTools" : false
        }
    ],
    "stations" : [
        {
            "uuid" : "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d",
            "name" : "Positioner",
            "default" : true,
            "tcpLink" : "table",
            "custom" : false,
            "customPositionerJoints" : [
                "pos_j1"
            ],
            "discretePositionerJoints" : {
                "pos_j2" : [
                    0,
                    1.5708
                ]
            },
            "positionerGroup" : "positioner",
            "activeGroup" : "clamps",
            "activeState" : {
                "group" : "clamps",
                "state" : "closed"
            },
            "settingsTypeName" : "Two-axis"
        }
    ],
    "tasks" : [
        {
            "uuid" : "e1f2a3b4-c5d6-4e7f-8a9b-0c1d2e3f4a5b",
            "name" : "Weld frame",
            "defaultGenerator" : "abb_rapid",
            "robotUuid" : "0b7c9a50-2f4e-4c8d-9a31-5e6f7a8b9c0d",
            "stationUuid" : "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d",
            "controlledJointsGroup" : "coordinated"
        }
    ],
    "vision" : [
        {
            "uuid" : "91a4401d-430a-484e-a8ec-63786d450a61",
            "name" : "Camera",
            "tcpLink" : "camera_link"
        }
    ],
    "jointNames" : {
        "joint_1" : "A1",
        "pos_j1" : "E1"
    },
    "robotNames" : {
        "manipulator" : "R1",
        "positioner" : "Positioner"
    },
    "referenceLinks" : [
        {
            "name" : "Table",
            "link" : "table"
        }
    ],
    "customerNote" : {
        "line" : 3
    }
}
)";

// The text goes through parsing, reading, writing and pretty-printing, so indentation, member
// order, the spelling of numbers and the layout of empty lists all have to match. A change to the
// writer's order or spacing shows up here first.
TEST(ModelJsonTest, aCurrentLayoutFileComesBackByteForByte)
{
    // The file lacks nothing a read requires, so strict and lenient reads must lead to the same
    // text.
    EXPECT_EQ(modelFileRoundTrip(layout2File, true), layout2File);
    EXPECT_EQ(modelFileRoundTrip(layout2File, false), layout2File);

    // A round trip can't notice two fields swapped in both the reader and the writer, so some
    // values are also checked in the record itself.
    const ModelProperties properties = modelPropertiesFromJson(jsonObject(layout2File), true);
    ASSERT_EQ(properties.robots.size(), 1u);
    const RobotProps& robot = properties.robots[0];
    EXPECT_EQ(robot.make, RobotMake::Abb);
    EXPECT_FALSE(robot.returnHomeToChangeTools);
    EXPECT_EQ(robot.kinematics.singularityThresholds.j1Distance, 100.5);
    // The text gives j1Distance and j5Angle only. The third threshold stays unset, and the round
    // trip above shows that it is not written back.
    EXPECT_FALSE(robot.kinematics.singularityThresholds.j23Angle);
    ASSERT_EQ(robot.tools.size(), 1u);
    EXPECT_FALSE(robot.tools[0].createWireLink);
    // The designated initializer leaves the other planning parameters at their defaults, so this
    // equality also proves that reading set nothing but the padding.
    EXPECT_EQ(robot.tools[0].planningParameters, PlanningParameters{.motionMaximumPadding = 12.5});
    // Boost.JSON parses the 0 as an integer and 1.5708 as a double; a list may mix the two and
    // still reads as doubles.
    EXPECT_EQ(properties.stations[0].discretePositionerJoints.at("pos_j2"), (std::vector<double>{0.0, 1.5708}));
    EXPECT_EQ(properties.tasks[0].robotUuid, robot.uuid);
    // The unknown root member is kept with its nested object intact, which is what lets the round
    // trip reproduce the end of the file.
    EXPECT_EQ(json::serialize(properties.unknownMembers), R"({"customerNote":{"line":3}})");
}

// With a decimal comma in force, 100.5 could be written as 100,5 or read only as far as 100.
// Either would change the text, so the same file is compared again under such a locale.
TEST(ModelJsonTest, numbersReadAndWriteAlikeUnderACommaDecimalLocale)
{
    rm::test::CommaDecimalLocale comma;
    // Without the locale the round trip would only repeat the previous test, so the test reports a
    // skip instead of a pass.
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(modelFileRoundTrip(layout2File, true), layout2File);
}

// Extra members are planted at three depths, because each has a different fate: inside a root
// object, inside a robot record and at the root.
TEST(ModelJsonTest, unknownMembersAreKeptAtTheRootAndInRootObjectsButNotInsideRecords)
{
    json::object file = jsonObject(layout2File);
    // This object maps names to names, so the extra key is read as one more entry. It comes back
    // through robotNames and does not appear in unknownMembers.
    file["robotNames"].as_object()["extra"] = "x";
    // Robot records are rebuilt from their known fields, so this member is lost on the way
    // through.
    file["robots"].as_array()[0].as_object()["vendorField"] = 1;
    file["zz"] = json::array{1, 2};
    const ModelProperties properties = modelPropertiesFromJson(file, true);
    // Boost.JSON objects keep insertion order, so zz, added last, follows customerNote.
    EXPECT_EQ(json::serialize(properties.unknownMembers), R"({"customerNote":{"line":3},"zz":[1,2]})");
    const json::object written = modelPropertiesToJson(properties, 2);
    EXPECT_FALSE(written.at("robots").at(0).as_object().contains("vendorField"));
    EXPECT_EQ(written.at("robotNames").at("extra"), "x");
    // Kept root members are written after the known ones in the order they were read, which puts
    // zz at the very end.
    EXPECT_EQ(std::prev(written.end())->key(), "zz");
    // Writing does not change the record: twice gives the same.
    EXPECT_EQ(modelPropertiesToJson(properties, 2), written);
}

// Covers name collisions between kept and written members, where the result depends on the kinds
// of the two values.
TEST(ModelJsonTest, keptMembersMergeIntoWrittenOnes)
{
    ModelProperties properties = modelPropertiesFromJson(jsonObject(layout2File), true);
    // Reading left only customerNote here, so the collisions are put in by hand: string against
    // string, object against object, and object against array.
    properties.unknownMembers = jsonObject(R"({"name": "kept", "jointNames": {"joint_9": "A9"}, "vision": {}})");
    const json::object written = modelPropertiesToJson(properties, 2);
    // A kept member never shadows a written one; only objects on both sides merge.
    EXPECT_EQ(written.at("name"), "Welding cell A");
    // The name stays third, after format and uuid. The collision must not move the written member
    // any more than it may change its value.
    EXPECT_EQ(std::next(written.begin(), 2)->key(), "name");
    // In a merge the written entries come first and the kept one is appended, so joint_9 ends up
    // behind pos_j1.
    EXPECT_EQ(json::serialize(written.at("jointNames")), R"({"joint_1":"A1","pos_j1":"E1","joint_9":"A9"})");
    EXPECT_TRUE(written.at("vision").is_array());
}

// Empty lists and maps are written out instead of being dropped. A reader fails on a file without
// robots, so leaving an empty list out would make the file unreadable.
TEST(ModelJsonTest, anEmptyRecordWritesEveryListAndMap)
{
    ModelProperties properties;
    // The constant has a fixed text form, which allows the expected output to be spelled out in
    // full.
    properties.uuid = defaultTaskUuid;
    EXPECT_EQ(json::serialize(modelPropertiesToJson(properties, 2)),
              R"({"format":2,"uuid":"f8d8e301-566d-440e-9373-8d4e64a043a0","name":"","version":"","description":"",)"
              R"("author":"","operation":"welding","robots":[],"stations":[],"tasks":[],"vision":[],)"
              R"("jointNames":{},"robotNames":{},"referenceLinks":[]})");
}

// Walks through the leniency of the record readers: members left out, empty names, other letter
// case, an older shape of a value and other spellings of a uuid. The tail checks that a value of
// the wrong kind can still fail.
TEST(ModelJsonTest, recordsFillDefaultsAndFallBackOnUnknownNames)
{
    // Nearly every member here is irregular on purpose: empty names, make in capitals, kinematics
    // as a bare string instead of an object, and a tool uuid in capitals without hyphens.
    const json::object robot = jsonObject(R"({"uuid": "0b7c9a50-2f4e-4c8d-9a31-5e6f7a8b9c0d", "name": "", "make": "ABB",
        "manipulatorGroup": "m", "flangeLink": "f", "homeGroup": "m", "homeGroupState": "h",
        "kinematics": "offset_wrist", "tools": [{"uuid": "7D1E2F304A5B4C6D8E7F901A2B3C4D5E", "name": "",
        "tcpLink": "t", "laserSensor": {"tcpLink": "l", "occlusionLink": "o", "sensingRange": 1, "laserDistance": 2}}]})");
    const RobotProps props = robotPropsFromJson(robot);
    // An empty name is replaced by a default for the kind of record: Robot here, and Tool,
    // Station, Task and Sensor further down.
    EXPECT_EQ(props.name, "Robot");
    EXPECT_EQ(props.make, RobotMake::Abb);
    // The bare string supplies only the type, so the result equals a record with that type and no
    // thresholds.
    EXPECT_EQ(props.kinematics, KinematicsProps{KinematicsType::OffsetWrist});
    EXPECT_TRUE(props.returnHomeToChangeTools);
    const ToolProps& tool = props.tools.at(0);
    EXPECT_EQ(tool.name, "Tool");
    EXPECT_TRUE(tool.touchSenseAvailable);
    EXPECT_TRUE(tool.createWireLink);
    EXPECT_EQ(tool.laserSensor->laser2dFov, 8.0);
    const json::object toolJson = toolPropsToJson(tool);
    // Whatever spelling was read, a uuid is written in lower case with hyphens.
    EXPECT_EQ(toolJson.at("uuid"), "7d1e2f30-4a5b-4c6d-8e7f-901a2b3c4d5e");
    // The value true is the default and is left out on writing, while the false in layout2File is
    // written. Changing the default would therefore change the meaning of files that lack the
    // member.
    EXPECT_FALSE(toolJson.contains("createWireLink"));
    EXPECT_EQ(json::serialize(toolJson.at("planningParameters")), "{}");
    // The distances are held as doubles, and Boost.JSON's own serializer spells a double 1 as 1E0,
    // unlike the pretty printer that writes 60 for layout2File. The sensor was given no
    // senseState, so none is written, while the defaulted offset, flag and field of view are.
    EXPECT_EQ(json::serialize(toolJson.at("laserSensor")),
              R"({"tcpLink":"l","occlusionLink":"o","sensingRange":1E0,"laserDistance":2E0,)"
              R"("laserCameraXOffset":0E0,"laser2d":false,"laser2dFov":8E0})");

    // The changes below pile up on this one copy, so each step still has the effects of the
    // earlier ones.
    json::object other = robot;
    // A number where a name belongs counts as an unrecognised make and does not throw.
    other["make"] = 3.0;
    other["kinematics"] = jsonObject(R"({"type": "UNIVERSAL_ROBOT"})");
    EXPECT_EQ(robotPropsFromJson(other).make, RobotMake::Unknown);
    EXPECT_EQ(robotPropsFromJson(other).kinematics.type, KinematicsType::UniversalRobot);
    other.erase("kinematics");
    EXPECT_EQ(robotPropsFromJson(other).kinematics, KinematicsProps{});
    other["kinematics"] = jsonObject(R"({"type": "5_dof_linear"})");
    // The thresholds object is written even when no threshold is set.
    EXPECT_EQ(json::serialize(robotPropsToJson(robotPropsFromJson(other)).at("kinematics")),
              R"({"type":"5_dof_linear","singularityThresholds":{}})");
    // A null is not treated as a missing member: it fails with Boost.JSON's error. This has to
    // stay the last change to the copy, since the record can't be read afterwards.
    other["freeJoint"] = nullptr;
    EXPECT_THROW(robotPropsFromJson(other), boost::system::system_error);

    EXPECT_EQ(workStationPropsFromJson(jsonObject(R"({"uuid": "5a6b7c8d9e0f4a1b8c2d3e4f5a6b7c8d", "name": "",
        "tcpLink": "t"})"))
                  .name,
              "Station");
    // Braces and capitals are accepted in the uuid. The absent robot, station, generator and joint
    // group are left out on writing, not written as empty strings.
    EXPECT_EQ(json::serialize(taskPropsToJson(taskPropsFromJson(jsonObject(R"({"uuid":
        "{E1F2A3B4-C5D6-4E7F-8A9B-0C1D2E3F4A5B}", "name": ""})")))),
              R"({"uuid":"e1f2a3b4-c5d6-4e7f-8a9b-0c1d2e3f4a5b","name":"Task"})");
    EXPECT_EQ(visionSensorPropsFromJson(jsonObject(R"({"uuid": "91a4401d430a484ea8ec63786d450a61", "name": "",
        "tcpLink": "c"})"))
                  .name,
              "Sensor");
}

// Reading tells a missing operation, which means welding, from an unrecognised one, which becomes
// Unknown. The unrecognised spelling is not kept: polishing is written back as unknown.
TEST(ModelJsonTest, operationNamesIgnoreCaseAndFallBackToUnknown)
{
    // Each member text carries its own trailing comma, so the empty one leaves valid JSON with no
    // operation at all.
    const struct
    {
        const char* member;
        ProcessType read;
        const char* written;
    } cases[] = {
        {R"("operation": "Grinding",)", ProcessType::Grinding, "grinding"},
        {R"("operation": "polishing",)", ProcessType::Unknown, "unknown"},
        {"", ProcessType::Welding, "welding"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"format": 2, "uuid": "3c7a4f0e-9d52-4b1a-8e6f-0a1b2c3d4e5f",
            "name": "n", "version": "1",)")
                                 + c.member + R"("robots": [], "stations": []})";
        const ModelProperties properties = modelPropertiesFromJson(jsonObject(text), true);
        EXPECT_EQ(properties.operation, c.read) << text;
        EXPECT_EQ(modelPropertiesToJson(properties, 2).at("operation"), c.written) << text;
    }
}

// Both kinds of read log the same line, but a strict read stops at the missing member with
// std::out_of_range, while a lenient one goes on and fails when the value turns out not to be an
// array.
TEST(ModelJsonTest, aMissingRobotsListFailsStrictAndLenientReads)
{
    json::object file = jsonObject(layout2File);
    file.erase("robots");
    {
        // The block ends this capture before the next one starts, so each sees the single line of
        // its own read.
        test::LogCapture log;
        EXPECT_THROW(modelPropertiesFromJson(file, true), std::out_of_range);
        EXPECT_EQ(log.text(), "Missing expected property 'robots' in JSON object\n");
    }
    test::LogCapture log;
    // EXPECT_THROW checks only the type. Catching by hand allows the error code to be compared,
    // and the failure after the call covers a read that returns normally.
    try {
        modelPropertiesFromJson(file, false);
        ADD_FAILURE();
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), json::error::not_array);
    }
    EXPECT_EQ(log.text(), "Missing expected property 'robots' in JSON object\n");
    // The read's own strictness ended with it.
    EXPECT_TRUE(strictModelReading());
}

// Reading maps unrecognised names to Unknown, but writing has no such fallback: a value without a
// name throws, so it can't end up in a file.
TEST(ModelJsonTest, writingAValueOutsideAnEnumerationFails)
{
    ModelProperties properties = modelPropertiesFromJson(jsonObject(layout2File), true);
    properties.robots[0].make = static_cast<RobotMake>(14);
    // The text is the standard library's own.
    EXPECT_THROW(modelPropertiesToJson(properties, 2), std::out_of_range);
    // The make is restored first, so that the second exception can only come from the operation.
    properties.robots[0].make = RobotMake::Abb;
    properties.operation = static_cast<ProcessType>(-1);
    EXPECT_THROW(modelPropertiesToJson(properties, 2), std::out_of_range);
}

// The number 3 is kept in the record, not reset to 2. That matters to modelFileRoundTrip, which
// hands the record's own format to the writer.
TEST(ModelJsonTest, aFormat3FileIsReadInTheCurrentLayout)
{
    json::object file = jsonObject(layout2File);
    file["format"] = 3;
    const ModelProperties properties = modelPropertiesFromJson(file, true);
    EXPECT_EQ(properties.format, 3);
    EXPECT_EQ(properties.robots.at(0).name, "R1");
}

} // namespace
} // namespace tamsor
