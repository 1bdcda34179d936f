/*
 * Helps to propose element names: one function gives the closing word for an element kind, the
 * other finds the prefix that most names share. The search sorts the names so that those with a
 * common start stand together, then walks the list run by run.
 */
#include "dialogs/element_naming.h"

#include "cell/element.h"

#include <algorithm>
#include <utility>

namespace editor {

QString elementTypeWord(std::int32_t type)
{
    switch (type) {
    case urdf::ElementType::Joint:
        return QStringLiteral("joint");
    case urdf::ElementType::Link:
        return QStringLiteral("link");
    case urdf::ElementType::Group:
        return QStringLiteral("group");
    case urdf::ElementType::GroupState:
        return QStringLiteral("state");
    case urdf::ElementType::PresetGroup:
        return QStringLiteral("preset");
    case urdf::ElementType::Measurement:
        return QStringLiteral("measurement");
    case urdf::ElementType::Calibration:
        return QStringLiteral("calibration");
    default:
        return {};
    }
}

// With minLength 3 and count 2, the names arm_a, arm_b, arm_c and leg_1 give "arm" and then "arm_"
// for three names, while "arm_a" fits only one. The candidate is "arm_" with 3, leg_1 adds none,
// and the result is "arm".
std::string commonNamePrefix(std::vector<std::string> names, std::size_t minLength, std::size_t count)
{
    const std::size_t minimumCount = count < 3 ? 2 : count;
    std::sort(names.begin(), names.end());

    std::vector<std::pair<std::string, std::size_t>> candidates;
    std::size_t p = 0;
    while (p < names.size()) {
        std::string best;
        std::size_t bestCount = 1;
        for (std::size_t c = minLength; c <= names[p].size(); ++c) {
            std::string prefix = names[p].substr(0, c);
            // Every name between names[p] and prefix + "z" starts with prefix.
            const auto end =
                std::upper_bound(names.begin() + static_cast<std::ptrdiff_t>(p), names.end(), prefix + 'z');
            const auto n = static_cast<std::size_t>(end - names.begin()) - p;
            if (n < minimumCount)
                break;
            // Holds the longest prefix that has passed so far.
            best = std::move(prefix);
            bestCount = n;
        }
        if (bestCount > 1) {
            candidates.emplace_back(std::move(best), bestCount);
            // Skips the whole run, so no name counts for two candidates.
            p += bestCount;
        } else {
            ++p;
        }
    }
    if (candidates.empty())
        return {};
    // Stability keeps equally shared candidates in name order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string result = candidates.front().first;
    if (!result.empty() && result.back() == '_')
        result.pop_back();
    return result;
}

} // namespace editor
