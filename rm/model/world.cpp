/*
 * Keeps the robot's links, joints, groups and calibrations in owning lists and holds two
 * numberings dense: a link's index is its place in the list, a joint's first variable index is the
 * sum of the variable counts before it. Adding hands back a raw pointer that survives list growth,
 * because only the owning pointers move. Link and joint changes also raise the structure version,
 * by which a State tells that it is out of date; group and calibration changes leave it alone.
 */
#include "rm/model/world.h"

#include "rm/model/inverse_kinematics.h"

#include <algorithm>
#include <utility>

namespace rm {

const std::string rootLinkName = "world";

namespace {

template <typename T, typename Name>
T* findByName(const std::vector<std::unique_ptr<T>>& list, const Name& name)
{
    for (const auto& item : list) {
        if (item->name == name)
            return item.get();
    }
    return nullptr;
}

} // namespace

World::World(std::string name) : name(std::move(name))
{
    auto root = std::make_unique<Link>(rootLinkName);
    // The root keeps index 0 for good: removeLink refuses it and renumbers only links behind the
    // removed one.
    root->setIndex(0);
    rootLink = root.get();
    links.push_back(std::move(root));
}

World::~World()
{
    // Members go in reverse declaration order (calibrations, groups, joints,
    // links); spelt out because joints must go before the links they unwire from.
    calibrations.clear();
    groups.clear();
    joints.clear();
    links.clear();
}

Link* World::addLink(std::unique_ptr<Link> link)
{
    link->setIndex(static_cast<std::int64_t>(links.size()));
    links.push_back(std::move(link));
    noteStructureChange();
    return links.back().get();
}

Joint* World::addJoint(std::unique_ptr<Joint> joint)
{
    // The count before the addition is the new joint's start: joints with 1, 3 and 1 variables
    // start at 0, 1 and 4, and the count ends at 5.
    joint->setFirstVariableIndex(static_cast<std::int64_t>(variableCount));
    variableCount += joint->variableCount();
    joints.push_back(std::move(joint));
    noteStructureChange();
    return joints.back().get();
}

JointGroup* World::addGroup(std::unique_ptr<JointGroup> group)
{
    groups.push_back(std::move(group));
    return groups.back().get();
}

Calibration* World::addCalibration(std::unique_ptr<Calibration> calibration)
{
    calibrations.push_back(std::move(calibration));
    return calibrations.back().get();
}

Link* World::linkByName(const std::string& name)
{
    return findByName(links, name);
}

const Link* World::linkByName(const std::string& name) const
{
    return findByName(links, name);
}

Joint* World::jointByName(const std::string& name)
{
    return findByName(joints, name);
}

const Joint* World::jointByName(const std::string& name) const
{
    return findByName(joints, name);
}

JointGroup* World::groupByName(const std::string& name)
{
    return findByName(groups, name);
}

const JointGroup* World::groupByName(const std::string& name) const
{
    return findByName(groups, name);
}

// The link's own index finds its slot, and the pointer comparison then rejects a link of another
// world. The link is dereferenced, so it must still exist.
std::unique_ptr<Link> World::removeLink(Link* link)
{
    // Every joint chain ends at the root; without it the tree has no top.
    if (!link || link == rootLink || link->index < 0 || static_cast<std::size_t>(link->index) >= links.size()
        || links[static_cast<std::size_t>(link->index)].get() != link)
        return nullptr;
    const auto position = static_cast<std::size_t>(link->index);
    std::unique_ptr<Link> removed = std::move(links[position]);
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < links.size(); ++i)
        links[i]->setIndex(static_cast<std::int64_t>(i));
    removed->setIndex(-1);
    noteStructureChange();
    return removed;
}

std::unique_ptr<Joint> World::removeJoint(Joint* joint)
{
    // Compares addresses only, so a null or foreign pointer ends in a null result without being
    // dereferenced.
    const auto it = std::find_if(joints.begin(), joints.end(), [joint](const auto& j) { return j.get() == joint; });
    if (it == joints.end())
        return nullptr;
    const auto n = static_cast<std::int64_t>(joint->variableCount());
    std::unique_ptr<Joint> removed = std::move(*it);
    const auto next = joints.erase(it);
    // With counts 1, 3 and 1, removing the middle joint moves the last one's start from 4 to 1 and
    // leaves 2 variables.
    for (auto later = next; later != joints.end(); ++later)
        (*later)->setFirstVariableIndex((*later)->firstVariableIndex - n);
    variableCount -= static_cast<std::size_t>(n);
    // A negative start marks the joint as having no place in a position vector.
    removed->setFirstVariableIndex(-1);
    noteStructureChange();
    return removed;
}

std::unique_ptr<JointGroup> World::removeGroup(JointGroup* group)
{
    const auto it = std::find_if(groups.begin(), groups.end(), [group](const auto& g) { return g.get() == group; });
    if (it == groups.end())
        return nullptr;
    std::unique_ptr<JointGroup> removed = std::move(*it);
    groups.erase(it);
    return removed;
}

} // namespace rm
