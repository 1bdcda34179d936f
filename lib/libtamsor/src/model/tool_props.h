#pragma once

#include "domain/fixed_ids.h"
#include "ids/uuid.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tamsor {

// A joint group and one of its group states (a tool's reference state, a
// station's active state).
struct GroupStateProps
{
    std::string group;
    std::string state;

    bool operator==(const GroupStateProps&) const = default;
};

// The group states of a joint group applied while sensing is on and off.
struct SenseStateProps
{
    std::string robot;
    std::string onState;
    std::string offState;

    bool operator==(const SenseStateProps&) const = default;
};

struct LaserSensorProps
{
    std::string tcpLink;
    std::string occlusionLink;
    double sensingRange = 0.0;       // mm
    double laserDistance = 0.0;      // mm
    double laserCameraXOffset = 0.0; // mm
    bool laser2d = false;
    double laser2dFov = 8.0; // degrees
    std::optional<SenseStateProps> senseState;

    bool operator==(const LaserSensorProps&) const = default;
};

// Geometry of touch sensing with the nozzle, in millimetres.
struct NozzleTouchProps
{
    double nozzleTipRadius = 0.0;
    double nozzleTipTcpDistance = 0.0;
    double touchCtwd = 0.0;

    bool operator==(const NozzleTouchProps&) const = default;
};

// Planning paddings of a tool; an unset value leaves the planner's own.
struct PlanningParameters
{
    std::optional<double> toolpathRobotPadding{};
    std::optional<double> toolpathTorchPadding{};
    std::optional<double> toolpathNozzlePadding{};
    std::optional<double> toolpathWirePadding{};
    std::optional<double> touchSenseRobotPadding{};
    std::optional<double> touchSenseTorchPadding{};
    std::optional<double> touchSenseNozzlePadding{};
    std::optional<double> touchSenseWirePadding{};
    std::optional<double> laser2dSenseRobotPadding{};
    std::optional<double> laser2dSenseTorchPadding{};
    std::optional<double> laser2dSenseNozzlePadding{};
    std::optional<double> laser2dSenseWirePadding{};
    std::optional<double> senseSmallError{};
    std::optional<double> motionMinimumPadding{};
    std::optional<double> motionMaximumPadding{};

    bool operator==(const PlanningParameters&) const = default;
};

struct ToolProps
{
    Uuid uuid = defaultToolPropsUuid;
    std::string name;
    bool isDefault = false;
    std::optional<std::string> group;
    std::string tcpLink;
    std::optional<std::string> outputTcpLink;
    bool zPointingIn = false; // deprecated, kept for older cells
    std::optional<std::string> nozzleLink;
    bool createWireLink = true;
    std::optional<std::string> wireLink; // format-1 files only
    std::vector<double> discreteRz;
    std::vector<std::string> additionallyPaddedLinks;
    bool touchSenseAvailable = true;
    bool opticalTrackingAvailable = false;
    std::optional<GroupStateProps> referenceState;
    PlanningParameters planningParameters;
    std::optional<LaserSensorProps> laserSensor;
    std::optional<NozzleTouchProps> nozzleTouchSense;
    std::optional<boost::json::object> generator;

    bool operator==(const ToolProps&) const = default;
};

} // namespace tamsor
