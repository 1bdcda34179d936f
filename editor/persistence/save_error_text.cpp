/*
 * Rewrites the text of save errors so that they name the folder the user knows instead of the
 * staging folder.
 */
#include "persistence/save_error_text.h"

#include "cell/project_errors.h"
#include "persistence/resource_writer.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"
#include "platform/utf8_path.h"

#include <stdexcept>
#include <utility>

namespace editor::urdf {

namespace fs = std::filesystem;

std::string withPathShown(std::string text, const std::string& staged, const std::string& shown)
{
    // An empty path would be found at every position.
    if (staged.empty())
        return text;
    // The search goes on behind the inserted text, so a shown path that contains the staged one is
    // not replaced again.
    for (std::size_t at = text.find(staged); at != std::string::npos; at = text.find(staged, at + shown.size()))
        text.replace(at, staged.size(), shown);
    return text;
}

std::string withStagingShown(std::string text, const fs::path& staging)
{
    return withPathShown(std::move(text), tamsor::utf8Path(staging), tamsor::utf8Path(staging.parent_path()));
}

// Call it from a catch handler only: with no exception in flight the bare throw ends the program.
// Exceptions outside std::runtime_error, such as std::bad_alloc, pass through unchanged.
void rethrowShown(const std::function<std::string(const std::string&)>& shown)
{
    try {
        throw;
    } catch (const ProjectSaveCancelled&) {
        throw;
    } catch (const UrdfWriteError& e) {
        throw UrdfWriteError(shown(e.what()));
    } catch (const SrdfWriteError& e) {
        throw SrdfWriteError(shown(e.what()));
    } catch (const ResourceWriteError& e) {
        throw ResourceWriteError(shown(e.what()));
    } catch (const ProjectSaveError& e) {
        throw ProjectSaveError(shown(e.what()));
    } catch (const fs::filesystem_error& e) {
        // The second path is where a copy or a move went.
        const fs::path& written = e.path2().empty() ? e.path1() : e.path2();
        // This handler stands before the one for std::runtime_error, a base of filesystem_error,
        // which would otherwise take it.
        throw ProjectSaveError(shown("Could not write " + tamsor::utf8Path(written) + ": " + e.code().message()));
    } catch (const std::runtime_error& e) {
        throw ProjectSaveError(shown(e.what()));
    }
}

} // namespace editor::urdf
