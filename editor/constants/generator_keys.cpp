/*
 * Checks the option names of a make's generator object against a fixed list and pairs each unknown
 * name with the listed key nearest to it in spelling. The table is keyed by make, and
 * unknownGeneratorKeys tries an exact match first, falling back on editDistance only for a name
 * that has none.
 */
#include "constants/generator_keys.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace editor {

const std::map<std::string, QStringList> knownGeneratorKeys = {
    {"abb",
     {"extaxOrder", "positionerMechanicalUnit", "positionerLink", "useRobotOrigin", "touchSenseInput",
      "touchSenseOutput", "parallel23", "loadData"}},
    {"fanuc",
     {"robotExtaxOrder", "workpieceExtaxOrder", "tool", "userFrame", "workpieceTool", "workpieceUserFrame",
      "positionerGroup", "mpStartPRegister", "mpEndPRegister", "offsetPRegister", "returnPRegister", "nullPRegister",
      "startPRegister", "returnRegister"}},
    {"kuka", {"arcTechVersion", "base", "tool"}},
    {"yaskawa", {"jointPulses", "robotExtaxOrder", "workpieceExtaxOrder", "tool", "station"}},
    {"otc", {"model", "userProgram"}},
};

namespace {

// Levenshtein distance, letter case counted.
int editDistance(const QString& a, const QString& b)
{
    // Two rows of the distance table are enough: previous[j] is the distance from the first i - 1
    // letters of a to the first j of b, and starts as 0, 1, 2, ... for an empty a.
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace

std::vector<UnknownGeneratorKey> unknownGeneratorKeys(const std::string& make, const QStringList& names)
{
    std::vector<UnknownGeneratorKey> result;
    const auto list = knownGeneratorKeys.find(make);
    if (list == knownGeneratorKeys.end())
        return result;
    const QStringList& keys = list->second;
    for (const QString& name : names) {
        if (keys.contains(name))
            continue;
        QString best;
        int bestDistance = std::numeric_limits<int>::max();
        for (const QString& key : keys) {
            const int distance = editDistance(name, key);
            // For make "kuka" and the name "Tool", "base" is 4 edits away and "tool" then wins
            // with 1.
            if (distance < bestDistance) {
                best = key;
                bestDistance = distance;
            }
        }
        result.push_back({name, best});
    }
    return result;
}

} // namespace editor
