#pragma once

// The mesh files of a world: the names the world gives them, the files a saved
// cell needs for them, temporary names for meshes not yet in a world, and the
// merging of several mesh bodies into one.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rm {
class Body;
class Mesh;
} // namespace rm

namespace editor::urdf {

class Body;
class Element;
class World;

using MeshPathList = std::vector<std::pair<rm::Mesh*, std::string>>;
// Ordered byte-wise by relative path.
using ResourcePathMap = std::map<std::string, rm::Mesh*>;

// Mesh files are named after the export format of their world, this one
// unless the application sets the user's.
inline const std::string defaultMeshFormatId = "glb2";

// The file extension (without dot) of the exporter with that id; the default
// format's when no exporter has it.
std::string meshFileExtension(const std::string& formatId);

// "visual" or "collision".
std::string bodyKindName(std::int32_t kind);
// A name made safe as one path component: separators, NUL, control characters
// and ':' become '_', and "", "." and ".." become "_". Other names stay as they are.
std::string sanitiseFileNameComponent(const std::string& name);

// Every mesh of the world's mesh bodies gets "meshes/<kind>/<link>_<n>.<ext>",
// the extension of the world's mesh format or of the one given.
void assignMeshFilenames(World& world);
void assignMeshFilenames(World& world, const std::string& formatId);
MeshPathList meshBodyPaths(const Element* element, const std::string& extension);
// Numbers paths from 1 per distinct path, in list order among equal paths.
void numberMeshFilenames(const MeshPathList& list);
// Every file the saved meshes below the element need (mesh, material library,
// textures that stay inside the cell), each to the mesh that needs it.
ResourcePathMap meshResourcePaths(const Element* element);

std::vector<rm::Mesh*> meshesOf(const Element* element);
std::vector<std::string> meshFilenames(const Element* element);
// The file names without their running number.
MeshPathList baseMeshPaths(const Element* element);
void fillEmptyStem(std::string& path);

// Characters of 0-9 and a-z; safe to call from any thread.
std::string randomId(std::size_t length);
// "_" and four random characters before the extension; throws
// std::out_of_range for a name without '.'.
std::string withRandomSuffix(const std::string& name);

// One new detached body whose mesh holds every mesh body of the list, baked
// into its link's frame, of the kind of the first of them; null when the list
// has no mesh body. merged receives the bodies that went into it, each once.
std::unique_ptr<Body> mergeMeshBodies(std::vector<Body*> bodies, std::vector<Body*>& merged);
bool appendBodyMesh(const rm::Body& source, rm::Body& target);

} // namespace editor::urdf
