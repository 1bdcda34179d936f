/*
 * Checks the three tables of planning code names, for errors, stages and warnings. A shared helper
 * verifies prefix, uniqueness and the closing unknown entry of each table, and further tests pin
 * selected enumerators to their numbers and texts.
 */
#include "domain/planning_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tamsor {
namespace {

template <std::size_t N>
void expectFamily(const std::array<const char*, N>& names, const std::string& prefix, const char* unknown)
{
    std::set<std::string> seen;
    // rfind with start position 0 can only match at the very beginning, which makes it a prefix
    // test. The set drops repeated names, so its size reaches N only if all are distinct.
    for (const char* name : names) {
        EXPECT_EQ(std::string(name).rfind(prefix, 0), 0u) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), N);
    EXPECT_STREQ(names.back(), unknown);
}

TEST(PlanningCodesTest, eachFamilyEndsWithItsUnknownCode)
{
    expectFamily(planningErrorNames, "PE_", "PE_UNKNOWN");
    expectFamily(planningStageNames, "PS_", "PS_UNKNOWN");
    expectFamily(planningWarningNames, "PW_", "PW_UNKNOWN");
    EXPECT_EQ(static_cast<int>(PlanningError::Unknown), 30);
    EXPECT_EQ(static_cast<int>(PlanningStage::Unknown), 19);
    EXPECT_EQ(static_cast<int>(PlanningWarning::Unknown), 3);
}

TEST(PlanningCodesTest, textsSitAtTheirValues)
{
    // The enumerator's value is the index into the table, so enumeration and table have to change
    // together.
    EXPECT_STREQ(planningErrorNames[static_cast<int>(PlanningError::NoLaser2dProfiles)], "PE_NO_LASER2D_PROFILES");
    EXPECT_STREQ(planningErrorNames[static_cast<int>(PlanningError::InvalidWorkingZone)], "PE_INVALID_WORKING_ZONE");
    EXPECT_STREQ(planningErrorNames[static_cast<int>(PlanningError::BackwardsStitch)], "PE_BACKWARDS_STITCH");
    EXPECT_STREQ(planningStageNames[static_cast<int>(PlanningStage::ValidateTouch)], "PS_VALIDATE_TOUCH");
    EXPECT_STREQ(planningStageNames[static_cast<int>(PlanningStage::ValidateCustom)], "PS_VALIDATE_CUSTOM");
    EXPECT_STREQ(planningWarningNames[static_cast<int>(PlanningWarning::SuboptimalTorchAngle)],
                 "PW_SUBOPTIMAL_TORCH_ANGLE");
}

} // namespace
} // namespace tamsor
