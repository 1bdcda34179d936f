/*
 * Pins constants that other code relies on by value: fixed UUIDs, the preset service addresses and
 * the rename placeholders. The tests share no state and compare the constants directly with
 * literals or with each other.
 */
#include "constants/selector_ids.h"
#include "constants/rename_placeholders.h"
#include "constants/preset_service.h"

#include "cell/component_props.h"
#include "domain/fixed_ids.h"

#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <set>

namespace editor {
namespace {

TEST(EditorFixedIdsTest, selectorAndRecordIdentifiersHaveTheirTexts)
{
    // to_string writes lower-case hex digits, so the expected texts have to be lower case as well.
    EXPECT_EQ(boost::uuids::to_string(defaultOtherPropsUuid), "a00f36a0-4f9b-4bd3-a72f-513b6dec3a48");
    EXPECT_EQ(boost::uuids::to_string(robotFormNoPositionerRobotUuid), "556b237c-cb37-4123-be4d-61318f53a4e7");
    EXPECT_EQ(boost::uuids::to_string(stationFormNoPositionerRobotUuid), "a15780f2-fb4e-44cc-bb9f-d5f472d75820");
    EXPECT_EQ(boost::uuids::to_string(taskFormNoRobotUuid), "9e0dc8be-15ba-4df0-beb1-e4e0bf5a754d");
    EXPECT_EQ(boost::uuids::to_string(taskFormNoStationUuid), "fae797fa-e8ae-41da-9281-34143e712884");
}

TEST(EditorFixedIdsTest, allFixedIdentifiersAreDistinct)
{
    // A set drops equal values, so two identifiers that coincide bring the size below 11. The list
    // joins five editor identifiers with six from tamsor; a new one has to be added here and to
    // the count.
    const std::set<tamsor::Uuid> all = {defaultOtherPropsUuid,
                                        robotFormNoPositionerRobotUuid,
                                        stationFormNoPositionerRobotUuid,
                                        taskFormNoRobotUuid,
                                        taskFormNoStationUuid,
                                        tamsor::defaultRobotPropsUuid,
                                        tamsor::defaultToolPropsUuid,
                                        tamsor::defaultWorkStationPropsUuid,
                                        tamsor::defaultVisionSensorPropsUuid,
                                        tamsor::defaultTaskUuid,
                                        tamsor::simulationBodyUuid};
    EXPECT_EQ(all.size(), 11u);
}

TEST(EditorFixedIdsTest, presetServiceBasesEndInTheirPathsOrAreOff)
{
    // Both addresses are set or both are empty; one without the other fails. When they are empty,
    // the checks of their endings are skipped.
    EXPECT_EQ(presetServiceProductionUrl.isEmpty(), presetServiceDevelopmentUrl.isEmpty());
    if (!presetServiceProductionUrl.isEmpty()) {
        // The closing slash is part of the expected ending.
        EXPECT_TRUE(presetServiceProductionUrl.endsWith(QLatin1String("/prod/preset/")));
        EXPECT_TRUE(presetServiceDevelopmentUrl.endsWith(QLatin1String("/dev/preset/")));
    }
}

TEST(EditorFixedIdsTest, renamePlaceholdersAreTheirSourceTexts)
{
    // The angle brackets belong to the placeholder texts.
    EXPECT_EQ(idPlaceholder, QLatin1String("<id>"));
    EXPECT_EQ(suffixPlaceholder, QLatin1String("<suffix>"));
    EXPECT_EQ(multiplePlaceholder, QLatin1String("<multiple>"));
}

} // namespace
} // namespace editor
