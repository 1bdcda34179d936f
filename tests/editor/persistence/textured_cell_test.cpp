// Cells whose meshes refer to texture images: a save of an unchanged cell
// leaves every mesh file and every image it refers to as it was, and an image
// stays as long as some mesh file of the cell refers to it.

#include "persistence/model_serialiser.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/geometry/mesh.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;

void texturedWrite(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // Binary mode keeps line ends as given, so that later comparisons are of exact bytes. The
    // stream is a temporary, flushed and closed at the end of the statement, so the file is
    // complete when the function returns.
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// need to tell them apart must check that it exists.
std::string texturedRead(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// A prism of `sides` faces with smooth side normals (which no float holds
// exactly) and flat caps, its texture coordinates round it, in the mesh
// library's exchange format with its image as a file beside it.
std::string texturedPrism(int sides, const std::string& image)
{
    std::ostringstream positions;
    std::ostringstream normals;
    std::ostringstream coordinates;
    std::ostringstream indices;
    // Nine significant digits are enough to tell any two floats apart, so the text does not lose
    // precision the mesh could hold.
    positions.precision(9);
    normals.precision(9);
    coordinates.precision(9);
    const double pi = std::acos(-1.0);
    // Each corner of the polygon gives two points, bottom then top, one normal shared by both, and
    // two texture coordinates. Point and coordinate of corner i are thus at 2i for the bottom and
    // 2i + 1 for the top, and its normal at i: corner 3 has points 6 and 7.
    for (int i = 0; i < sides; ++i) {
        const double angle = 2 * pi * i / sides;
        for (const double z : {0.0, 0.13})
            positions << 0.07 * std::cos(angle) << ' ' << 0.07 * std::sin(angle) << ' ' << z << ' ';
        normals << std::cos(angle) << ' ' << std::sin(angle) << " 0 ";
        coordinates << double(i) / sides << " 0 " << double(i) / sides << " 1 ";
    }
    // The normals of the caps follow the side normals, so they have the indices sides for the
    // bottom and sides + 1 for the top: 9 and 10 for a prism of 9.
    normals << "0 0 -1 0 0 1";
    int triangles = 0;
    for (int i = 0; i < sides; ++i) {
        // The last side closes the ring: with 9 sides, corner 8 is joined to corner 0.
        const int j = (i + 1) % sides;
        // Corners as position/normal/coordinate triples.
        const auto corner = [&](int at, bool top) {
            indices << 2 * at + (top ? 1 : 0) << ' ' << at << ' ' << 2 * at + (top ? 1 : 0) << ' ';
        };
        // Two triangles per side, their corners counter-clockwise seen from outside, so that the
        // winding agrees with the outward normals.
        corner(i, false), corner(j, false), corner(j, true);
        corner(i, false), corner(j, true), corner(i, true);
        triangles += 2;
    }
    // A fan from corner 0 covers each cap with sides - 2 triangles. With the 2 per side that makes
    // 4 * sides - 4 in total, 32 for 9 sides, and the count attribute below must match the indices
    // written.
    for (int i = 1; i + 1 < sides; ++i) {
        for (const bool top : {false, true}) {
            const int cap = sides + (top ? 1 : 0);
            // The bottom cap takes its corners the other way round, since it faces down.
            const std::array<int, 3> corners = top ? std::array<int, 3>{0, i, i + 1} : std::array<int, 3>{0, i + 1, i};
            for (const int at : corners)
                indices << 2 * at + (top ? 1 : 0) << ' ' << cap << ' ' << 2 * at + (top ? 1 : 0) << ' ';
            ++triangles;
        }
    }
    // The counts in the document follow from the loops above and must change with them. For 9
    // sides there are 54 position values in 18 points, 33 normal values in 11 normals and 36
    // texture values in 18 pairs.
    std::ostringstream dae;
    dae << R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_images><image id="skin"><init_from>)"
        << image << R"(</init_from></image></library_images>
  <library_effects><effect id="skin-effect"><profile_COMMON>
    <newparam sid="skin-surface"><surface type="2D"><init_from>skin</init_from></surface></newparam>
    <newparam sid="skin-sampler"><sampler2D><source>skin-surface</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="skin-sampler" texcoord="UVMap"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="skin-material" name="skin"><instance_effect url="#skin-effect"/></material></library_materials>
  <library_geometries><geometry id="prism" name="prism"><mesh>
    <source id="prism-positions"><float_array id="prism-positions-array" count=")"
        << 6 * sides << "\">" << positions.str() << R"(</float_array>
      <technique_common><accessor source="#prism-positions-array" count=")"
        << 2 * sides
        << R"(" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="prism-normals"><float_array id="prism-normals-array" count=")"
        << 3 * sides + 6 << "\">" << normals.str() << R"(</float_array>
      <technique_common><accessor source="#prism-normals-array" count=")"
        << sides + 2
        << R"(" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="prism-uv"><float_array id="prism-uv-array" count=")"
        << 4 * sides << "\">" << coordinates.str() << R"(</float_array>
      <technique_common><accessor source="#prism-uv-array" count=")"
        << 2 * sides
        << R"(" stride="2"><param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
    <vertices id="prism-vertices"><input semantic="POSITION" source="#prism-positions"/></vertices>
    <triangles material="skin-material" count=")"
        << triangles << R"(">
      <input semantic="VERTEX" source="#prism-vertices" offset="0"/>
      <input semantic="NORMAL" source="#prism-normals" offset="1"/>
      <input semantic="TEXCOORD" source="#prism-uv" offset="2" set="0"/>
      <p>)"
        << indices.str() << R"(</p>
    </triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene"><node id="prism-node" name="prism">
    <instance_geometry url="#prism"><bind_material><technique_common>
      <instance_material symbol="skin-material" target="#skin-material"><bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/></instance_material>
    </technique_common></bind_material></instance_geometry>
  </node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
    return dae.str();
}

// A robot of a body and two legs whose visuals are textured prisms; the legs
// share one image, the body has its own.
fs::path texturedWriteuredRobot(const fs::path& folder)
{
    QImage skin(4, 4, QImage::Format_RGB32);
    skin.fill(QColor(200, 120, 40));
    skin.setPixelColor(1, 2, QColor(10, 20, 30));
    fs::create_directories(folder / "meshes/textures");
    EXPECT_TRUE(skin.save(QString::fromStdString((folder / "meshes/textures/skin.png").string())));
    // One more pixel changes before the second save, so the two images differ in content as well
    // as in format and a mix-up of them would show.
    skin.setPixelColor(0, 0, QColor(250, 250, 250));
    EXPECT_TRUE(skin.save(QString::fromStdString((folder / "meshes/textures/fur.jpg").string())));
    // The image path is relative to the mesh file, so textures/fur.jpg in meshes/body.dae means
    // meshes/textures/fur.jpg.
    texturedWrite(folder / "meshes/body.dae", texturedPrism(24, "textures/fur.jpg"));
    texturedWrite(folder / "meshes/leg.dae", texturedPrism(9, "textures/skin.png"));
    texturedWrite(folder / "robot.srdf", R"(<robot name="quadruped"/>)");
    texturedWrite(folder / "robot.urdf", R"(<robot name="quadruped">
  <link name="body"><visual><geometry><mesh filename="meshes/body.dae"/></geometry></visual>
    <collision><geometry><box size="0.1 0.1 0.1"/></geometry></collision></link>
  <link name="front_leg"><visual><origin xyz="0.1 0 0"/><geometry><mesh filename="meshes/leg.dae"/></geometry></visual></link>
  <link name="rear_leg"><visual><origin xyz="-0.1 0 0"/><geometry><mesh filename="meshes/leg.dae"/></geometry></visual></link>
  <joint name="front" type="revolute"><parent link="body"/><child link="front_leg"/><axis xyz="0 1 0"/>
    <limit lower="-1" upper="1" effort="1" velocity="1"/></joint>
  <joint name="rear" type="revolute"><parent link="body"/><child link="rear_leg"/><axis xyz="0 1 0"/>
    <limit lower="-1" upper="1" effort="1" velocity="1"/></joint>
</robot>
)");
    return folder;
}

// The bytes show whether the content changed; the time shows whether a file was written again with
// the same content.
struct TexturedFile
{
    std::string bytes;
    fs::file_time_type modified;
};

// Keys are paths relative to the folder with forward slashes, such as meshes/leg.dae. This lets
// two folders be compared with each other, and the test for the meshes/ prefix further down
// depends on it.
std::map<std::string, TexturedFile> texturedFiles(const fs::path& folder)
{
    std::map<std::string, TexturedFile> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found[entry.path().lexically_relative(folder).generic_string()] = {texturedRead(entry.path()),
                                                                               entry.last_write_time()};
    return found;
}

// The names whose bytes differ, or that only one side has ("+name").
std::string texturedDifferences(const std::map<std::string, TexturedFile>& a,
                                const std::map<std::string, TexturedFile>& b)
{
    // An empty result means the same names and the same bytes. With an empty first map it lists
    // the whole second one with plus signs, which the tests use as a failure message.
    std::string text;
    for (const auto& [name, state] : a)
        if (!b.count(name) || b.at(name).bytes != state.bytes)
            text += name + " ";
    for (const auto& [name, state] : b)
        if (!a.count(name))
            text += "+" + name + " ";
    return text;
}

// The mesh files whose time changed: files written again.
std::string texturedRewritten(const std::map<std::string, TexturedFile>& before,
                              const std::map<std::string, TexturedFile>& after)
{
    std::string text;
    // Files on one side alone are passed over here, as the comparison of differences reports
    // those. Images under meshes/ count as well as the meshes.
    for (const auto& [name, state] : before)
        if (name.rfind("meshes/", 0) == 0 && after.count(name) && after.at(name).modified != state.modified)
            text += name + " ";
    return text;
}

std::size_t texturedCount(const std::map<std::string, TexturedFile>& files, const std::string& extension)
{
    std::size_t count = 0;
    for (const auto& [name, state] : files)
        count += fs::path(name).extension() == extension ? 1 : 0;
    return count;
}

// Parameter: the id of the format the cell writes its meshes in.
class TexturedCellTest : public ::testing::TestWithParam<const char*>
{
protected:
    SaveOptions options() const
    {
        SaveOptions options;
        options.meshFormat = GetParam();
        return options;
    }
    std::string meshExtension() const
    {
        // Appended rather than prefixed: GCC 12 warns falsely (-Wstringop-overflow) on a
        // literal inserted before a string.
        std::string extension = ".";
        extension += meshFileExtension(GetParam());
        return extension;
    }

    std::unique_ptr<Project> imported()
    {
        const fs::path robot = texturedWriteuredRobot(folder("robot"));
        auto project = std::make_unique<Project>("quadruped");
        project->setWorld(testing::loadWorld((robot / "robot.urdf").string(), (robot / "robot.srdf").string(),
                                             testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
        // The file names depend on the format, so it is given here as well as in the save options,
        // and the two must agree.
        assignMeshFilenames(*project->world(), GetParam());
        return project;
    }

    fs::path folder(const char* name) const
    {
        return fs::path(work_.filePath(QString::fromLatin1(name)).toStdString());
    }

    static void save(ModelSerialiser& serialiser, Project& project)
    {
        serialiser.setSigningKeySource([] { return std::nullopt; });
        serialiser.save(project);
    }

    // Members are initialised in this order, so the application exists before the settings and the
    // folder. The temporary folder is deleted with the fixture, taking robot, cell and copy with
    // it.
    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
};

TEST_P(TexturedCellTest, savesOfTheOpenedCellLeaveTheMeshesAndWhatTheyReferToAsTheyWere)
{
    const fs::path cell = folder("cell");
    std::map<std::string, TexturedFile> description;
    {
        ModelSerialiser first(cell.string(), options());
        const auto project = imported();
        save(first, *project);
        description = texturedFiles(folder("robot"));
        const auto saved = texturedFiles(cell);
        // Both legs read the same leg.dae, yet each visual is saved to a mesh file of its own,
        // which makes three. The images are two, since the legs still share theirs.
        ASSERT_EQ(texturedCount(saved, meshExtension()), 3u) << texturedDifferences({}, saved);
        ASSERT_EQ(texturedCount(saved, ".png") + texturedCount(saved, ".jpg"), 2u) << texturedDifferences({}, saved);
        // The same document saved again by the serialiser that wrote it.
        save(first, *project);
        EXPECT_EQ(texturedDifferences(saved, texturedFiles(cell)), "") << texturedDifferences({}, texturedFiles(cell));
        EXPECT_EQ(texturedRewritten(saved, texturedFiles(cell)), "");
    }
    // By now the first serialiser and its project are gone, so the reopened cell starts from the
    // files alone.
    const auto before = texturedFiles(cell);

    ModelSerialiser opener(cell.string(), options());
    const auto opened = Project::load(opener);
    // The first round saves what was just loaded, the second what the first save left behind, in
    // the files and in the serialiser.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("save " + std::to_string(round + 1) + " of the opened cell");
        save(opener, *opened);
        const auto after = texturedFiles(cell);
        EXPECT_EQ(texturedDifferences(before, after), "");
        EXPECT_EQ(texturedRewritten(before, after), "");
    }

    // Saved under a new name, the cell holds the same files, its images included.
    const fs::path copy = folder("copy");
    ModelSerialiser elsewhere(copy.string(), options());
    save(elsewhere, *opened);
    EXPECT_EQ(texturedDifferences(before, texturedFiles(copy)), "");
    ModelSerialiser copyOpener(copy.string(), options());
    const auto copyOpened = Project::load(copyOpener);
    save(copyOpener, *copyOpened);
    EXPECT_EQ(texturedDifferences(before, texturedFiles(copy)), "");

    // Nothing outside the cells was written, moved or removed.
    const auto described = texturedFiles(folder("robot"));
    EXPECT_EQ(texturedDifferences(description, described), "");
    // Equal bytes would not reveal a source file rewritten with the same content, so the times are
    // compared too.
    for (const auto& [name, state] : description)
        EXPECT_TRUE(described.count(name) && described.at(name).modified == state.modified) << name;
    // Listing just the top level of the temporary folder, this catches a working or backup folder
    // left beside the cells.
    std::set<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(work_.path().toStdString())))
        folders.insert(entry.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string>{"copy", "cell", "robot"}));
}

// Meshes edited or removed while another mesh file still refers to their
// image: the image stays, and goes with the last file that refers to it.
TEST_P(TexturedCellTest, aTextureStaysAsLongAsAMeshFileRefersToIt)
{
    const fs::path cell = folder("cell");
    {
        ModelSerialiser first(cell.string(), options());
        save(first, *imported());
    }
    // Reads the folder anew on each call, so it shows the state after the latest save.
    const auto images = [&] {
        std::set<std::string> found;
        for (const auto& [name, state] : texturedFiles(cell))
            if (fs::path(name).extension() == ".png" || fs::path(name).extension() == ".jpg")
                found.insert(name);
        return found;
    };
    // The saved images carry the names of the meshes they came with: fur.jpg of body.dae is now
    // body.jpg, and skin.png of leg.dae is leg.png.
    ASSERT_EQ(images(), (std::set<std::string>{"meshes/visual/body.jpg", "meshes/visual/leg.png"}));
    const std::string legImage = texturedRead(cell / "meshes/visual/leg.png");

    ModelSerialiser opener(cell.string(), options());
    const auto opened = Project::load(opener);
    const auto removeVisual = [&](const char* link) {
        Link* owner = findLinkByName(opened->world(), link);
        // Rows are visited from the last to the first, so taking one out does not shift those
        // still to come; with no children the loop does not start. Children that are not visuals
        // stay.
        for (std::size_t row = owner->childCount(); row-- > 0;)
            if (const auto* body = dynamic_cast<const Body*>(owner->child(row)); body && body->kind() == Body::Visual)
                owner->takeChild(row);
    };

    // One leg gone: the other leg's file refers to the image still.
    removeVisual("rear_leg");
    save(opener, *opened);
    EXPECT_EQ(images(), (std::set<std::string>{"meshes/visual/body.jpg", "meshes/visual/leg.png"}));
    EXPECT_EQ(texturedRead(cell / "meshes/visual/leg.png"), legImage);
    EXPECT_FALSE(fs::exists(cell / ("meshes/visual/rear_leg_1" + meshExtension())));

    // The other leg edited: its export brings an image of its own, and no file refers to the old one.
    rm::Mesh* front = nullptr;
    // The loop keeps the last mesh it meets; the link has one visual, so there is just one to
    // find.
    for (rm::Mesh* mesh : meshesOf(findLinkByName(opened->world(), "front_leg")))
        front = mesh;
    ASSERT_NE(front, nullptr);
    front->scale(2.0);
    // The mesh was scaled through a bare pointer, so the world is told separately, and before the
    // save, that a shape has changed.
    opened->world()->meshShapeChanged();
    save(opener, *opened);
    EXPECT_EQ(images(), (std::set<std::string>{"meshes/visual/body.jpg", "meshes/visual/front_leg_1.png"}));
    // Scaling alters the geometry and not the picture, so the new image has the bytes of the old
    // one under a new name.
    EXPECT_EQ(texturedRead(cell / "meshes/visual/front_leg_1.png"), legImage);

    // Both legs gone: only the body's image is left.
    removeVisual("front_leg");
    save(opener, *opened);
    EXPECT_EQ(images(), (std::set<std::string>{"meshes/visual/body.jpg"}));
    // The one mesh left is that of the body, so the files of both legs went along with their
    // image.
    EXPECT_EQ(texturedCount(texturedFiles(cell), meshExtension()), 1u);
}

// The binary glTF of the default, and a format that writes a material library beside each mesh.
INSTANTIATE_TEST_SUITE_P(Formats, TexturedCellTest, ::testing::Values("glb2", "obj"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace editor::urdf
