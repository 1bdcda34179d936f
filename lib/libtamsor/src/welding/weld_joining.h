#pragma once

// Joining weld paths whose ends meet, and the canonical order of a weld and
// its passes in a list of operations.

#include "weldpath/weld_target.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tamsor {

class Weld;
class WeldOperation;

// A joined path and the indices of the input lists that went into it, in
// joining order.
struct JoinedTargets
{
    WeldTargets targets;
    std::vector<int> sources;
};

// Percent done, rising from 0 to 100.
using JoinProgress = std::function<void(int)>;

// Joins, one pair at a time, the two paths whose ends are closest (below
// `maxGap`) and whose travel directions there differ by at most `maxAngle`;
// with `allowReverse` either path may be run backwards. A wide gap gets a
// bridging target that blends the two wire directions. Lists of fewer than two
// targets have no direction: they join nothing and come back as they are. The
// progress callback may be empty.
std::vector<JoinedTargets> joinTargetLists(const std::vector<WeldTargets>& lists, double maxGap, double maxAngle,
                                           bool allowReverse, const JoinProgress& progress);
std::vector<WeldTargets> joinTargetsOnly(const std::vector<WeldTargets>& lists, double maxGap, double maxAngle,
                                         bool allowReverse, const JoinProgress& progress);

// One new weld per joined path, made from the first weld that went into it.
// `sourceSets` (may be null) receives the welds of each, in their list order.
std::vector<std::unique_ptr<Weld>> joinWelds(const std::vector<WeldOperation*>& operations, double maxGap,
                                             double maxAngle, bool allowReverse,
                                             std::vector<std::vector<WeldOperation*>>* sourceSets);

// Each weld before its passes, in the order of its pass list, on the places
// the weld and its passes held. An operation listed twice is kept once.
std::vector<WeldOperation*> orderWeldsAndPasses(std::vector<WeldOperation*> operations);

} // namespace tamsor
