#pragma once

#include "ids/uuid.h"

#include <string>
#include <string_view>

namespace rm {
class Joint;
class Link;
class World;
} // namespace rm

namespace tamsor {

struct ToolProps;
struct WorkcellLaserSensor;
struct WorkcellRobot;
struct WorkcellTool;

// Suffixes of the links and joints the workcell adds for a tool.
namespace toolLinkSuffix {
inline constexpr std::string_view flippedTcpLink = "_flipped_tcp_link";
inline constexpr std::string_view flippedTcpJoint = "_flipped_tcp_joint";
inline constexpr std::string_view tcpOffsetLink = "_tcp_offset_link";
inline constexpr std::string_view tcpOffsetJoint = "_tcp_offset_joint";
inline constexpr std::string_view wireLink = "_wire_link";
inline constexpr std::string_view wireJoint = "_wire_joint";
inline constexpr std::string_view sensorTcpOffsetLink = "_sensor_tcp_offset_link";
inline constexpr std::string_view sensorTcpOffsetJoint = "_sensor_tcp_offset_joint";
} // namespace toolLinkSuffix

// Every tool of a grinding cell gets a wheel under these same names.
inline constexpr const char* toolWheelLinkName = "_tool_wheel_link";
inline constexpr const char* toolWheelJointName = "_tool_wheel_joint";

// "_", the tool's UUID as 36 lower-case characters, the suffix.
std::string toolLinkName(const Uuid& tool, std::string_view suffix);

// Puts a new link and a new fixed joint (identity origin) between `link` and its
// parent joint, so that an origin later set on the returned joint moves `link`
// and everything below it. A link without parent joint (the model's root) has
// nowhere to take the frame: null, with `error` saying which frame and link.
rm::Joint* insertFrameAbove(rm::World& world, rm::Link& link, const std::string& linkName, const std::string& jointName,
                            const std::string& frame, std::string& error);

// Older cells named a modelled wire link; the wire is generated now, so that
// link's collision bodies go. A name that matches no link is ignored.
void removeLegacyWireCollisions(rm::World& world, const ToolProps& record);

// For a tool with the deprecated Z-pointing-in TCP: a link turned by pi about X
// below the TCP becomes the TCP, the former TCP its output TCP.
void addFlippedTcp(rm::World& world, WorkcellTool& tool);

// The link the TCP offset frame goes above: the output TCP when it is above the
// TCP, else the TCP. When neither lies below the other, `error` says so (the
// build goes on with the TCP).
rm::Link* tcpOffsetUpperLink(const WorkcellTool& tool, std::string& error);

// The TCP offset frame above `upper`; false with `error` when it cannot go there.
bool addTcpOffsetFrame(rm::World& world, WorkcellTool& tool, rm::Link& upper, std::string& error);

// The grinding wheel: a prismatic joint with unbounded limits below the TCP.
void addToolWheel(rm::World& world, WorkcellRobot& robot, WorkcellTool& tool);

// The welding wire: a cylinder and a cone tip hanging along the TCP's -Z on a
// prismatic joint that slides it 50 either way.
void addWire(rm::World& world, WorkcellRobot& robot, WorkcellTool& tool);

// The laser TCP offset frame above the laser TCP; false with `error` when it
// cannot go there.
bool addLaserOffsetFrame(rm::World& world, const Uuid& tool, WorkcellLaserSensor& laser, std::string& error);

} // namespace tamsor
