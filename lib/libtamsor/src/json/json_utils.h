#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <iosfwd>
#include <string>

namespace tamsor {

// The one pretty printer of the program's JSON files: four spaces per level,
// "key" : value, empty containers as an empty line between their brackets and
// doubles with six significant digits. Independent of the locale.
// Callers pass no indentation; the recursion passes its own.
void printJson(std::ostream& os, const boost::json::value& value, std::string* indent = nullptr);

// What printJson writes for the value.
std::string toPrettyJson(const boost::json::value& value);

// Prints the object into the file at path. The text goes to a temporary file
// beside it that replaces the file only once written completely, so a failed
// write never leaves a truncated document. False when anything failed.
bool writeJsonFile(const boost::json::object& object, const std::string& path);

// b merged into a copy of a: members of b that a lacks are appended, objects on
// both sides are merged recursively, anything else of b replaces a's value.
boost::json::object jsonMerge(const boost::json::object& a, const boost::json::object& b);

// The members of a that b lacks; for objects on both sides the (non-empty)
// difference of the two. A member on both sides that is not an object on both
// sides is dropped, even when the values differ.
boost::json::object jsonDifference(const boost::json::object& a, const boost::json::object& b);

} // namespace tamsor
