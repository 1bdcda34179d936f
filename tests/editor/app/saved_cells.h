#pragma once

// Cells on disk for the opening tests: the Panda of the test data written once
// per test program through the real serialisers, and a serialiser stand-in that
// waits, throws or counts.

#include "editor/cell/description_worlds.h"

#include "cell/preset.h"
#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "cell/world.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/preset_package.h"
#include "persistence/preset_serialiser.h"
#include "persistence/save_options.h"
#include "persistence/zip_archive.h"

#include "editor/support/test_files.h"

#include "ids/system_uuid.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace editor::testing {

// The Panda cell (length scale 1000) as a directory, a ".kxmodel" archive and
// a robot preset of its arm, all in one folder that lives as long as the program.
struct SavedPandaCells
{
    QString folder;
    QString directory;
    QString archive;
    QString preset;
};

inline const SavedPandaCells& savedPandaCells()
{
    static const SavedPandaCells cells = [] {
        static QTemporaryDir work;
        SavedPandaCells saved;
        saved.folder = work.path();
        saved.directory = work.filePath(QStringLiteral("panda"));
        saved.archive = work.filePath(QStringLiteral("panda.kxmodel"));
        saved.preset = work.filePath(QStringLiteral("arm.kxpreset"));
        const auto cell = urdf::testing::pandaCell();
        urdf::ModelSerialiser directory(saved.directory.toStdString());
        cell->save(directory);
        urdf::ArchiveModelSerialiser archive(saved.archive.toStdString());
        cell->save(archive);

        PresetData contents;
        tamsor::RobotProps robot;
        robot.name = "panda";
        robot.manipulatorGroup = "arm";
        robot.flangeLink = "panda_link8";
        contents.components.push_back(robot);
        contents.metadata.uuid = tamsor::newSystemUuid();
        contents.metadata.name = "Panda arm";
        contents.metadata.author = "Rigwright tests";
        contents.metadata.version = "1";
        contents.metadata.type = PresetType::Robot;
        const auto preset = urdf::Preset::fromProject(*cell, contents);
        urdf::PresetSerialiser presetWriter(PresetPackage::fromPreset(*preset, saved.preset.toStdString()));
        preset->save(presetWriter);
        return saved;
    }();
    return cells;
}

// The files of the cell a cell archive holds, by path, with their bytes.
inline std::map<QString, QByteArray> cellArchiveFiles(const QString& archive)
{
    QTemporaryDir unpacked;
    extractArchive(archive, unpacked.path());
    return filesWithBytes(unpacked.path());
}

// The files an ordinary unsigned save of a copy of the project into a new cell archive writes.
inline std::map<QString, QByteArray> normallySavedFiles(const urdf::Project& project, urdf::SaveOptions options)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("normal.kxmodel"));
    options.signingKey = {};
    urdf::ArchiveModelSerialiser serialiser(archive.toStdString(), std::move(options));
    project.clone()->save(serialiser);
    return cellArchiveFiles(archive);
}

// A cell that loads from nowhere: an empty world, unless the hook (run on the
// loading thread) throws or waits first.
class StandInSerialiser : public urdf::ProjectSerialiser
{
public:
    explicit StandInSerialiser(std::function<void()> hook = {}) : hook_(std::move(hook)) {}

    std::unique_ptr<urdf::Model> loadModel() override { return std::make_unique<urdf::Model>("stand-in"); }
    std::unique_ptr<urdf::World> loadWorld() override
    {
        ++loads;
        if (hook_)
            hook_();
        auto robot = std::make_unique<rm::World>("stand-in");
        auto context = std::make_unique<rm::PlanningContext>(robot.get());
        return urdf::World::load(std::move(robot), std::move(context));
    }
    std::string name() const override { return "stand-in"; }
    const char* typeName() const override { return "Stand-in"; }
    std::string filePath() const override { return path; }
    void save(urdf::Project&) override {}

    std::string path;
    std::atomic<int> loads = 0;

private:
    std::function<void()> hook_;
};

} // namespace editor::testing
