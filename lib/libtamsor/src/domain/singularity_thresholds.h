#pragma once

#include "domain/model_enums.h"

#include <map>
#include <optional>

namespace tamsor {

// Member "singularityThresholds" of a robot's "kinematics" object. Each
// threshold is absent unless the file or the robot form sets it.
struct SingularityThresholds
{
    std::optional<double> j1Distance; // mm
    std::optional<double> j23Angle;   // rad
    std::optional<double> j5Angle;    // rad

    bool operator==(const SingularityThresholds&) const = default;
};

// The thresholds of each kinematic family, all three set.
extern const std::map<KinematicsType, SingularityThresholds> defaultSingularityThresholds;

// The family's defaults, each replaced by the robot's own value where it sets one.
SingularityThresholds withDefaultThresholds(KinematicsType type, const SingularityThresholds& own);

} // namespace tamsor
