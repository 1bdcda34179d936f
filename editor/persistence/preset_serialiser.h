#pragma once

#include "cell/preset_store.h"
#include "persistence/archive_model_serialiser.h"
#include "cell/preset_data.h"
#include "persistence/preset_package.h"

#include "script/script_template_expander.h"

#include <optional>
#include <string>

namespace editor::urdf {

class Preset;

// A preset kept in one ".kxpreset" zip archive: a cell archive whose
// "model.json" lists the preset's components and which carries "preset.json".
// Script templates of a parametric preset (a cell file's name with ".js"
// appended) are expanded with the package's parameter values right after the
// one unpacking. Presets are written only through savePreset.
class PresetSerialiser : public ArchiveModelSerialiser, public PresetStore
{
public:
    // Reads nothing; the archive is the package's local one.
    explicit PresetSerialiser(PresetPackage package, SaveOptions options = {});

    // The cell record of a preset opened as a document.
    std::unique_ptr<Model> loadModel() override;
    std::unique_ptr<World> loadWorld() override { return ArchiveModelSerialiser::loadWorld(); }
    const char* typeName() const override { return "Preset Archive"; }
    bool supportsModelConfiguration() const override { return false; }
    // A project is never written as a preset: always throws ProjectSaveError.
    void save(Project& project) override;

    // Unpacks and then expands the templates, both once. A failed expansion
    // fails every later request as well.
    bool extract() override;
    // The components of "model.json" with the package's metadata.
    PresetData loadPresetData() override;

    // Writes the preset's first top-level group as a new archive at the
    // package's path. The files are written into a fresh folder and packed
    // into a temporary file that replaces the archive only when complete, so
    // a failure leaves any previous archive as it was. A request of the
    // cancellation stops it until the new archive is to replace the old one
    // (in its wait for the archive's lock too), with ProjectSaveCancelled.
    void savePreset(const Preset& preset) override;

    const PresetPackage& package() const { return package_; }
    // Bounds on each template's evaluation.
    void setTemplateLimits(tamsor::ScriptTemplateExpander::Limits limits) { templateLimits_ = limits; }

protected:
    const char* cellKind() const override { return "preset archive"; }

private:
    PresetPackage package_;
    tamsor::ScriptTemplateExpander::Limits templateLimits_;
    std::optional<std::string> expansionError_;
};

} // namespace editor::urdf
