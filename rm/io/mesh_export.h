#pragma once

#include "rm/geometry/mesh.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rm {

// One exporter of the mesh library.
struct ExportFormat
{
    std::string id;            // for example "glb2"
    std::string description;   // human-readable
    std::string fileExtension; // without dot
};

// Material property key of the mesh library: key text, texture type, texture index.
struct MaterialKey
{
    const char* key;
    unsigned int type;
    unsigned int index;
};

// Channel 0 (diffuse) -> "$clr.diffuse", channel 1 (ambient) -> "$clr.ambient".
MaterialKey materialColorKey(int channel);
// "$tex.file" with the diffuse texture type for channel 0 and the lightmap type for channel 1.
MaterialKey materialTextureKey(int channel);

// Every exporter of the mesh library, in its order.
std::vector<ExportFormat> exportFormats();
// The exporters the program offers, in the library's order: those whose files loadMesh reads back
// as the mesh that saveMesh wrote. The library's others write files that it cannot read back
// (STEP, glTF 1, binary FBX) or that no reader of it takes (pbrt, its XML and JSON dumps).
std::vector<ExportFormat> offeredExportFormats();
// The first exporter with exactly this id.
std::optional<ExportFormat> exportFormatForId(std::string_view id);
// The first exporter with exactly this extension (without dot).
std::optional<ExportFormat> exportFormatForExtension(std::string_view extension);

// Writes the mesh with the given format, or with the first offered one that has the file name's
// extension; a format that is not offered is refused. Geometry is written at the size it had
// before any Mesh::scale (COLLADA and FBX back in metres), divided by scaleDivisor for the other
// formats. Texture files are copied beside the output when they are image files inside the folder
// tree of the mesh they came from; in-memory encoded images are embedded. Returns true when a file
// holding the mesh is at filename; else false with the reason in error (naming the file once the
// name and format were accepted); throws std::runtime_error for in-memory RGBA images and
// std::filesystem::filesystem_error when a texture cannot be copied. With beside, it receives the
// other files that the written one needs (the textures it refers to, copied or found there, and
// the files the exporter wrote next to it, such as a material library), each once, by their paths
// relative to the folder of filename with '/' between folders.
bool saveMesh(const Mesh& mesh, const std::string& filename, std::string& error,
              const std::optional<ExportFormat>& format = std::nullopt, double scaleDivisor = 1.0,
              std::vector<std::string>* beside = nullptr);

} // namespace rm
