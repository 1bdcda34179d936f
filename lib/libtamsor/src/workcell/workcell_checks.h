#pragma once

#include "workcell/workcell.h"

#include "rm/planning/planning_context.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>

namespace tamsor {

// Name under which the build registers nearRobotLimit on the planning context.
inline constexpr const char* nearRobotLimitName = "Near robot limit (\u00b15\u00b0)";

namespace detail {
template <typename Entry>
const auto& recordOf(const Entry& entry)
{
    if constexpr (std::is_pointer_v<Entry>)
        return *entry->record;
    else
        return *entry.record;
}
} // namespace detail

// True when no two entries (or pointers to entries) have records with the same
// UUID. On the first duplicate, the lowest-indexed entry and the first later
// one sharing its UUID are named in `error`, which is otherwise left alone.
// Names are never compared.
template <typename Entries>
bool checkUniqueUuids(std::string& error, std::string listWord, const Entries& entries)
{
    for (auto i = std::begin(entries); i != std::end(entries); ++i) {
        for (auto j = std::next(i); j != std::end(entries); ++j) {
            const auto& a = detail::recordOf(*i);
            const auto& b = detail::recordOf(*j);
            if (a.uuid == b.uuid) {
                error = "Two different " + listWord + " have the same UUID ('" + a.name + "' and '" + b.name + "')";
                return false;
            }
        }
    }
    return true;
}

// Robots, the tools of all robots together, stations, tasks and vision
// sensors, in this order; only the first list with a duplicate is reported.
bool checkWorkcellUuids(std::string& error, Workcell& workcell);

// Rejects a state in which an active joint of any robot's manipulator group
// stands closer than 5 degrees to a limit. Reads the workcell's robots on every
// call, so the workcell must outlive the planning context it is added to.
rm::StateValidator nearRobotLimit(const Workcell* workcell);

} // namespace tamsor
