/*
 * Keeps joint values with their joints when the robot model's structure changes and the variables
 * are renumbered. StateCarrier::note records a layout, one slot per joint that has variables;
 * carry compares it with the layout that present reads from the world now, fills a new position
 * vector joint by joint and notes the result for the next call. Values of Joint elements that left
 * or were retyped are returned as JointValues, which a later carry can take as a source. Without
 * an earlier note that fits the state, carry only updates and notes it.
 */
#include "cell/state_carrier.h"

#include "cell/joint.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <unordered_map>

namespace editor::urdf {

void JointValues::add(const Element* joint, const tamsor::Uuid& uuid, std::int32_t type, const Eigen::VectorXd& values)
{
    entries_.try_emplace({joint, type}, Entry{uuid, values});
}

void JointValues::add(const JointValues& other)
{
    for (const auto& [key, entry] : other.entries_)
        entries_.try_emplace(key, entry);
}

const Eigen::VectorXd* JointValues::find(const Joint& joint) const
{
    const auto it = entries_.find({&joint, joint.jointType()});
    // The key holds a bare address, which a new joint can occupy once the old one is destroyed, so
    // the UUID must match too. The size check keeps carry's segment assignment valid: three stored
    // values never go into a joint with two variables.
    if (it == entries_.end() || it->second.uuid != joint.uuid()
        || it->second.values.size() != static_cast<Eigen::Index>(joint.modelJoint()->variableCount()))
        return nullptr;
    return &it->second.values;
}

std::vector<StateCarrier::Present> StateCarrier::present(const World& world)
{
    std::unordered_map<const rm::Joint*, const Joint*> elements;
    for (const Joint* joint : descendantsOfType<Joint>(&world))
        elements.emplace(joint->modelJoint(), joint);
    std::vector<Present> result;
    for (const auto& modelJoint : world.robot().joints) {
        const auto count = static_cast<Eigen::Index>(modelJoint->variableCount());
        if (count == 0)
            continue;
        Present entry;
        entry.modelJoint = modelJoint.get();
        entry.slot.first = modelJoint->firstVariableIndex;
        entry.slot.count = count;
        if (const auto it = elements.find(modelJoint.get()); it != elements.end()) {
            entry.joint = it->second;
            entry.slot.holder = it->second;
            entry.slot.element = true;
            entry.slot.uuid = it->second->uuid();
            entry.slot.type = it->second->jointType();
        } else {
            entry.slot.holder = modelJoint.get();
            entry.slot.type = static_cast<std::int32_t>(modelJoint->kind());
        }
        result.push_back(entry);
    }
    return result;
}

void StateCarrier::note(const World& world, const rm::State& state)
{
    robot_ = &world.robot();
    version_ = state.structureVersion;
    size_ = state.positions.size();
    slots_.clear();
    for (const Present& entry : present(world))
        slots_.push_back(entry.slot);
}

JointValues StateCarrier::carry(const World& world, rm::State& state, const std::vector<const JointValues*>& returning)
{
    JointValues gone;
    const rm::World& robot = world.robot();
    const bool noted = robot_ == &robot && state.robot == &robot && state.structureVersion == version_
                       && state.positions.size() == size_;
    // Either the slots do not describe these positions, or the structure is unchanged and nothing
    // has moved; in both cases there is nothing to carry.
    if (!noted || robot.structureVersion() == version_) {
        state.update();
        note(world, state);
        return gone;
    }

    using Key = std::pair<const void*, bool>;
    const std::vector<Present> now = present(world);
    // Both maps point into slots_ and now, so neither may change until the loops below are done;
    // note refills slots_ and therefore comes last.
    std::map<Key, const Slot*> before;
    for (const Slot& slot : slots_)
        before.emplace(Key{slot.holder, slot.element}, &slot);
    std::map<Key, const Slot*> after;
    for (const Present& entry : now)
        after.emplace(Key{entry.slot.holder, entry.slot.element}, &entry.slot);
    const auto same = [](const Slot& a, const Slot& b) { return a.type == b.type && a.count == b.count; };

    // Old values are read at their old offsets, so this has to run before state.positions is
    // replaced. Joints without an element are not reported.
    for (const Slot& slot : slots_) {
        const auto it = after.find(Key{slot.holder, slot.element});
        if (slot.element && (it == after.end() || !same(slot, *it->second)))
            gone.add(static_cast<const Element*>(slot.holder), slot.uuid, slot.type,
                     state.positions.segment(slot.first, slot.count));
    }

    Eigen::VectorXd positions = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(robot.variableCount));
    for (const Present& entry : now) {
        const Slot& slot = entry.slot;
        if (slot.first < 0 || slot.first + slot.count > positions.size())
            continue;
        auto values = positions.segment(slot.first, slot.count);
        if (const auto it = before.find(Key{slot.holder, slot.element});
            it != before.end() && same(slot, *it->second)) {
            // Reads at the old offset and writes at the new one: a one-variable joint that moved
            // from index 4 to index 3 takes old value 4 into place 3.
            values = state.positions.segment(it->second->first, slot.count);
            continue;
        }
        const Eigen::VectorXd* back = nullptr;
        for (const JointValues* source : returning) {
            if (entry.joint && source && (back = source->find(*entry.joint)))
                break;
        }
        if (back) {
            values = *back;
            continue;
        }
        // 0 where the limits allow it, else the limit nearest to it; NaN limits never apply.
        const rm::Joint& joint = *entry.modelJoint;
        // Limits of 0.5 to 2 give 0.5, limits of -3 to -1 give -1, and -1 to 1 gives 0. A missing
        // limit counts as 0.
        for (Eigen::Index i = 0; i < slot.count; ++i) {
            const double lower = i < joint.lowerLimits.size() ? joint.lowerLimits[i] : 0.0;
            const double upper = i < joint.upperLimits.size() ? joint.upperLimits[i] : 0.0;
            values[i] = lower > 0.0 ? lower : (upper < 0.0 ? upper : 0.0);
        }
    }
    state.positions = std::move(positions);
    state.update();
    note(world, state);
    return gone;
}

} // namespace editor::urdf
