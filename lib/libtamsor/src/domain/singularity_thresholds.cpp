/*
 * Holds the built-in singularity limits of each kinematic family and lays a robot's own values
 * over them one by one, so the result has all three set.
 */
#include "domain/singularity_thresholds.h"

namespace tamsor {

namespace {

constexpr double degrees(double value)
{
    // 20 degrees give about 0.349 rad, 5 degrees about 0.087 rad.
    return value * 3.141592653589793 / 180.0;
}

SingularityThresholds thresholds(double j1Distance, double j23Angle, double j5Angle)
{
    return {j1Distance, j23Angle, j5Angle};
}

} // namespace

const std::map<KinematicsType, SingularityThresholds> defaultSingularityThresholds = {
    {KinematicsType::SixDofSphericalWrist, thresholds(100, degrees(20), degrees(5))},
    {KinematicsType::SevenDofUpperArm, thresholds(0, 0, 0)},
    {KinematicsType::UniversalRobot, thresholds(200, degrees(20), degrees(5))},
    {KinematicsType::OffsetWrist, thresholds(50, degrees(20), degrees(5))},
    {KinematicsType::FiveDofLinear, thresholds(0, 0, 0)},
};

SingularityThresholds withDefaultThresholds(KinematicsType type, const SingularityThresholds& own)
{
    const auto found = defaultSingularityThresholds.find(type);
    // A type that the table lacks starts from three zeros, not from unset values.
    SingularityThresholds result = found != defaultSingularityThresholds.end() ? found->second : thresholds(0, 0, 0);
    // Tests presence, not value: an own distance of 0 replaces a default of 100.
    if (own.j1Distance)
        result.j1Distance = own.j1Distance;
    if (own.j23Angle)
        result.j23Angle = own.j23Angle;
    if (own.j5Angle)
        result.j5Angle = own.j5Angle;
    return result;
}

} // namespace tamsor
