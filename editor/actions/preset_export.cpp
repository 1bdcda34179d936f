/*
 * Writes the current group to a preset file chosen by the user. The preset dialog is filled from
 * the group, then the file name is settled, and only after that is the preset built from the
 * project, given the dialog's thumbnail as preview and saved. Cancelling at any step returns
 * before anything is written; warnings and exceptions from saving end up in message boxes.
 */
#include "actions/preset_export.h"

#include "actions/action_text.h"
#include "actions/current_document.h"
#include "document/asker.h"
#include "document/document.h"
#include "models/view_state.h"
#include "persistence/preset_serialiser.h"
#include "dialogs/preset_dialog.h"
#include "persistence/preset_package.h"
#include "cell/group.h"
#include "cell/model_conversions.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/world.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <exception>

namespace editor {

namespace {

urdf::Group* currentGroup()
{
    const Document* document = currentDocument();
    if (!document || document->viewState().selection().isEmpty())
        return nullptr;
    // Only the first selected element counts, and the cast gives null when it is not a group.
    return dynamic_cast<urdf::Group*>(document->viewState().selection().front());
}

using detail::tr;

} // namespace

bool canSaveSelectionAsPreset()
{
    return currentGroup() != nullptr;
}

void saveSelectionAsPreset(const QString& presetsFolder, const urdf::SaveOptions& options)
{
    const urdf::Group* group = currentGroup();
    if (!group)
        return;
    urdf::Project& project = *currentDocument()->project();

    PresetDialog dialog(project);
    dialog.setPreset(urdf::presetDataForGroup(project.model()->properties, *group));
    if (!asker().runDialog(dialog))
        return;
    QString path = asker().saveFileName(tr("Choose a location for this Preset"), existingFolder(presetsFolder),
                                        tr("Rigwright Presets (*.kxpreset)"));
    if (path.isEmpty())
        return;
    // Only a ".kxpreset" file is listed in a preset folder and opened as a preset: any other name
    // gets the extension, and the dialog asked about replacing the name typed, not that one.
    if (QFileInfo(path).suffix().compare(QLatin1String("kxpreset"), Qt::CaseInsensitive) != 0) {
        // Trailing dots are cut so that "gripper." becomes "gripper.kxpreset" and not
        // "gripper..kxpreset"; "gripper.txt" becomes "gripper.txt.kxpreset".
        while (path.endsWith(QLatin1Char('.')))
            path.chop(1);
        path += QStringLiteral(".kxpreset");
        if (QFileInfo::exists(path)
            && !asker().question(tr("Choose a location for this Preset"),
                                 tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName())))
            return;
    }

    try {
        // The dialog object is still alive after it has closed, which lets its edited data and its
        // thumbnail be read here.
        const std::unique_ptr<urdf::Preset> preset = urdf::Preset::fromProject(project, dialog.preset());
        preset->preview = urdf::toPreviewImage(dialog.captureThumbnail());
        urdf::PresetSerialiser serialiser(PresetPackage::fromPreset(*preset, path.toStdString()), options);
        preset->save(serialiser);
        // Warnings do not undo the export: they are read after save() and shown together in one
        // box, separated by commas.
        const std::vector<std::string> warnings = serialiser.warnings();
        if (!warnings.empty()) {
            QStringList texts;
            for (const std::string& warning : warnings)
                texts << QString::fromStdString(warning);
            asker().warning(tr("Warning"), texts.join(QStringLiteral(", ")));
        }
    } catch (const std::exception& e) {
        asker().warning(tr("Error Exporting Preset"), QString::fromStdString(e.what()));
    }
}

} // namespace editor
