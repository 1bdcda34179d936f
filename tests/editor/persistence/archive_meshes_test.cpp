// Zipped mesh formats in the editor's process. QuaZip, which the cell archives use, exports the
// same unzip functions that the mesh library's readers of zipped formats call by name, and the
// readers get QuaZip's: the zipped IFC reader crashed this process with them. Such files are
// read in a helper, whatever this process wrote, and never here.

#include "editor/persistence/archive_test_support.h"

#include "rm/io/mesh_import.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace editor {
namespace {

TEST(ArchiveMeshes, aZippedMeshIsNeverReadInTheEditorsProcess)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("building.ifczip"));
    urdf::testing::writeZip(
        file, {{QStringLiteral("building.ifc"), "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
                                                "ENDSEC;\nEND-ISO-10303-21;\n"}});
    const std::string path = file.toStdString();

    rm::MeshImportOptions here;
    here.isolate = false;
    try {
        rm::loadMesh(path, here);
        ADD_FAILURE() << "read in this process";
    } catch (const rm::MeshLoadError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The mesh file " + path + " is an archive, which is read only in a helper process");
    }

    // The helper reads it with its own unzip functions: whatever it makes of the file, it answers.
    try {
        rm::loadMesh(path);
    } catch (const rm::MeshLoadError& error) {
        EXPECT_EQ(std::string(error.what()).find("crashed"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace editor
