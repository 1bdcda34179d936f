#pragma once

#include "cell/mesh_resources.h"
#include "persistence/template_expansion.h"
#include "persistence/zip_archive.h"

#include "model/cell_transaction.h"
#include "rm/io/mesh_import.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace editor::urdf {

// What a save of a cell or preset takes from the user's preferences. The
// application fills it in; the defaults are those of the preferences.
struct SaveOptions
{
    struct SigningKey
    {
        std::string keyFile;
        std::string passphrase;
    };
    // Asked once per save of a cell; nullopt, or no source at all, when no key
    // is configured (the cell is then saved unsigned, with a warning).
    using SigningKeySource = std::function<std::optional<SigningKey>()>;

    SigningKeySource signingKey{};
    // The mesh library export format in which mesh files are written.
    std::string meshFormat = defaultMeshFormatId;
    // Links that take part in collision checks and are joined through fixed
    // joints only are not tested against each other.
    bool disableBetweenFixed = true;
    // Mesh files are exported at once on the global thread pool; false
    // exports them one after the other on the saving thread.
    bool parallelMeshExport = true;
    // Bounds of unpacking a cell or preset archive.
    ExtractionLimits extraction{};
    // The comment of the archive as a whole (UTF-8) that a save of a cell or preset archive packs;
    // none by default. It is no part of the cell: opening the archive ignores it.
    std::string archiveComment{};
    // Where the script templates of presets are expanded.
    TemplateSandbox templates{};
    // How the mesh files of a cell or preset being opened are imported (the helper's bounds).
    rm::MeshImportOptions meshImport{};
    // How long a save or an open waits for the lock of another live save of
    // the same cell or archive before it fails.
    std::chrono::milliseconds lockTimeout = tamsor::defaultCellLockTimeout;
};

} // namespace editor::urdf
