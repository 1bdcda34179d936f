#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace editor {

// The word that closes a proposed name of an element kind ("link", "joint",
// ...); empty for kinds that get none.
QString elementTypeWord(std::int32_t type);

// A prefix that many of the names share, for proposing one prefix for all of
// them: at least minLength bytes long and shared by at least max(2, count)
// names (count itself when it is 3 or more); among candidates the most shared
// wins, ties going to the one of the smaller names. One trailing "_" is
// dropped. Empty when no prefix qualifies. Names compare byte-wise.
std::string commonNamePrefix(std::vector<std::string> names, std::size_t minLength, std::size_t count);

} // namespace editor
