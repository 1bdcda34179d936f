/*
 * Adds to the robot model the links and joints that a tool implies but the cell does not describe:
 * a flipped TCP, offset frames, a grinding wheel and a welding wire. Each helper hands its new
 * parts to the world, which owns them, and stores plain pointers in the tool, robot or laser
 * entry. The helpers use the tool's TCP as it stands when they run, so a flip has to come before
 * anything is hung on the TCP or placed above it.
 */
#include "workcell/tool_links.h"

#include "log/log.h"
#include "workcell/workcell.h"

#include "rm/geometry/shapes.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <boost/uuid/uuid_io.hpp>

#include <numbers>

namespace tamsor {

namespace {

// The wire as the planner pads it: 94 of wire ending in a 3 long tip at the TCP.
constexpr double wireRadius = 0.1;
constexpr double wireLength = 94.0;
constexpr double wireTipLength = 3.0;
constexpr double wireTravel = 50.0;

Eigen::Isometry3d alongZ(double z)
{
    return Eigen::Isometry3d(Eigen::Translation3d(0.0, 0.0, z));
}

std::string generatedName(const WorkcellTool& tool, std::string_view suffix)
{
    return toolLinkName(tool.record->uuid, suffix);
}

// Ownership of the joint passes to the world, so whatever needs the concrete joint type, such as
// limits, is set before this call. The returned pointer does not own the joint.
rm::Joint* addChild(rm::World& world, rm::Link& parent, std::unique_ptr<rm::Joint> joint, rm::Link& child)
{
    rm::Joint* added = world.addJoint(std::move(joint));
    added->setParentLink(&parent);
    added->setChildLink(&child);
    return added;
}

} // namespace

std::string toolLinkName(const Uuid& tool, std::string_view suffix)
{
    return "_" + boost::uuids::to_string(tool) + std::string(suffix);
}

rm::Joint* insertFrameAbove(rm::World& world, rm::Link& link, const std::string& linkName, const std::string& jointName,
                            const std::string& frame, std::string& error)
{
    rm::Joint* above = link.parentJoint;
    // Checked before anything is added, so a failure leaves the world as it was.
    if (!above) {
        error = "Could not add the " + frame + " offset frame above link '" + link.name + "': it has no parent joint";
        return nullptr;
    }
    rm::Link* frameLink = world.addLink(std::make_unique<rm::Link>(linkName));
    // The chain "above, link" becomes "above, frameLink, new joint, link". The old joint keeps its
    // own origin, so with the new joint at identity the link stays where it was.
    above->setChildLink(frameLink);
    return addChild(world, *frameLink, std::make_unique<rm::FixedJoint>(jointName), link);
}

void removeLegacyWireCollisions(rm::World& world, const ToolProps& record)
{
    if (!record.wireLink)
        return;
    rm::Link* wire = world.linkByName(*record.wireLink);
    if (!wire)
        return;
    TAMSOR_LOG(warning) << "Removing all collision objects from wire link '" << wire->name
                        << "', this  is now created dynamically.";
    wire->collisions.clear();
    // The bodies were cleared directly on the link, so the world has to be told of the change
    // separately.
    world.noteStructureChange();
}

void addFlippedTcp(rm::World& world, WorkcellTool& tool)
{
    TAMSOR_LOG(warning) << "Adding flipped output link for tool '" << tool.record->name
                        << "' as it uses deprecated Z pointing in";
    rm::Link* flipped = world.addLink(std::make_unique<rm::Link>(generatedName(tool, toolLinkSuffix::flippedTcpLink)));
    auto joint = std::make_unique<rm::FixedJoint>(generatedName(tool, toolLinkSuffix::flippedTcpJoint));
    // Half a turn about X keeps X and reverses Y and Z: the new link's +Z is the old TCP's -Z.
    joint->origin = Eigen::Isometry3d(Eigen::AngleAxisd(std::numbers::pi, Eigen::Vector3d::UnitX()));
    addChild(world, *tool.tcp, std::move(joint), *flipped);
    // Has to precede the next assignment, which would otherwise lose the former TCP.
    tool.outputTcp = tool.tcp;
    tool.tcp = flipped;
}

rm::Link* tcpOffsetUpperLink(const WorkcellTool& tool, std::string& error)
{
    if (tool.outputTcp == tool.tcp)
        return tool.tcp;
    // This is the case of a flipped tool, whose output TCP is the parent of its TCP. A frame above
    // the upper link moves both together.
    if (tool.outputTcp->isAncestorOf(tool.tcp))
        return tool.outputTcp;
    // An output TCP below the TCP is fine, as it moves along with it. Unrelated links set the
    // error but still return the TCP, so a caller recognises this case by the message, not by a
    // null.
    if (!tool.tcp->isAncestorOf(tool.outputTcp))
        error = "The output TCP and TCP are not in the same kinematic chain";
    return tool.tcp;
}

bool addTcpOffsetFrame(rm::World& world, WorkcellTool& tool, rm::Link& upper, std::string& error)
{
    tool.tcpOffsetJoint = insertFrameAbove(world, upper, generatedName(tool, toolLinkSuffix::tcpOffsetLink),
                                           generatedName(tool, toolLinkSuffix::tcpOffsetJoint), "TCP", error);
    return tool.tcpOffsetJoint != nullptr;
}

void addToolWheel(rm::World& world, WorkcellRobot& robot, WorkcellTool& tool)
{
    tool.wheelLink = world.addLink(std::make_unique<rm::Link>(toolWheelLinkName));
    tool.wheelJoint =
        addChild(world, *tool.tcp, std::make_unique<rm::PrismaticJoint>(toolWheelJointName), *tool.wheelLink);
    robot.additionallyPaddedLinks.insert(tool.wheelLink);
    tool.additionalWirePaddedLink = tool.wheelLink;
}

void addWire(rm::World& world, WorkcellRobot& robot, WorkcellTool& tool)
{
    tool.wireLink = world.addLink(std::make_unique<rm::Link>(generatedName(tool, toolLinkSuffix::wireLink)));
    auto joint = std::make_unique<rm::PrismaticJoint>(generatedName(tool, toolLinkSuffix::wireJoint));
    joint->setLimits(Eigen::VectorXd::Constant(1, -wireTravel), Eigen::VectorXd::Constant(1, wireTravel));
    // The cylinder's centre lies at -3 - 94 / 2 = -50, so it covers Z from -97 to -3. The cone's
    // centre at -1.5 fills the remaining stretch from -3 to the TCP.
    tool.wireLink->collisions.emplace_back(std::make_unique<rm::Cylinder>(wireLength, wireRadius),
                                           alongZ(-wireTipLength - wireLength / 2.0));
    tool.wireLink->collisions.emplace_back(std::make_unique<rm::Cone>(wireTipLength, wireRadius),
                                           alongZ(-wireTipLength / 2.0));
    tool.wireJoint = addChild(world, *tool.tcp, std::move(joint), *tool.wireLink);
    robot.additionallyPaddedLinks.insert(tool.wireLink);
}

// The laser TCP must already be bound, as it is dereferenced here. A tool holds at most one laser
// sensor, so the tool's UUID is enough to keep the names distinct.
bool addLaserOffsetFrame(rm::World& world, const Uuid& tool, WorkcellLaserSensor& laser, std::string& error)
{
    laser.laserTcpOffsetJoint =
        insertFrameAbove(world, *laser.laserTcp, toolLinkName(tool, toolLinkSuffix::sensorTcpOffsetLink),
                         toolLinkName(tool, toolLinkSuffix::sensorTcpOffsetJoint), "laser TCP", error);
    return laser.laserTcpOffsetJoint != nullptr;
}

} // namespace tamsor
