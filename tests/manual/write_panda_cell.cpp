// Writes the Panda cell of the test data (millimetres, visual meshes) into a folder given on the
// command line, as the cell directory "panda" and the archive "panda.kxmodel", the UR5 as the
// archive "ur5.kxmodel", and the Panda's hand as the tool preset "panda-hand.kxpreset" (written
// the way the preset export writes a group), for starting the program on real cells by hand (not
// a test).
#include "editor/cell/description_worlds.h"

#include "cell/preset.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/preset_package.h"
#include "persistence/preset_serialiser.h"

#include "ids/system_uuid.h"

#include <QCoreApplication>
#include <QDir>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: write_panda_cell <folder>\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder.path());
    try {
        const auto cell = editor::urdf::testing::pandaCell();
        editor::urdf::ModelSerialiser directory(folder.filePath("panda").toStdString());
        cell->save(directory);
        editor::urdf::ArchiveModelSerialiser archive(folder.filePath("panda.kxmodel").toStdString());
        cell->save(archive);

        editor::PresetData hand;
        tamsor::ToolProps gripper;
        gripper.name = "gripper";
        gripper.group = "hand";
        gripper.tcpLink = "panda_hand_tcp";
        hand.components.push_back(gripper);
        hand.metadata.uuid = tamsor::newSystemUuid();
        hand.metadata.name = "Panda hand";
        hand.metadata.author = "Rigwright";
        hand.metadata.version = "1";
        hand.metadata.type = editor::PresetType::Tool;
        const auto preset = editor::urdf::Preset::fromProject(*cell, hand);
        const std::string presetPath = folder.filePath("panda-hand.kxpreset").toStdString();
        editor::urdf::PresetSerialiser presetWriter(editor::PresetPackage::fromPreset(*preset, presetPath));
        preset->save(presetWriter);

        editor::urdf::Project ur5("ur5");
        ur5.setWorld(editor::urdf::testing::loadWorld(
            editor::urdf::testing::ur5Urdf, editor::urdf::testing::ur5Srdf,
            editor::urdf::testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
        editor::urdf::ArchiveModelSerialiser ur5Archive(folder.filePath("ur5.kxmodel").toStdString());
        ur5.save(ur5Archive);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
