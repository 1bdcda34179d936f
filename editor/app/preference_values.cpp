/*
 * Translates the preferences store into the plain option structures that saving, importing and
 * mesh editing take. The values are read once, at the call, so a later change of a preference
 * needs a new structure; the signing key is the exception, being fetched through a callback. The
 * import limits are built in one place and reused by the save options and the mesh editor
 * settings, so all of them follow the same bounds.
 */
#include "app/preference_values.h"

#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "preferences/preferences.h"

#include <algorithm>
#include <chrono>

namespace editor {

urdf::SaveOptions saveOptions(const Preferences& preferences)
{
    urdf::SaveOptions options;
    // The callback holds a reference to the preferences, not a copy. With no key file set it
    // returns nothing before the passphrase is read.
    options.signingKey = [&preferences]() -> std::optional<urdf::SaveOptions::SigningKey> {
        const QString keyFile = preferences.privateKeyFile();
        if (keyFile.isEmpty())
            return std::nullopt;
        return urdf::SaveOptions::SigningKey{keyFile.toStdString(), preferences.privateKeyPassphrase().toStdString()};
    };
    options.meshFormat = preferences.meshFormatAssimpId().toStdString();
    options.disableBetweenFixed = preferences.disableBetweenFixed();
    options.extraction.maxTotalSize = preferences.maxExtractedSize();
    options.templates.memoryLimit = static_cast<std::size_t>(preferences.templateMemoryLimit());
    // Taken from the shared helper so the deadline's lower bound holds here too: a preference of 0
    // or -5 becomes one second.
    const rm::HelperLimits limits = importLimits(preferences);
    options.meshImport.memoryLimit = limits.memoryLimit;
    options.meshImport.deadline = limits.deadline;
    options.lockTimeout = std::chrono::seconds(preferences.saveLockTimeout());
    return options;
}

rm::HelperLimits importLimits(const Preferences& preferences)
{
    rm::HelperLimits limits;
    limits.memoryLimit = static_cast<std::size_t>(preferences.importMemoryLimit());
    // A deadline of none would let a hanging reader hold its import for ever.
    limits.deadline = std::chrono::seconds(std::max(1, preferences.importDeadline()));
    return limits;
}

MeshEditorSettings meshEditorSettings(const Preferences& preferences)
{
    // The values are matched by position, so their order must follow that of MeshEditorSettings.
    return {preferences.meshEditorPath(),       preferences.meshEditorCommand(),
            preferences.meshEditorPreLaunch(),  preferences.meshEditorPostSave(),
            preferences.meshEditorWatchFiles(), std::chrono::seconds(preferences.meshEditorCommandTimeout()),
            importLimits(preferences)};
}

std::unique_ptr<urdf::Project> newProject(const std::string& name, const Preferences& preferences)
{
    return std::make_unique<urdf::Project>(name, preferences.author().toStdString());
}

void applyPreferences(Document& document, const Preferences& preferences)
{
    document.setReferenceUpdates(preferences.updateModelReferences());
    // Needs a document that already has its project and world.
    document.project()->world()->setMeshFormatId(preferences.meshFormatAssimpId().toStdString());
}

} // namespace editor
