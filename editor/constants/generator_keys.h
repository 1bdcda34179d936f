#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace editor {

// Known member names of a robot's "generator" options object in "model.json",
// by make identifier ("abb", "fanuc", ...). The options are for Tamsor; the
// editor only checks their names. Makes without a list are not checked.
extern const std::map<std::string, QStringList> knownGeneratorKeys;

// One option name that is not in the make's list, with the known key closest
// to it (fewest single-character edits; the earlier key on a tie).
struct UnknownGeneratorKey
{
    QString name;
    QString suggestion;

    bool operator==(const UnknownGeneratorKey&) const = default;
};

// Checks option names against the list of the make; names must match a key
// exactly, letter case included. Empty when the make has no list.
std::vector<UnknownGeneratorKey> unknownGeneratorKeys(const std::string& make, const QStringList& names);

} // namespace editor
