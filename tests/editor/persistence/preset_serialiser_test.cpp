/*
 * Runs preset archives through saving and loading: a preset is taken from a cell, packed into a
 * zip, read back and compared, or a hand-built zip is loaded to see its templates expanded or
 * refused. A package says what the preset comes from, an archive or a preset in memory, and the
 * serialiser built on it packs or unpacks the files. Tests of interrupted saves keep the old
 * archive's bytes and list the work folder afterwards, so both a changed archive and a leftover
 * file would show. Hooks, a held lock file and a cancellation object stop those saves at chosen
 * points.
 */
#include "persistence/preset_serialiser.h"

#include "editor/persistence/archive_test_support.h"
#include "editor/cell/description_worlds.h"
#include "persistence/zip_archive.h"
#include "rm/io/description_test_support.h"
#include "support/late_cancel.h"
#include "support/lock_holder.h"
#include "support/qt_application.h"
#include "cell/cancellation.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/mesh_resources.h"
#include "cell/model_conversions.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "ids/system_uuid.h"

#include <boost/json/serialize.hpp>

#include <gmock/gmock.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>

namespace editor::urdf {
namespace {

using namespace std::chrono_literals;

using testing::readFile;
using testing::writeZip;

// Declares one real parameter, length, with default 250 and range 0 to 1000. The lengths used
// below, 250, 400 and 400.5, lie inside that range.
const QByteArray parametricMetadata = R"({"name": "Rail", "author": "test", "version": "1",
    "uuid": "0b6a3e0c-9d3f-4f8e-8b43-1f2a6c1d2e3f", "type": "other",
    "parameters": [{"id": "length", "label": "Length", "type": "real", "default": 250.0, "min": 0, "max": 1000}]})";
// The component's group must be the one railSrdf defines, since that name ties this record to the
// joint slide.
const QByteArray railContents =
    R"({"version": 2, "components": [{"other": {"name": "rail", "group": "rail", "uuid": "5f0c6c86-2f57-4a5e-9d1b-6a2d1e9c3b7a"}}]})";
// The rail's carriage sits at the parameter's length along x.
const QByteArray railTemplate = R"((function () {
    return '<robot name="rail"><link name="base"/><link name="carriage"/>'
        + '<joint name="slide" type="fixed"><parent link="base"/><child link="carriage"/>'
        + '<origin xyz="' + parameters.length + ' 0 0"/></joint></robot>';
}))";
// Plain text and no template, so it stays the same whatever the length. It refers to the joint by
// the name that railTemplate gives it.
const QByteArray railSrdf = R"(<robot name="rail"><group name="rail"><joint name="slide"/></group></robot>)";

// Adds a filled-in robot preset record and a shortcut for load errors to the shared archive
// fixture, whose work folder work_ holds the archives.
class PresetSerialiserTest : public testing::ArchiveTest
{
protected:
    // The Panda's arm as a robot preset.
    static PresetData armContents()
    {
        PresetData contents;
        tamsor::RobotProps robot;
        robot.name = "panda";
        robot.manipulatorGroup = "arm";
        robot.flangeLink = "panda_link8";
        contents.components.push_back(robot);
        // A new id per call, so two records from this helper differ. A round trip has to be
        // compared with the same preset that was saved, not with a second call's result.
        contents.metadata.uuid = tamsor::newSystemUuid();
        contents.metadata.name = "Panda arm";
        contents.metadata.author = "Rigwright tests";
        contents.metadata.version = "2.1";
        contents.metadata.manufacturer = "Franka";
        contents.metadata.type = PresetType::Robot;
        contents.metadata.tags = {"cobot", "7-axis"};
        // An alias for a joint of the arm, so that the metadata comparison after a round trip
        // covers a filled alias map.
        contents.metadata.jointNames = {{"panda_joint1", "A1"}};
        return contents;
    }

    // Returns the text of the error a preset load ends with. The qualified call is needed because
    // this function hides the base class's one of the same name. The caller keeps the serialiser,
    // so a second call asks the same instance again.
    static std::string loadFailure(PresetSerialiser& serialiser)
    {
        return ArchiveTest::loadFailure([&] { Preset::load(serialiser); });
    }
};

TEST_F(PresetSerialiserTest, aGroupOfThePandaRoundTripsThroughAnArchiveIntoAnEqualPreset)
{
    const rm::test::CommaDecimalLocale comma; // numbers are written and read the same under any locale
    const auto cell = testing::pandaCell();
    const auto preset = Preset::fromProject(*cell, armContents());
    // Unequal sides, so that a preview with width and height swapped would not compare equal.
    QImage thumbnail(4, 3, QImage::Format_RGBA8888);
    thumbnail.fill(Qt::darkCyan);
    preset->preview = toPreviewImage(thumbnail);
    const std::string path = file("panda.arm.kxpreset");
    {
        // The block ends the saver's life before the zip is opened, so the folder listing below
        // shows what remains once it is gone.
        PresetSerialiser saver(PresetPackage::fromPreset(*preset, path));
        preset->save(saver);
        EXPECT_TRUE(saver.warnings().empty());
    }

    QuaZip zip(QString::fromStdString(path));
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    const QStringList names = zip.getFileNameList();
    for (const char* name : {"model.urdf", "model.srdf", "model.json", "preset.json", "preview.png"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    for (const QString& name : names)
        EXPECT_TRUE(name.startsWith(QLatin1String("model.")) || name.startsWith(QLatin1String("meshes/"))
                    || name == "preset.json" || name == "preview.png")
            << name.toStdString(); // no staging folder around the files
    EXPECT_TRUE(QDir(work_.path()).entryList(QDir::Files).size() == 1) << "nothing left beside the archive";

    PresetSerialiser loader(PresetPackage::fromArchive("imported", path));
    // The name is the file name without its last extension: "panda.arm.kxpreset" gives
    // "panda.arm". The cut is at the last dot, and the "imported" given to the package plays no
    // part in it.
    EXPECT_EQ(loader.name(), "panda.arm");
    const auto loaded = Preset::load(loader);
    // Geometry is compared within a tolerance of 1e-3, whereas the records that follow must match
    // exactly as serialised text.
    testing::expectSameWorld(*preset->world, *loaded->world, 1e-3);
    EXPECT_EQ(boost::json::serialize(presetDataToJson(loaded->contents)),
              boost::json::serialize(presetDataToJson(preset->contents)));
    EXPECT_EQ(boost::json::serialize(presetMetadataToJson(loaded->contents.metadata)),
              boost::json::serialize(presetMetadataToJson(preset->contents.metadata)));

    // Opened as a document: a cell record from the metadata, the preview, and no saving back.
    const auto document = Project::load(loader);
    // The document takes the metadata's name, "Panda arm", and not the robot component's, "panda".
    EXPECT_EQ(document->model()->properties.name, "Panda arm");
    ASSERT_EQ(document->model()->properties.robots.size(), 1u);
    EXPECT_EQ(document->model()->properties.robots.front().manipulatorGroup, "arm");
    EXPECT_EQ(document->model()->preview, preset->preview);
    EXPECT_FALSE(loader.supportsModelConfiguration());
    EXPECT_EQ(loader.typeName(), std::string("Preset Archive"));
    // The failure line after the save is reached when nothing is thrown. An exception of another
    // type is not caught here and fails the test as well.
    try {
        loader.save(*document);
        ADD_FAILURE() << "saved";
    } catch (const ProjectSaveError& e) {
        EXPECT_STREQ(e.what(), "Attempted to save a project as a preset");
    }
}

TEST_F(PresetSerialiserTest, onlyTheFirstTopLevelGroupIsWrittenAndOneIsRequired)
{
    const auto cell = testing::pandaCell();
    PresetData contents = armContents();
    // Names a second group of the cell, so the preset has two candidates. The arm's record comes
    // first, and the loaded world must hold the arm alone.
    contents.components.push_back(OtherProps{"hand", "hand", tamsor::newSystemUuid()});
    const auto preset = Preset::fromProject(*cell, contents);
    const std::string path = file("two.kxpreset");
    PresetSerialiser saver(PresetPackage::fromPreset(*preset, path));
    preset->save(saver);
    PresetSerialiser loader(PresetPackage::fromArchive("two", path));
    const auto loaded = Preset::load(loader);
    const std::vector<Group*> groups = childGroups(loaded->world.get());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front()->name(), "arm");
    EXPECT_EQ(findGroupByName(loaded->world.get(), "hand"), nullptr);

    // Made from a name alone, this preset has no group to write.
    Preset empty("empty");
    PresetSerialiser none(PresetPackage::fromPreset(empty, file("none.kxpreset")));
    try {
        empty.save(none);
        ADD_FAILURE() << "saved";
    } catch (const ProjectSaveError& e) {
        EXPECT_STREQ(e.what(), "At least one joint group is required to save a preset.");
    }
    // The refusal must leave no file at the destination, not even an empty one.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file("none.kxpreset"))));
}

TEST_F(PresetSerialiserTest, anExportKilledMidwayLeavesThePreviousArchiveAsItWas)
{
    const auto cell = testing::pandaCell();
    const auto preset = Preset::fromProject(*cell, armContents());
    const std::string path = file("arm.kxpreset");
    PresetSerialiser first(PresetPackage::fromPreset(*preset, path));
    preset->save(first);
    const QByteArray before = readFile(QString::fromStdString(path));

    // The files named are written at different points of the save, so it is stopped at several
    // stages. The rounds can share one old archive because a stopped save must leave it unchanged.
    for (const char* killedAfter : {"model.urdf", "preset.json", "model.json"}) {
        SCOPED_TRACE(killedAfter);
        PresetSerialiser again(PresetPackage::fromPreset(*preset, path));
        // Throwing from the hook stands in for a process that ends just after the named file is
        // written. If the save stopped writing a file of that name, nothing would be thrown and
        // the expectation below would fail, so a renamed file is noticed.
        again.setFileWrittenHook([&](const std::string& name) {
            if (name == killedAfter)
                throw std::runtime_error("killed");
        });
        EXPECT_THROW(preset->save(again), std::runtime_error);
        EXPECT_EQ(readFile(QString::fromStdString(path)), before);
        EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files), QStringList{"arm.kxpreset"});
    }

    // A destination that cannot be written: an error, and no file.
    PresetSerialiser nowhere(PresetPackage::fromPreset(*preset, file("missing/arm.kxpreset")));
    try {
        preset->save(nowhere);
        ADD_FAILURE() << "saved";
    } catch (const ProjectSaveError& e) {
        // The start of the message is what counts here; the whole text is printed if the check
        // fails.
        EXPECT_TRUE(std::string(e.what()).starts_with("Error compressing model directory.")) << e.what();
    }
}

// Another program writes the preset's archive, so an export waits for its lock; the user's Cancel a
// second into the wait ends the export at once as cancelled, the old archive standing and nothing
// left beside it; so does a request that comes when the new archive is complete, up to the moment
// it replaces the old one. Before, a preset's export could not be stopped and waited its 30 s.
TEST_F(PresetSerialiserTest, cancelEndsAnExportThatWaitsForAnotherProgramAndNothingIsLeft)
{
    const auto cell = testing::pandaCell();
    const auto preset = Preset::fromProject(*cell, armContents());
    const std::string path = file("arm.kxpreset");
    {
        // This saver is gone before the holder below asks for the lock, so the two cannot compete
        // for it.
        PresetSerialiser first(PresetPackage::fromPreset(*preset, path));
        preset->save(first);
    }
    const QByteArray before = readFile(QString::fromStdString(path));
    {
        // The path has to be the very one the export waits on, the archive's path with ".lock"
        // added. With another path the save would go straight through and no cancellation would be
        // seen.
        const rw::test::LockHolder other(path + ".lock");
        ASSERT_TRUE(other.holds());
        PresetSerialiser again(PresetPackage::fromPreset(*preset, path));
        // Shared ownership, because the serialiser and the helper that sends the request both use
        // it. The lambda below copies the pointer, so the object lives as long as either needs it.
        auto cancellation = std::make_shared<Cancellation>();
        again.setCancellation(cancellation);
        const auto start = std::chrono::steady_clock::now();
        {
            // Has to exist before the save starts, as the save blocks this thread until the
            // request arrives. The inner block destroys the helper before the elapsed time is
            // read.
            const rw::test::LateCancel cancel([cancellation] { cancellation->request(); });
            EXPECT_THROW(preset->save(again), ProjectSaveCancelled);
        }
        // The clock starts before the wait and the request comes about 1 s into it, which leaves
        // roughly 1 s for the save to notice it and unwind.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(readFile(QString::fromStdString(path)), before);
        // The lock file is the other program's.
        EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"arm.kxpreset", "arm.kxpreset.lock"}));
    }

    // The last moment a request stops it: the new archive is complete and about to replace the old.
    PresetSerialiser late(PresetPackage::fromPreset(*preset, path));
    auto cancellation = std::make_shared<Cancellation>();
    late.setCancellation(cancellation);
    // The request is made from inside the save, at the step named "packed", so no timing is
    // involved. It is caught only if the save looks at the cancellation once more between that
    // step and the replacement.
    late.setTransactionStepHook([&](const std::string& step) {
        if (step == "packed")
            cancellation->request();
    });
    EXPECT_THROW(preset->save(late), ProjectSaveCancelled);
    EXPECT_EQ(readFile(QString::fromStdString(path)), before);
    EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"arm.kxpreset"});
}

// A mesh that cannot be written fails the save with a message that names the preset file and the
// mesh, never the folder the preset is assembled in. Before, it named ".../export-XXXXXX/meshes/...".
TEST_F(PresetSerialiserTest, aMeshThatCannotBeWrittenNamesThePresetFile)
{
    const auto cell = testing::pandaCell();
    const auto preset = Preset::fromProject(*cell, armContents());
    SaveOptions options;
    options.meshFormat = "fbx"; // a format that does not read back is refused
    const std::string path = file("arm.kxpreset");
    PresetSerialiser saver(PresetPackage::fromPreset(*preset, path), options);
    try {
        preset->save(saver);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        // Checked in parts, because the mesh's own file name is not fixed by this test: first the
        // preset's path, then the mesh folder and the refused format, and last that the staging
        // folder's name is absent.
        EXPECT_THAT(e.what(), ::testing::StartsWith("Could not save " + path + ": The mesh file "));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("/meshes/"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("can not be saved as Autodesk FBX (binary) (fbx)"));
        EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("export-")));
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(PresetSerialiserTest, aParametricPresetExpandsItsTemplatesWithTheChosenValuesOnce)
{
    // Under a comma locale 400.5 could turn into "400,5" on its way through the template and the
    // URDF text, and the exact comparison of the joint's position would then fail.
    const rm::test::CommaDecimalLocale comma;
    const QString path = QString::fromStdString(file("rail.kxpreset"));
    writeZip(path, {{"preset.json", parametricMetadata},
                    {"model.json", railContents},
                    {"model.urdf.js", railTemplate},
                    {"model.srdf", railSrdf}});
    // The first length equals the declared default and is left unset; the second is set and has a
    // fraction, which brings a decimal separator into the text.
    for (const double length : {250.0, 400.5}) {
        SCOPED_TRACE(length);
        PresetPackage package = PresetPackage::fromArchive("rail", path.toStdString());
        if (length != 250.0) // the default otherwise
            package.setParameterValue("length", length);
        PresetSerialiser serialiser(package);
        // Loaded as a project first and then as a preset from the same serialiser, so the second
        // load has to work with what the first one unpacked and expanded.
        const auto model = Project::load(serialiser);
        EXPECT_EQ(model->model()->properties.name, "Rail");
        const auto preset = Preset::load(serialiser);
        EXPECT_TRUE(serialiser.extract()) << "unpacked and expanded by the first request only";
        Joint* slide = findJointByName(preset->world.get(), "slide");
        ASSERT_NE(slide, nullptr);
        // For 400.5 the template writes xyz="400.5 0 0" and the joint's x must come back as 400.5,
        // so the value survives unscaled from parameter to world.
        EXPECT_DOUBLE_EQ(slide->origin().translation().x(), length);
        // Expanding leaves the template itself in the unpacked folder, which is why saving has to
        // leave it out on purpose, as the next test checks.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(serialiser.path("model.urdf.js"))));
        ASSERT_EQ(preset->contents.components.size(), 1u);
        EXPECT_EQ(std::get<OtherProps>(preset->contents.components.front()).group, "rail");
        EXPECT_EQ(preset->contents.metadata.parameters.size(), 1u); // the package's metadata wins
    }
}

TEST_F(PresetSerialiserTest, anOpenedParametricPresetIsSavedWithoutItsTemplates)
{
    const QString path = QString::fromStdString(file("rail.kxpreset"));
    writeZip(path, {{"preset.json", parametricMetadata},
                    {"model.json", railContents},
                    {"model.urdf.js", railTemplate},
                    {"model.srdf", railSrdf}});
    PresetPackage package = PresetPackage::fromArchive("rail", path.toStdString());
    package.setParameterValue("length", 400.0);
    PresetSerialiser serialiser(package);
    const auto preset = Preset::load(serialiser);
    // Saved through the serialiser that opened it, so the archive it was read from is overwritten
    // while the package still carries the parameter and its value.
    preset->save(serialiser);

    // The saved rail keeps the chosen length; a template left in it would
    // expand again at the next opening and undo it.
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    EXPECT_FALSE(zip.getFileNameList().contains("model.urdf.js")) << zip.getFileNameList().join(' ').toStdString();
    PresetSerialiser reopened(PresetPackage::fromArchive("rail", path.toStdString()));
    const auto again = Preset::load(reopened);
    // The parameters have to go together with the template, or the reopened preset would offer a
    // length that no longer changes anything.
    EXPECT_TRUE(again->contents.metadata.parameters.empty());
    // 400 differs from the default of 250, so falling back to the default would show here.
    EXPECT_DOUBLE_EQ(findJointByName(again->world.get(), "slide")->origin().translation().x(), 400.0);
}

TEST_F(PresetSerialiserTest, hostileArchivesAndTemplatesAreRefused)
{
    // The target of the "absolute" entry below. It lies in the test's own work folder, where its
    // absence can be checked after each load.
    const std::string outside = QDir(work_.path()).filePath("escaped").toStdString();
    // One archive to be refused. The name labels the trace and also becomes the archive's file
    // name.
    struct Case
    {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> entries;
        std::string failure; // the start of the load error
    };
    // The first three fail while unpacking: an entry that climbs out, an absolute path and a link.
    // The last two unpack but fail when the script runs, one because it does not end, the other
    // because it reaches for the Qt and console objects.
    const std::vector<Case> cases = {
        {"climbing", {{"preset.json", parametricMetadata}, {"../escaped", "x"}}, "Error extracting cell model file"},
        {"absolute",
         {{"preset.json", parametricMetadata}, {QString::fromStdString(outside), "x"}},
         "Error extracting cell model file"},
        {"linked", {{"preset.json", parametricMetadata}, {"meshes@", "/etc"}}, "Error extracting cell model file"},
        {"endless template",
         {{"preset.json", parametricMetadata}, {"model.urdf.js", "(function () { for (;;) {} })"}},
         "Could not expand template model.urdf.js"},
        {"reaching out",
         {{"preset.json", parametricMetadata},
          {"model.urdf.js", "(function () { return Qt.application.name + console.log('x'); })"}},
         "Could not expand template model.urdf.js"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = work_.filePath(QString::fromLatin1(c.name) + ".kxpreset");
        writeZip(path, c.entries);
        PresetSerialiser serialiser(PresetPackage::fromArchive("hostile", path.toStdString()));
        // Has to be set before the first load, which is where the template runs. The 200 ms limit
        // keeps the endless loop from holding up the test.
        serialiser.setTemplateLimits({200ms, 1 << 20});
        const std::string failure = loadFailure(serialiser);
        EXPECT_TRUE(failure.starts_with(c.failure)) << failure;
        // Asks the same serialiser again: a failed extraction must not be taken for a finished
        // one, or a partly filled folder would be read as the preset.
        EXPECT_EQ(loadFailure(serialiser), failure) << "a later request fails the same way";
        EXPECT_FALSE(QFile::exists(QString::fromStdString(outside)));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(serialiser.path("model.urdf")))) << "nothing expanded";
    }

    // An oversized "preset.json" is not read into memory.
    const QString huge = work_.filePath("huge.kxpreset");
    // The entry holds 8 * 1024 * 1024 = 8388608 bytes. The refusal comes from fromArchive itself,
    // before there is a serialiser.
    writeZip(huge, {{"preset.json", QByteArray(8 * 1024 * 1024, ' ')}});
    EXPECT_THROW(PresetPackage::fromArchive("huge", huge.toStdString()), ArchiveError);
}

// The same for a preset, as the preset service may hand one over: its load fails naming the mesh.
TEST_F(PresetSerialiserTest, aPresetWhoseMeshCrashesTheReaderFailsToLoadNamingTheMesh)
{
    // Declares no parameters and comes with no template, so that the mesh is left as the reason
    // for the failure.
    const QByteArray metadata = R"({"name": "Part", "author": "test", "version": "1",
        "uuid": "6c1b0e52-3f0a-4d84-9a55-0f1e2d3c4b5a", "type": "other"})";
    for (const QString& mesh : testing::crashingMeshes()) {
        // Takes what follows the last slash, so a mesh "meshes/x.stl" would give the archive
        // "x.stl.kxpreset" and no subfolder is needed.
        const QString path = work_.filePath(mesh.section(QLatin1Char('/'), -1) + ".kxpreset");
        std::vector<std::pair<QString, QByteArray>> entries = testing::cellWithMesh(mesh);
        // The entries describe a cell; this one adds the metadata that a preset archive carries.
        entries.emplace_back(QStringLiteral("preset.json"), metadata);
        writeZip(path, entries);
        // The helper chooses the options, and a new serialiser is built with them on each call, so
        // nothing unpacked by an earlier load is reused.
        testing::expectTheLoadFailsNamingTheMesh(mesh, [&](const SaveOptions& options) {
            PresetSerialiser serialiser(PresetPackage::fromArchive("crashing", path.toStdString()), options);
            Preset::load(serialiser);
        });
    }
}

} // namespace
} // namespace editor::urdf
