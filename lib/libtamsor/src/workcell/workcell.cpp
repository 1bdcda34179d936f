/*
 * Answers queries on a built workcell by walking its robots and their tools. Lookups by UUID and
 * for the active entry go through the shared templates of the header, so robots, tools and
 * stations follow the same rules on duplicates and defaults. The pointers handed out refer to
 * entries inside the workcell's own deques and are valid only as long as it lives.
 */
#include "workcell/workcell.h"

#include "model/cell_loader.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/planning/planning_context.h"
#include "rm/model/world.h"

namespace tamsor {

// Position carries the meaning: index 4, for example, is touchSenseRobotPadding. A new member
// needs its place here and a larger array size.
std::array<double, 15> WorkcellPlanningParameters::values() const
{
    return {toolpathRobotPadding,     toolpathTorchPadding,     toolpathNozzlePadding,     toolpathWirePadding,
            touchSenseRobotPadding,   touchSenseTorchPadding,   touchSenseNozzlePadding,   touchSenseWirePadding,
            laser2dSenseRobotPadding, laser2dSenseTorchPadding, laser2dSenseNozzlePadding, laser2dSenseWirePadding,
            senseSmallError,          motionMinimumPadding,     motionMaximumPadding};
}

WorkcellTool* WorkcellRobot::toolByUuid(const Uuid& uuid)
{
    return entryByUuid(tools, uuid);
}

const WorkcellTool* WorkcellRobot::toolByUuid(const Uuid& uuid) const
{
    return entryByUuid(tools, uuid);
}

const WorkcellTool* WorkcellRobot::activeTool() const
{
    return activeEntry(tools);
}

WorkcellTool* WorkcellRobot::activeTool()
{
    return activeEntry(tools);
}

Workcell::Workcell(CellLoader* loader) : loader(loader) {}

// Leaves the loader null, so such a workcell has an empty cellName.
Workcell::Workcell(std::unique_ptr<rm::World> world, std::unique_ptr<rm::PlanningContext> context)
    : world(std::move(world)), context(std::move(context))
{}

// Defined here because the header only forward-declares the world and the planning context, and a
// unique_ptr needs the complete type to delete its object.
Workcell::~Workcell() = default;

WorkcellTool* Workcell::toolByUuid(const Uuid& uuid)
{
    for (WorkcellRobot& robot : robots) {
        if (WorkcellTool* tool = robot.toolByUuid(uuid))
            return tool;
    }
    return nullptr;
}

const WorkcellTool* Workcell::toolByUuid(const Uuid& uuid) const
{
    // The cast is harmless because the other overload only searches, and the return type makes the
    // result const again.
    return const_cast<Workcell*>(this)->toolByUuid(uuid);
}

std::vector<WorkcellRobot*> Workcell::robotEntries()
{
    std::vector<WorkcellRobot*> result;
    result.reserve(robots.size());
    for (WorkcellRobot& robot : robots)
        result.push_back(&robot);
    return result;
}

std::vector<WorkcellTool*> Workcell::toolEntries()
{
    std::vector<WorkcellTool*> result;
    for (WorkcellRobot& robot : robots) {
        for (WorkcellTool& tool : robot.tools)
            result.push_back(&tool);
    }
    return result;
}

std::string Workcell::robotName(const rm::JointGroup* group) const
{
    if (!group)
        return {};
    const auto found = robotAliases.find(group);
    return found != robotAliases.end() ? found->second : group->name;
}

// The joint is dereferenced only when it has no alias.
std::string Workcell::jointName(const rm::Joint* joint) const
{
    const auto found = jointAliases.find(joint);
    return found != jointAliases.end() ? found->second : joint->name;
}

const std::string& Workcell::cellName() const
{
    // The function returns a reference, so the empty name has to outlive the call.
    static const std::string none;
    return loader ? loader->name() : none;
}

RobotMake Workcell::make() const
{
    // The first robot speaks for the whole cell; the makes of further robots are not looked at.
    return robots.empty() || !robots.front().record ? RobotMake::Unknown : robots.front().record->make;
}

// Takes a pointer to one of WorkcellTool's const query methods and stops at the first tool that
// answers true. A cell without tools gives false.
template <typename Query>
bool Workcell::anyTool(Query query) const
{
    for (const WorkcellRobot& robot : robots) {
        for (const WorkcellTool& tool : robot.tools) {
            if ((tool.*query)())
                return true;
        }
    }
    return false;
}

bool Workcell::hasLaser1d() const
{
    return anyTool(&WorkcellTool::hasLaser1d);
}

bool Workcell::hasLaser2d() const
{
    return anyTool(&WorkcellTool::hasLaser2d);
}

bool Workcell::hasOpticalTracking() const
{
    return anyTool(&WorkcellTool::hasOpticalTracking);
}

bool Workcell::hasNozzleTouchSense() const
{
    return anyTool(&WorkcellTool::hasNozzleTouchSense);
}

// Follows a flag in the tool's record, whereas hasNozzleTouchSense asks whether nozzle touch
// settings are bound, so either can be true without the other.
bool Workcell::hasTouchSense() const
{
    return anyTool(&WorkcellTool::hasTouchSense);
}

} // namespace tamsor
