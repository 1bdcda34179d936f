#pragma once

// Internal to mesh import: which copy of the zip functions serves which caller (zip_routing.cpp).

#include <string>
#include <vector>

namespace rm::detail {

// The zip functions that the system minizip and QuaZip both export, each of which this program
// defines itself and hands on to the copy of the library its caller belongs to.
const std::vector<std::string>& routedZipFunctions();

// The soname of the library that serves the mesh library's calls of the routed function, and
// that of the one that serves every other caller's (QuaZip's own calls among them): empty where
// that library is not loaded, or the function is not one of them.
struct ZipRoute
{
    std::string forMeshLibrary;
    std::string forOthers;
};
ZipRoute zipRoute(const std::string& function);

// The system minizip's own copy of the routed function `name`, whatever called: for code that reads
// an archive as the mesh library's readers will. Null where minizip is not loaded, or the function
// is not one of them.
void* minizipFunction(const char* name);

} // namespace rm::detail
