/*
 * Numbers the results that weld planning can report, in three families (errors, stages and
 * warnings), and pairs each family with a table of texts. The enumerators have no explicit values,
 * so they count up from 0, and the order of the lines is the only link between a code and its
 * text: NoStation is 3, and planningErrorNames[3] is "PE_NO_STATION". A code that is added,
 * removed or moved needs the same change at the same place in its table.
 */
#pragma once

#include <array>

namespace tamsor {

// Outcomes of weld planning. The planner lies outside this program; the tables
// only give each code its text, at the index of its value. The last code of
// each family is its unknown code.

enum class PlanningError
{
    NoLaser2dProfiles,
    NoProcessSettings,
    NoRobotAndTool,
    NoStation,
    ObjectsAlwaysColliding,
    RobotUnavailable,
    StationUnavailable,
    StitchedWeldPass,
    UnsupportedCalibrationType,
    InvalidGrindingTool,
    ZeroLength,
    InvalidSimilarTrajectory,
    EmptyManualToolpath,
    Inaccessible,
    PlanApproach,
    PlanCalibration,
    PlanMotion,
    PlanToolpath,
    Collision,
    ConfigFlip,
    Discontinuity,
    IncorrectHomeValue,
    InvalidKinematics,
    InvalidRobotConfig,
    LaserOcclusion,
    InvalidWorkingZone,
    FirstStitchNotAtStart,
    LastStitchNotAtEnd,
    StitchOverlaps,
    BackwardsStitch,
    // Has to stay last, because the size check below takes this value plus one as the number of
    // codes: 30 + 1 = 31.
    Unknown,
};

// Some names also occur in PlanningError with another value: PlanToolpath is 2 here and 17 there.
// The scoped enumerations and the prefixes "PS_" and "PE_" keep the two apart.
enum class PlanningStage
{
    Initialisation,
    PlanWeld,
    PlanToolpath,
    PlanCalibration,
    PlanMotions,
    ValidateHomeToTouch,
    ValidateHomeToWeldPass,
    ValidateHomeToWeld,
    ValidateToolpathToToolpath,
    ValidateToolpathToTouch,
    ValidateTouchToHome,
    ValidateTouchToToolpath,
    ValidateTouchToTouch,
    ValidateTouch,
    ValidateWeldPassToHome,
    ValidateWeldPass,
    ValidateWeldToHome,
    ValidateWeld,
    ValidateCustom,
    Unknown,
};

enum class PlanningWarning
{
    HighJointSpeed,
    LargeMotion,
    SuboptimalTorchAngle,
    Unknown,
};

// operator[] of std::array does not check its index, so a number that did not start out as an
// enumerator needs a range check before the lookup.
inline constexpr std::array<const char*, 31> planningErrorNames = {
    "PE_NO_LASER2D_PROFILES",
    "PE_NO_PROCESS_SETTINGS",
    "PE_NO_ROBOT_AND_TOOL",
    "PE_NO_STATION",
    "PE_OBJECTS_ALWAYS_COLLIDING",
    "PE_ROBOT_UNAVAILABLE",
    "PE_STATION_UNAVAILABLE",
    "PE_STITCHED_WELD_PASS",
    "PE_UNSUPPORTED_CALIBRATION_TYPE",
    "PE_INVALID_GRINDING_TOOL",
    "PE_ZERO_LENGTH",
    "PE_INVALID_SIMILAR_TRAJECTORY",
    "PE_EMPTY_MANUAL_TOOLPATH",
    "PE_INACCESSIBLE",
    "PE_PLAN_APPROACH",
    "PE_PLAN_CALIBRATION",
    "PE_PLAN_MOTION",
    "PE_PLAN_TOOLPATH",
    "PE_COLLISION",
    "PE_CONFIG_FLIP",
    "PE_DISCONTINUITY",
    "PE_INCORRECT_HOME_VALUE",
    "PE_INVALID_KINEMATICS",
    "PE_INVALID_ROBOT_CONFIG",
    "PE_LASER_OCCLUSION",
    "PE_INVALID_WORKING_ZONE",
    "PE_FIRST_STITCH_NOT_AT_START",
    "PE_LAST_STITCH_NOT_AT_END",
    "PE_STITCH_OVERLAPS",
    "PE_BACKWARDS_STITCH",
    "PE_UNKNOWN",
};

inline constexpr std::array<const char*, 20> planningStageNames = {
    "PS_INITIALISATION",
    "PS_PLAN_WELD",
    "PS_PLAN_TOOLPATH",
    "PS_PLAN_CALIBRATION",
    "PS_PLAN_MOTIONS",
    "PS_VALIDATE_HOME_TO_TOUCH",
    "PS_VALIDATE_HOME_TO_WELD_PASS",
    "PS_VALIDATE_HOME_TO_WELD",
    "PS_VALIDATE_TOOLPATH_TO_TOOLPATH",
    "PS_VALIDATE_TOOLPATH_TO_TOUCH",
    "PS_VALIDATE_TOUCH_TO_HOME",
    "PS_VALIDATE_TOUCH_TO_TOOLPATH",
    "PS_VALIDATE_TOUCH_TO_TOUCH",
    "PS_VALIDATE_TOUCH",
    "PS_VALIDATE_WELD_PASS_TO_HOME",
    "PS_VALIDATE_WELD_PASS",
    "PS_VALIDATE_WELD_TO_HOME",
    "PS_VALIDATE_WELD",
    "PS_VALIDATE_CUSTOM",
    "PS_UNKNOWN",
};

inline constexpr std::array<const char*, 4> planningWarningNames = {
    "PW_HIGH_JOINT_SPEED",
    "PW_LARGE_MOTION",
    "PW_SUBOPTIMAL_TORCH_ANGLE",
    "PW_UNKNOWN",
};

// Compares sizes only. Two swapped texts pass, and so does a list with fewer texts than the
// declared size, whose last entries are then null pointers.
static_assert(planningErrorNames.size() == static_cast<std::size_t>(PlanningError::Unknown) + 1);
static_assert(planningStageNames.size() == static_cast<std::size_t>(PlanningStage::Unknown) + 1);
static_assert(planningWarningNames.size() == static_cast<std::size_t>(PlanningWarning::Unknown) + 1);

} // namespace tamsor
