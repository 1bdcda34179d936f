#pragma once

#include "rm/io/mesh_import.h"
#include "rm/io/resource_locator.h"

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rm {

class World;

// A URDF document that could not be read or does not describe a valid robot.
// `offset` is the byte position at which XML parsing failed, or -1 for every
// other error.
class UrdfLoadError : public std::runtime_error
{
public:
    explicit UrdfLoadError(const std::string& message, int offset = -1) : std::runtime_error(message), offset(offset) {}
    explicit UrdfLoadError(const char* message) : std::runtime_error(message) {}
    UrdfLoadError(const UrdfLoadError&) = default;

    int offset = -1;
};

// How `rpy` and a joint without <axis> are read. Cells are written in the cell
// convention and rely on it; descriptions from ROS packages use the ROS one.
enum class UrdfConventions
{
    // `rpy` is Rx(roll) * Ry(pitch) * Rz(yaw); the default joint axis is z.
    Cell,
    // `rpy` is Rz(yaw) * Ry(pitch) * Rx(roll); the default joint axis is x.
    Ros,
};

struct UrdfOptions
{
    // False skips <visual> elements entirely.
    bool loadVisuals = true;
    // A joint whose child link does not exist is kept without one.
    bool allowMissingChildLinks = false;
    // A body without usable geometry is kept without a shape.
    bool allowBodiesWithoutShape = false;
    // Applied to every length of the document (origins, sizes, radii, lengths,
    // plane distances, and the limits and velocity of prismatic joints); not to
    // angles, normals or mesh scales. A length that overflows when scaled is an
    // error.
    double lengthScale = 1.0;
    // Also scales loaded mesh files by lengthScale, except those whose importer
    // already converts them to millimetres (meshFileCarriesItsUnit).
    bool scaleMeshes = false;
    // Maps a mesh file name of the document to the path that is opened. An
    // empty function leaves names unchanged.
    ResourceLocator resourceLocator = ProxyResourceLocator{};
    UrdfConventions conventions = UrdfConventions::Cell;
    // How mesh files are imported (limits of the helper processes).
    MeshImportOptions meshImport;
    // Read as ROS tools read: an entry that names a joint the robot lacks (a
    // mimic of an unknown joint) is left out, and its message appended here
    // and sent as a warning, instead of failing the load. Null fails.
    std::vector<std::string>* skipped = nullptr;
};

using UrdfLoadOptions = UrdfOptions;

// Reads the URDF file at the UTF-8 path. Mesh names go through the options'
// locator first (so that "package://" names resolve); a result that is still
// relative is looked up next to the URDF file and, when nothing is there,
// taken as it stands. Throws UrdfLoadError.
std::unique_ptr<World> loadUrdf(const std::string& path, UrdfOptions options = {});

// Reads a URDF document from the stream; mesh names are resolved by the
// options' locator only. Throws UrdfLoadError.
std::unique_ptr<World> loadUrdf(std::istream& stream, UrdfOptions options = {});

} // namespace rm
