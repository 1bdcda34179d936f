#include "editor/step/step_fixtures.h"

#include "step/cad_reader.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "occ/geometry_conversion.h"

#include "rm/geometry/material.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/util/helper_process.h"
#include "rm/util/sanitizer_build.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <Quantity_Color.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <STEPControl_Reader.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <gp_Pln.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using editor::testing::StepFixtureAssembly;
using editor::testing::StepFixturePart;

// Everything a reader emitted, in order.
struct CadReaderRun
{
    std::vector<std::string> events;
    std::vector<double> progress;
    std::unique_ptr<editor::urdf::Link> root;
};

CadReaderRun cadReaderRun(const editor::CADReader::Options& options, bool cancelFirst = false)
{
    CadReaderRun run;
    editor::CADReader reader(options);
    QObject::connect(&reader, &editor::CADReader::failed,
                     [&](const QString& m) { run.events.push_back("failed:" + m.toStdString()); });
    QObject::connect(&reader, &editor::CADReader::progressMessage,
                     [&](const QString& m) { run.events.push_back("message:" + m.toStdString()); });
    QObject::connect(&reader, &editor::CADReader::warned,
                     [&](const QString& m) { run.events.push_back("warned:" + m.toStdString()); });
    QObject::connect(&reader, &editor::CADReader::succeeded, [&] { run.events.push_back("succeeded"); });
    QObject::connect(&reader, &editor::CADReader::finished, [&] { run.events.push_back("finished"); });
    QObject::connect(&reader, &editor::CADReader::progressChanged, [&](double p) { run.progress.push_back(p); });
    if (cancelFirst)
        reader.cancel();
    reader.read();
    run.root = reader.takeRootLink();
    return run;
}

editor::CADReader::Options cadReaderOptions(const QStringList& files)
{
    editor::CADReader::Options options;
    options.files = files;
    options.boundsEnabled = false;
    return options;
}

editor::urdf::Link* cadReaderLink(const editor::urdf::Link& root, const std::string& name)
{
    for (editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(&root))
        if (link->name() == name)
            return link;
    return nullptr;
}

// The link's pose in the root link's frame through the joint origins.
Eigen::Isometry3d cadReaderPose(const editor::urdf::Link& root, const editor::urdf::Link* link)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    while (link && link != &root) {
        const editor::urdf::Joint* joint = link->parentJoint();
        pose = joint->origin() * pose;
        link = joint->parentLink();
    }
    return pose;
}

const rm::Mesh* cadReaderMesh(const editor::urdf::Link* link)
{
    const auto bodies = link->childrenOfType<editor::urdf::Body>();
    if (bodies.empty())
        return nullptr;
    return dynamic_cast<const rm::Mesh*>(bodies.front()->shape());
}

// Diffuse colours of the mesh's sub-meshes that hold triangles.
std::vector<Eigen::Vector4f> cadReaderColours(const rm::Mesh& mesh)
{
    std::vector<Eigen::Vector4f> colours;
    for (const auto& sub : mesh.subMeshes)
        if (!sub->triangles.empty())
            colours.push_back(*mesh.material(*sub)->channels[rm::Material::Diffuse].color);
    return colours;
}

// What a run over the one file gives when the file nests too deep.
std::vector<std::string> cadReaderNestedTooDeep(const QString& file)
{
    const std::string name = QFileInfo(file).fileName().toStdString();
    return {"message:Reading file " + name,
            "failed:Unable to read " + name + ": assembly nested deeper than "
                + std::to_string(editor::CADReader::maximumNestingDepth) + " levels",
            "finished"};
}

gp_Trsf cadReaderTrsf(double x, double y, double z, double angle = 0.0)
{
    return editor::testing::stepFixturePlacement(x, y, z, angle);
}

class CadReaderTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString writeTwoArms(const QString& name, const char* unit = "MM") const
    {
        const QString file = path(name);
        EXPECT_TRUE(editor::testing::writeStepAssembly(file, editor::testing::stepFixtureTwoArms(), unit));
        return file;
    }
    QString writeParts(const QString& name, std::vector<StepFixturePart> parts) const
    {
        StepFixtureAssembly top;
        top.name = "Top";
        top.parts = std::move(parts);
        const QString file = path(name);
        EXPECT_TRUE(editor::testing::writeStepAssembly(file, top));
        return file;
    }

    QTemporaryDir dir;
};

TEST_F(CadReaderTest, EmptyListAndCancelBeforeReadOnlyFinish)
{
    const QString file = writeTwoArms("arms.step");
    const CadReaderRun empty = cadReaderRun(cadReaderOptions({}));
    EXPECT_EQ(empty.events, std::vector<std::string>{"finished"});
    ASSERT_TRUE(empty.root);
    EXPECT_EQ(empty.root->name(), "Imported");
    EXPECT_EQ(empty.root->childCount(), 0u);

    editor::CADReader::Options options = cadReaderOptions({file});
    options.group = true;
    options.boundsEnabled = true;
    const CadReaderRun cancelled = cadReaderRun(options, true);
    EXPECT_EQ(cancelled.events, std::vector<std::string>{"finished"});
}

TEST_F(CadReaderTest, UnreadableFileIsReportedAndTheNextOneRead)
{
    const QString bad = path("bad.step");
    {
        QFile text(bad);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("this is not a STEP file\n");
    }
    const QString good = writeTwoArms("arms.step");
    const CadReaderRun run = cadReaderRun(cadReaderOptions({bad, good}));
    ASSERT_GE(run.events.size(), 4u);
    EXPECT_EQ(run.events[0], "message:Reading file bad.step");
    EXPECT_EQ(run.events[1], "failed:Unable to read bad.step: it is not a STEP file");
    EXPECT_EQ(run.events[2], "message:Reading file arms.step");
    EXPECT_EQ(run.events[run.events.size() - 2], "succeeded");
    EXPECT_EQ(run.events.back(), "finished");
    EXPECT_NE(cadReaderLink(*run.root, "Bracket"), nullptr);
}

TEST_F(CadReaderTest, FileWithoutShapesReportsAndEndsItsProgress)
{
    const QString file = path("empty.step");
    ASSERT_TRUE(editor::testing::writeStepWithoutShapes(file));
    const CadReaderRun run = cadReaderRun(cadReaderOptions({file}));
    EXPECT_EQ(run.events, (std::vector<std::string>{"message:Reading file empty.step",
                                                    "failed:No shapes found in empty.step", "finished"}));
    ASSERT_FALSE(run.progress.empty());
    EXPECT_DOUBLE_EQ(run.progress.front(), 0.0);
    EXPECT_NEAR(run.progress[1], 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(run.progress[2], 2.0 / 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
}

TEST_F(CadReaderTest, ProgressRunsThroughMetadataAndNamedShapes)
{
    const CadReaderRun run = cadReaderRun(cadReaderOptions({writeTwoArms("arms.step")}));
    const std::vector<double>& p = run.progress;
    const auto at = [&](double value) {
        return std::find_if(p.begin(), p.end(), [&](double v) { return std::abs(v - value) < 1e-12; });
    };
    ASSERT_NE(at(0.73), p.end());
    EXPECT_LT(at(0.73), at(0.76));
    EXPECT_LT(at(0.76), at(0.8));
    // Every shape after the metadata reports more than the one before it, and the file ends at 1.
    for (auto it = at(0.8) + 1; it + 1 < p.end(); ++it)
        EXPECT_GT(*(it + 1), *it);
    EXPECT_DOUBLE_EQ(p.back(), 1.0);
    const std::vector<std::string> expected{"message:Reading file arms.step", "message:Reading shape metadata...",
                                            "message:Converting to meshes...", "succeeded", "finished"};
    EXPECT_EQ(run.events, expected);
}

TEST_F(CadReaderTest, AssemblyGivesNamedLinksAtTheFilesPlacementsWithItsColours)
{
    const CadReaderRun run = cadReaderRun(cadReaderOptions({writeTwoArms("arms.step")}));
    ASSERT_TRUE(run.root);
    const editor::urdf::Link& root = *run.root;
    for (const char* name : {"Top", "ArmA", "ArmB", "Bracket", "Pin", "Base"})
        EXPECT_NE(cadReaderLink(root, name), nullptr) << name;
    const editor::urdf::Link* bracket = cadReaderLink(root, "Bracket");
    ASSERT_NE(bracket, nullptr);
    EXPECT_EQ(bracket->parentJoint()->name(), "Bracket_joint");
    EXPECT_EQ(bracket->parentJoint()->parentLink()->name(), "ArmA");

    // The part's pose is ArmA's placement followed by its own; its mesh keeps the part's own box.
    const gp_Trsf expectedTrsf = cadReaderTrsf(100, 0, 0, M_PI / 2) * cadReaderTrsf(5, 6, 7, 0.3);
    const Eigen::Isometry3d pose = cadReaderPose(root, bracket);
    EXPECT_NEAR(pose.translation().x(), expectedTrsf.TranslationPart().X(), 1e-6);
    EXPECT_NEAR(pose.translation().y(), expectedTrsf.TranslationPart().Y(), 1e-6);
    EXPECT_NEAR(pose.translation().z(), expectedTrsf.TranslationPart().Z(), 1e-6);
    const rm::Mesh* mesh = cadReaderMesh(bracket);
    ASSERT_NE(mesh, nullptr);
    const Eigen::AlignedBox3d box = mesh->boundingBox();
    EXPECT_TRUE(box.min().isZero(1e-6)) << box.min().transpose();
    EXPECT_TRUE(box.max().isApprox(Eigen::Vector3d(10, 20, 30), 1e-6)) << box.max().transpose();
    EXPECT_EQ(mesh->filename().rfind("meshes/Bracket_", 0), 0u);
    EXPECT_EQ(mesh->filename().size(), std::string("meshes/Bracket_xxxx.dae").size());

    // A transparency of 0.25 leaves alpha 0.75; the curve colour wins over the surface colour.
    const std::vector<Eigen::Vector4f> red = cadReaderColours(*mesh);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_TRUE(red.front().isApprox(Eigen::Vector4f(1, 0, 0, 0.75f), 1e-4f)) << red.front().transpose();
    const std::vector<Eigen::Vector4f> pin = cadReaderColours(*cadReaderMesh(cadReaderLink(root, "Pin")));
    ASSERT_EQ(pin.size(), 1u);
    EXPECT_TRUE(pin.front().isApprox(Eigen::Vector4f(0, 0, 1, 1), 1e-4f)) << pin.front().transpose();
    const std::vector<Eigen::Vector4f> grey = cadReaderColours(*cadReaderMesh(cadReaderLink(root, "Base")));
    ASSERT_EQ(grey.size(), 1u);
    EXPECT_TRUE(grey.front().isApprox(Eigen::Vector4f(0.5f, 0.5f, 0.5f, 1), 1e-4f));
}

// One part used three times inside a placed sub-assembly: every use carries its own placement in
// its joint, and every mesh keeps the part's own box.
TEST_F(CadReaderTest, RepeatedPartKeepsEachPlacementInItsJoint)
{
    const TopoDS_Shape bolt = editor::testing::stepFixtureBox(4, 4, 12);
    const std::vector<gp_Trsf> uses{cadReaderTrsf(1, 2, 3), cadReaderTrsf(30, 5, 0, 0.4),
                                    cadReaderTrsf(-20, 0, 8, 2.0)};
    StepFixtureAssembly arm;
    arm.name = "Arm";
    arm.placement = cadReaderTrsf(100, 0, 0, M_PI / 2);
    for (const gp_Trsf& use : uses)
        arm.parts.push_back({"Bolt", bolt, use, std::nullopt, std::nullopt});
    StepFixtureAssembly top;
    top.name = "Top";
    top.assemblies = {arm};
    const QString file = path("repeated.step");
    ASSERT_TRUE(editor::testing::writeStepAssembly(file, top));

    const CadReaderRun run = cadReaderRun(cadReaderOptions({file}));
    const editor::urdf::Link* armLink = cadReaderLink(*run.root, "Arm");
    ASSERT_NE(armLink, nullptr);
    const auto bolts = armLink->childrenOfType<editor::urdf::Joint>();
    ASSERT_EQ(bolts.size(), uses.size());
    for (std::size_t i = 0; i < uses.size(); ++i) {
        const Eigen::Isometry3d expected = tamsor::fromTrsf(uses[i]);
        EXPECT_TRUE(bolts[i]->origin().isApprox(expected, 1e-9)) << i << "\n" << bolts[i]->origin().matrix();
        const auto links = bolts[i]->childrenOfType<editor::urdf::Link>();
        ASSERT_EQ(links.size(), 1u);
        const rm::Mesh* mesh = cadReaderMesh(links.front());
        ASSERT_NE(mesh, nullptr);
        const Eigen::AlignedBox3d box = mesh->boundingBox();
        EXPECT_TRUE(box.min().isZero(1e-6)) << i << ": " << box.min().transpose();
        EXPECT_TRUE(box.max().isApprox(Eigen::Vector3d(4, 4, 12), 1e-6)) << i << ": " << box.max().transpose();
    }
}

TEST_F(CadReaderTest, MetresAndMillimetresGiveEqualPlacementsAndSizes)
{
    const CadReaderRun mm = cadReaderRun(cadReaderOptions({writeTwoArms("mm.step", "MM")}));
    const CadReaderRun m = cadReaderRun(cadReaderOptions({writeTwoArms("m.step", "M")}));
    QFile metres(path("m.step"));
    ASSERT_TRUE(metres.open(QIODevice::ReadOnly));
    ASSERT_FALSE(metres.readAll().contains(".MILLI."));
    for (const char* name : {"Bracket", "Pin", "Base", "ArmA"}) {
        const editor::urdf::Link* a = cadReaderLink(*mm.root, name);
        const editor::urdf::Link* b = cadReaderLink(*m.root, name);
        ASSERT_TRUE(a && b) << name;
        EXPECT_TRUE(cadReaderPose(*mm.root, a).isApprox(cadReaderPose(*m.root, b), 1e-6)) << name;
        if (const rm::Mesh* mesh = cadReaderMesh(a)) {
            EXPECT_TRUE(mesh->boundingBox().sizes().isApprox(cadReaderMesh(b)->boundingBox().sizes(), 1e-6)) << name;
        }
    }
}

// Numbers in STEP files do not follow the locale: a comma-decimal one reads the same placements.
TEST_F(CadReaderTest, CommaDecimalLocaleReadsTheSamePlacements)
{
    const QString file = writeTwoArms("arms.step");
    // In this process: the helper process never changes its locale.
    editor::CADReader::Options options = cadReaderOptions({file});
    options.isolate = false;
    const CadReaderRun plain = cadReaderRun(options);
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const CadReaderRun german = cadReaderRun(options);
    std::setlocale(LC_ALL, previous.c_str());
    const editor::urdf::Link* a = cadReaderLink(*plain.root, "Bracket");
    const editor::urdf::Link* b = cadReaderLink(*german.root, "Bracket");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(cadReaderPose(*plain.root, a).isApprox(cadReaderPose(*german.root, b), 1e-12));
    EXPECT_TRUE(cadReaderMesh(a)->boundingBox().isApprox(cadReaderMesh(b)->boundingBox(), 1e-12));
}

TEST_F(CadReaderTest, NamesAreMadeSafeAndDuplicatesKept)
{
    struct Case
    {
        std::string name;
        std::string link;
    };
    const std::vector<Case> cases{{"Gear #2 (left)", "Gear__2__left_"},
                                  {"Schraube M6 \xC3\x9C", "Schraube_M6__"},
                                  {"../../etc", "______etc"},
                                  {"Dup", "Dup"},
                                  {"Dup", "Dup"}};
    std::vector<StepFixturePart> parts;
    for (std::size_t i = 0; i < cases.size(); ++i)
        parts.push_back({cases[i].name, editor::testing::stepFixtureBox(10, 10, 10), cadReaderTrsf(20.0 * i, 0, 0),
                         std::nullopt, std::nullopt});
    const CadReaderRun run = cadReaderRun(cadReaderOptions({writeParts("names.step", parts)}));
    const auto links = editor::urdf::descendantsOfType<editor::urdf::Link>(run.root.get());
    std::vector<std::string> names;
    std::vector<std::string> files;
    for (const editor::urdf::Link* link : links)
        if (const rm::Mesh* mesh = cadReaderMesh(link)) {
            names.push_back(link->name());
            files.push_back(mesh->filename());
            EXPECT_EQ(link->parentJoint()->name(), link->name() + "_joint");
        }
    ASSERT_EQ(names.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(names[i], cases[i].link) << cases[i].name;
    EXPECT_NE(files[3], files[4]);
}

TEST_F(CadReaderTest, BlankProductNameFallsBackToItsId)
{
    const QString file = writeParts("blank.step", {{"Blanky", editor::testing::stepFixtureBox(10, 10, 10),
                                                    cadReaderTrsf(1, 2, 3), std::nullopt, std::nullopt}});
    ASSERT_TRUE(editor::testing::replaceInStepFile(file, "PRODUCT('Blanky','Blanky'", "PRODUCT('PX-7',' '"));
    const CadReaderRun run = cadReaderRun(cadReaderOptions({file}));
    EXPECT_NE(cadReaderLink(*run.root, "PX_7"), nullptr);
    EXPECT_EQ(cadReaderLink(*run.root, "Blanky"), nullptr);
}

TEST_F(CadReaderTest, SizeFilterDropsOnlyPartsSmallInEveryDirection)
{
    const QString file = writeParts(
        "sizes.step", {{"Tiny", editor::testing::stepFixtureBox(4.9, 4.9, 4.9), gp_Trsf(), std::nullopt, std::nullopt},
                       {"Long", editor::testing::stepFixtureBox(4, 4, 10), gp_Trsf(), std::nullopt, std::nullopt},
                       {"Edge", editor::testing::stepFixtureBox(5, 1, 1), gp_Trsf(), std::nullopt, std::nullopt}});
    editor::CADReader::Options options = cadReaderOptions({file});
    options.filter = true;
    options.filterMinimumSize = 5.0;
    const CadReaderRun run = cadReaderRun(options);
    EXPECT_EQ(cadReaderLink(*run.root, "Tiny"), nullptr);
    EXPECT_NE(cadReaderLink(*run.root, "Long"), nullptr);
    EXPECT_NE(cadReaderLink(*run.root, "Edge"), nullptr);

    // An assembly whose parts are all dropped leaves nothing.
    options.files = {writeParts(
        "tiny.step", {{"Tiny", editor::testing::stepFixtureBox(1, 1, 1), gp_Trsf(), std::nullopt, std::nullopt}})};
    const CadReaderRun dropped = cadReaderRun(options);
    EXPECT_EQ(dropped.root->childCount(), 0u);
    EXPECT_EQ(dropped.events.back(), "finished");
    // A file that added nothing is not imported: it says so, and nothing is handed over.
    EXPECT_NE(std::find(dropped.events.begin(), dropped.events.end(),
                        "failed:Nothing was imported from tiny.step: none of its parts is as large as the minimum "
                        "part size"),
              dropped.events.end());
    EXPECT_EQ(std::find(dropped.events.begin(), dropped.events.end(), "succeeded"), dropped.events.end());
}

// A shell of one square face: a part with a box of volume 0.
TopoDS_Shape cadReaderFlatPart(double size)
{
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 1), gp_Dir(0, 0, 1)), 0, size, 0, size).Face();
    TopoDS_Shell shell;
    BRep_Builder builder;
    builder.MakeShell(shell);
    builder.Add(shell, face);
    return shell;
}

TEST_F(CadReaderTest, GroupingMergesByOverlapOfTheSmallerBox)
{
    struct Case
    {
        const char* label;
        double percentage;
        std::vector<StepFixturePart> parts;
        std::vector<std::string> kept;
        std::size_t bodiesOfFirst;
    };
    const auto part = [](const char* name, TopoDS_Shape shape, double x = 0.0) {
        return StepFixturePart{name, std::move(shape), cadReaderTrsf(x, 0, 0), std::nullopt, std::nullopt};
    };
    const auto box = [](double size, double offset = 0.0) {
        return BRepPrimAPI_MakeBox(gp_Pnt(offset, offset, offset), size, size, size).Shape();
    };
    const std::vector<Case> cases{
        {"identical boxes", 50.0, {part("A", box(10)), part("B", box(10))}, {"A"}, 2},
        {"100 percent", 100.0, {part("A", box(10)), part("B", box(10))}, {"A", "B"}, 1},
        {"0 percent, touching", 0.0, {part("A", box(10)), part("B", box(10), 10.0)}, {"A", "B"}, 1},
        {"0 percent, overlapping", 0.0, {part("A", box(10)), part("B", box(10), 9.0)}, {"A"}, 2},
        {"nested", 50.0, {part("A", box(30)), part("B", box(20, 2)), part("C", box(5, 4))}, {"A"}, 3},
        {"small after large", 50.0, {part("S", box(2, 3)), part("L", box(30))}, {"L"}, 2},
        {"flat", 0.0, {part("F", cadReaderFlatPart(10)), part("A", box(10))}, {"F", "A"}, 1},
    };
    for (const Case& c : cases) {
        editor::CADReader::Options options = cadReaderOptions({writeParts("group.step", c.parts)});
        options.group = true;
        options.groupPercentage = c.percentage;
        const CadReaderRun run = cadReaderRun(options);
        std::vector<std::string> kept;
        for (const editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(run.root.get()))
            if (link->name() != "Top")
                kept.push_back(link->name());
        EXPECT_EQ(kept, c.kept) << c.label;
        const editor::urdf::Link* first = cadReaderLink(*run.root, c.kept.front());
        ASSERT_NE(first, nullptr) << c.label;
        EXPECT_EQ(first->childrenOfType<editor::urdf::Body>().size(), c.bodiesOfFirst) << c.label;
        // Merged links leave their joints without child link.
        EXPECT_EQ(editor::urdf::descendantsOfType<editor::urdf::Joint>(run.root.get()).size(), c.parts.size() + 1)
            << c.label;
    }
}

TEST_F(CadReaderTest, BoundsGiveEveryLinkWithBodiesOneCollisionBody)
{
    StepFixtureAssembly top;
    top.name = "Top";
    top.parts.push_back({"Block", editor::testing::stepFixtureBox(10, 20, 30), cadReaderTrsf(100, 0, 0, 0.5),
                         std::nullopt, std::nullopt});
    const QString file = path("bounds.step");
    ASSERT_TRUE(editor::testing::writeStepAssembly(file, top));
    editor::CADReader::Options options = cadReaderOptions({file});
    options.boundsEnabled = true;
    options.boundsType = 0;
    options.boundsMargin = 2.0;
    const CadReaderRun run = cadReaderRun(options);
    const auto collision = [](const editor::urdf::Link* link) {
        std::vector<const editor::urdf::Body*> result;
        for (const editor::urdf::Body* body : link->childrenOfType<editor::urdf::Body>())
            if (body->kind() == editor::urdf::Body::Collision)
                result.push_back(body);
        return result;
    };
    const editor::urdf::Link* block = cadReaderLink(*run.root, "Block");
    ASSERT_EQ(collision(block).size(), 1u);
    const auto* shape = dynamic_cast<const rm::Box*>(collision(block).front()->shape());
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->boundingBox().sizes().isApprox(Eigen::Vector3d(14, 24, 34), 1e-6));
    EXPECT_TRUE(collision(block).front()->origin().translation().isApprox(Eigen::Vector3d(5, 10, 15), 1e-6));
    // The assembly's box encloses its part in the assembly's frame.
    const editor::urdf::Link* assembly = cadReaderLink(*run.root, "Top");
    ASSERT_EQ(collision(assembly).size(), 1u);
    const Eigen::Vector3d centre = collision(assembly).front()->origin().translation();
    const Eigen::Vector3d partCentre = cadReaderPose(*run.root, block) * Eigen::Vector3d(5, 10, 15);
    EXPECT_TRUE(centre.isApprox(partCentre, 1e-6)) << centre.transpose() << " / " << partCentre.transpose();

    // Convex hulls: one per link as well.
    options.boundsType = 1;
    const CadReaderRun hulls = cadReaderRun(options);
    EXPECT_EQ(collision(cadReaderLink(*hulls.root, "Block")).size(), 1u);
    EXPECT_NE(dynamic_cast<const rm::Mesh*>(collision(cadReaderLink(*hulls.root, "Block")).front()->shape()), nullptr);
}

TEST_F(CadReaderTest, RepeatedImportsGiveTheSameTree)
{
    const QString file = writeTwoArms("arms.step");
    const CadReaderRun a = cadReaderRun(cadReaderOptions({file}));
    const CadReaderRun b = cadReaderRun(cadReaderOptions({file}));
    const auto la = editor::urdf::descendantsOfType<editor::urdf::Link>(a.root.get());
    const auto lb = editor::urdf::descendantsOfType<editor::urdf::Link>(b.root.get());
    ASSERT_EQ(la.size(), lb.size());
    for (std::size_t i = 0; i < la.size(); ++i) {
        EXPECT_EQ(la[i]->name(), lb[i]->name());
        EXPECT_TRUE(cadReaderPose(*a.root, la[i]).isApprox(cadReaderPose(*b.root, lb[i])));
    }
}

// The reader on a thread of its own, cancelled by a direct call while it reads and while it
// computes bounds: it ends with finished, without success, and the thread is joined.
TEST_F(CadReaderTest, CancelOnAThreadEndsTheRunCleanly)
{
    const QString file = path("grid.step");
    ASSERT_TRUE(editor::testing::writeStepAssembly(file, editor::testing::stepFixtureGrid(64)));
    for (const char* stage : {"Converting to meshes...", "Generating bounds..."}) {
        editor::CADReader::Options options = cadReaderOptions({file, file});
        options.boundsEnabled = true;
        options.boundsType = 1;
        auto* reader = new editor::CADReader(options);
        auto* thread = new QThread;
        reader->moveToThread(thread);
        bool succeeded = false;
        bool finished = false;
        QObject::connect(thread, &QThread::started, reader, &editor::CADReader::read);
        QObject::connect(
            reader, &editor::CADReader::progressMessage, reader,
            [reader, stage](const QString& message) {
                if (message == QString::fromUtf8(stage))
                    reader->cancel();
            },
            Qt::DirectConnection);
        QObject::connect(
            reader, &editor::CADReader::succeeded, reader, [&] { succeeded = true; }, Qt::DirectConnection);
        QObject::connect(
            reader, &editor::CADReader::finished, reader,
            [&, thread] {
                finished = true;
                thread->quit();
            },
            Qt::DirectConnection);
        thread->start();
        ASSERT_TRUE(thread->wait(60000)) << stage;
        EXPECT_TRUE(finished) << stage;
        EXPECT_FALSE(succeeded) << stage;
        delete reader;
        delete thread;
    }
}

// A file of a few megabytes: the progress rises while the file is parsed (up to a third) and while
// it is transferred (up to two thirds), in steps the window can follow without being flooded.
TEST_F(CadReaderTest, ProgressRisesWhileTheFileIsParsedAndTransferred)
{
    const QString file = editor::testing::stepFixtureGridFile(400);
    ASSERT_FALSE(file.isEmpty());
    const CadReaderRun run = cadReaderRun(cadReaderOptions({file}));
    ASSERT_EQ(run.events.back(), "finished");
    const std::vector<double>& p = run.progress;
    const auto between = [&](double low, double high) {
        return std::count_if(p.begin(), p.end(), [&](double v) { return v > low + 1e-9 && v < high - 1e-9; });
    };
    EXPECT_GE(between(0.0, 1.0 / 3.0), 10);
    EXPECT_GE(between(1.0 / 3.0, 2.0 / 3.0), 10);
    const auto metadata = std::find_if(p.begin(), p.end(), [](double v) { return std::abs(v - 0.73) < 1e-12; });
    ASSERT_NE(metadata, p.end());
    EXPECT_TRUE(std::is_sorted(p.begin(), metadata));
    // The transfer alone advances tens of thousands of times.
    EXPECT_LT(p.size(), 4000u);
}

// Cancelled while the file is parsed, and while it is transferred: the library stops there (no
// later stage reports progress), nothing but finished is reported, and the thread ends.
TEST_F(CadReaderTest, CancelStopsTheParseAndTheTransfer)
{
    const QString file = editor::testing::stepFixtureGridFile(400);
    ASSERT_FALSE(file.isEmpty());
    struct Case
    {
        const char* stage;
        double cancelAt;
        double stageEnd;
    };
    for (const Case& c : {Case{"parse", 0.05, 1.0 / 3.0}, Case{"transfer", 0.4, 2.0 / 3.0}}) {
        auto* reader = new editor::CADReader(cadReaderOptions({file}));
        QThread thread;
        reader->moveToThread(&thread);
        // Written on the reader's thread only, read after it has been joined.
        std::vector<double> progress;
        std::vector<std::string> events;
        QObject::connect(&thread, &QThread::started, reader, &editor::CADReader::read);
        QObject::connect(
            reader, &editor::CADReader::progressChanged, reader,
            [&, reader](double value) {
                progress.push_back(value);
                if (value >= c.cancelAt && value < c.stageEnd - 1e-9)
                    reader->cancel();
            },
            Qt::DirectConnection);
        QObject::connect(
            reader, &editor::CADReader::failed, reader, [&](const QString& m) { events.push_back(m.toStdString()); },
            Qt::DirectConnection);
        QObject::connect(
            reader, &editor::CADReader::succeeded, reader, [&] { events.push_back("succeeded"); },
            Qt::DirectConnection);
        QObject::connect(
            reader, &editor::CADReader::finished, reader,
            [&] {
                events.push_back("finished");
                thread.quit();
            },
            Qt::DirectConnection);
        thread.start();
        ASSERT_TRUE(thread.wait(120000)) << c.stage;
        delete reader;
        EXPECT_EQ(events, std::vector<std::string>{"finished"}) << c.stage;
        const auto cancelled =
            std::find_if(progress.begin(), progress.end(), [&](double v) { return v >= c.cancelAt; });
        ASSERT_NE(cancelled, progress.end()) << c.stage;
        EXPECT_LT(*cancelled, c.stageEnd) << c.stage << ": the stage was over before the cancel";
        for (auto it = cancelled + 1; it != progress.end(); ++it)
            EXPECT_TRUE(*it <= c.stageEnd + 1e-9 || *it == 1.0) << c.stage << ": " << *it;
    }
}

// The two arms read in a helper process and in this one: the same tree, names, origins and meshes
// to the last bit, and the same signals.
TEST_F(CadReaderTest, TheHelperGivesWhatThisProcessReads)
{
    const QString file = writeTwoArms("arms.step");
    editor::CADReader::Options here = cadReaderOptions({file, file});
    here.isolate = false;
    const CadReaderRun a = cadReaderRun(cadReaderOptions({file, file}));
    const CadReaderRun b = cadReaderRun(here);
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.progress, b.progress);
    const auto la = editor::urdf::descendantsOfType<editor::urdf::Link>(a.root.get());
    const auto lb = editor::urdf::descendantsOfType<editor::urdf::Link>(b.root.get());
    ASSERT_EQ(la.size(), lb.size());
    ASSERT_GT(la.size(), 6u);
    for (std::size_t i = 0; i < la.size(); ++i) {
        SCOPED_TRACE(la[i]->name());
        EXPECT_EQ(la[i]->name(), lb[i]->name());
        EXPECT_EQ(la[i]->parentJoint()->name(), lb[i]->parentJoint()->name());
        EXPECT_EQ(la[i]->parentJoint()->origin().matrix(), lb[i]->parentJoint()->origin().matrix());
        const rm::Mesh* ma = cadReaderMesh(la[i]);
        const rm::Mesh* mb = cadReaderMesh(lb[i]);
        ASSERT_EQ(ma == nullptr, mb == nullptr);
        if (!ma)
            continue;
        EXPECT_EQ(ma->filename().size(), mb->filename().size());
        ASSERT_EQ(ma->subMeshes.size(), mb->subMeshes.size());
        ASSERT_EQ(ma->materials.size(), mb->materials.size());
        for (std::size_t m = 0; m < ma->materials.size(); ++m)
            EXPECT_EQ(*ma->materials[m].channels[0].color, *mb->materials[m].channels[0].color);
        for (std::size_t s = 0; s < ma->subMeshes.size(); ++s) {
            EXPECT_EQ(ma->subMeshes[s]->vertices, mb->subMeshes[s]->vertices);
            EXPECT_EQ(ma->subMeshes[s]->normals, mb->subMeshes[s]->normals);
            EXPECT_EQ(ma->subMeshes[s]->textureCoordinates, mb->subMeshes[s]->textureCoordinates);
            EXPECT_EQ(ma->subMeshes[s]->triangles, mb->subMeshes[s]->triangles);
            EXPECT_EQ(ma->subMeshes[s]->materialIndex, mb->subMeshes[s]->materialIndex);
        }
    }
}

// Files that cannot be read say which file and why, read here or in the helper alike; a file
// that was read with failures of the parser imports with a warning that counts them.
TEST_F(CadReaderTest, UnreadableFilesSayWhichAndWhy)
{
    const QString arms = writeTwoArms("arms.step");
    QFile whole(arms);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(path(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    struct Case
    {
        QString file;
        std::string message;
    };
    const std::vector<Case> cases{
        {write("empty.step", {}), "failed:Unable to read empty.step: the file is empty"},
        {write("notes.step", "A list of parts, not a model.\n"),
         "failed:Unable to read notes.step: it is not a STEP file"},
        {write("half.step", bytes.left(bytes.size() / 2)), "failed:Unable to read half.step: the file is truncated"},
        {path("missing.step"),
         "failed:Unable to read missing.step: the file cannot be opened (No such file or directory)"},
    };
    for (const bool isolate : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file.toStdString() + (isolate ? " in the helper" : " here"));
            editor::CADReader::Options options = cadReaderOptions({c.file});
            options.isolate = isolate;
            const CadReaderRun run = cadReaderRun(options);
            ASSERT_EQ(run.events.size(), 3u);
            EXPECT_EQ(run.events[1], c.message);
            EXPECT_EQ(run.events[2], "finished");
            EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
        }
    }
}

// The public test files of the CAD library and a CAD scripting library, imported as a user would.
// The corrupted one imported "successfully" before, with its parser's complaints in the log only.
TEST_F(CadReaderTest, PublicStepFilesImportAndADamagedOneWarns)
{
    const QString folder = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/step/");
    const CadReaderRun assembly = cadReaderRun(cadReaderOptions({folder + "as1-oc-214-mat.stp"}));
    EXPECT_EQ(assembly.events[assembly.events.size() - 2], "succeeded");
    std::size_t parts = 0;
    for (const editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(assembly.root.get()))
        parts += cadReaderMesh(link) ? 1 : 0;
    EXPECT_EQ(parts, 18u);

    const CadReaderRun coloured = cadReaderRun(cadReaderOptions({folder + "red_cube_blue_cylinder.step"}));
    std::vector<Eigen::Vector4f> colours;
    for (const editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(coloured.root.get()))
        if (const rm::Mesh* mesh = cadReaderMesh(link))
            for (const Eigen::Vector4f& colour : cadReaderColours(*mesh))
                colours.push_back(colour);
    // The file's colours are in sRGB; the meshes carry them in linear RGB.
    const auto linear = [](double r, double g, double b) {
        const Quantity_Color colour(r, g, b, Quantity_TOC_sRGB);
        return Eigen::Vector4f(float(colour.Red()), float(colour.Green()), float(colour.Blue()), 1.0f);
    };
    ASSERT_EQ(colours.size(), 2u);
    const bool redFirst = colours[0].x() > colours[1].x();
    EXPECT_TRUE(colours[redFirst ? 0 : 1].isApprox(linear(0.8666666746, 0.3215686381, 0.1568627506), 1e-4f))
        << colours[redFirst ? 0 : 1].transpose();
    EXPECT_TRUE(colours[redFirst ? 1 : 0].isApprox(linear(0.2313725501, 0.380392164, 0.7058823705), 1e-4f))
        << colours[redFirst ? 1 : 0].transpose();

    const CadReaderRun damaged = cadReaderRun(cadReaderOptions({folder + "bug32314_corrupted.stp"}));
    const std::vector<std::string> expected{
        "message:Reading file bug32314_corrupted.stp",
        "message:Reading shape metadata...",
        "message:Converting to meshes...",
        "warned:bug32314_corrupted.stp was read with 5 syntax errors and 65 unresolved references; what was imported "
        "from it may be incomplete or misplaced",
        "succeeded",
        "finished"};
    EXPECT_EQ(damaged.events, expected);
}

// Files found by fuzzing the import. Each ends within the deadline as an error naming it, or
// imports what can be read, and this process goes on; before, every one of them ended it. The
// project's own passes over placements and colours check every entity and representation before
// use, so those files import here as well; the null point and the edge cycle crash the CAD
// library's transfer itself, and only the helper holds them.
TEST_F(CadReaderTest, FilesThatCrashedTheImportEndAsErrorsOrImportWhatCanBeRead)
{
    const QString crashers = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step/");
    // The header of the null point's file says "ISO-10303-1": with the right one it still crashes.
    QFile nullPoint(crashers + "transfer-cartesianpoint-null-segv.stp");
    ASSERT_TRUE(nullPoint.open(QIODevice::ReadOnly));
    QByteArray repaired = nullPoint.readAll();
    repaired.replace("ISO-10303-1;", "ISO-10303-21;");
    {
        QFile file(path("null-point.stp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(repaired);
    }
    struct Case
    {
        QString file;
        // The failure, or "" when the file imports.
        std::string failure;
        bool readsHere;
    };
    const std::string crashed = "it crashed (signal ";
    const std::vector<Case> cases{
        {crashers + "placements-cdsr-unset-segv.stp", "", true},
        {crashers + "placements-computesrrwt-null-rep-segv.stp", "", true},
        {crashers + "colours-getcolors-null-style-segv.stp", "", true},
        {crashers + "transfer-cartesianpoint-null-segv.stp", crashed, false},
        {path("null-point.stp"), crashed, false},
        {crashers + "transfer-orientededge-stack-overflow.stp", crashed, false},
    };
    for (const Case& c : cases) {
        for (const bool isolate : {true, false}) {
            if (!isolate && !c.readsHere)
                continue;
            const QString name = QFileInfo(c.file).fileName();
            SCOPED_TRACE(name.toStdString() + (isolate ? " in the helper" : " here"));
            editor::CADReader::Options options = cadReaderOptions({c.file});
            options.isolate = isolate;
            options.limits.deadline = std::chrono::seconds(20);
            QElapsedTimer took;
            took.start();
            const CadReaderRun run = cadReaderRun(options);
            EXPECT_LT(took.elapsed(), 30000);
            EXPECT_EQ(run.events.back(), "finished");
            const auto failure = std::find_if(run.events.begin(), run.events.end(),
                                              [](const std::string& e) { return e.rfind("failed:", 0) == 0; });
            if (c.failure.empty()) {
                EXPECT_EQ(failure, run.events.end()) << *failure;
                EXPECT_EQ(run.events[run.events.size() - 2], "succeeded");
                EXPECT_FALSE(editor::urdf::descendantsOfType<editor::urdf::Body>(run.root.get()).empty());
            } else {
                ASSERT_NE(failure, run.events.end());
                EXPECT_EQ(
                    failure->rfind("failed:The STEP reader stopped on " + name.toStdString() + ": " + c.failure, 0), 0u)
                    << *failure;
                EXPECT_EQ(run.root->childCount(), 0u);
            }
        }
    }
}

// Every file of the crashing inputs, in a helper that has read nothing before and in one that
// has just read a sound file: each ends within its deadline the same both ways, as listed, with
// what it imported or with a failure that names it. A file added to the folder fails here until
// its ending is listed.
TEST_F(CadReaderTest, EveryCrashingFileEndsTheSameInAFreshHelperAndInAReusedOne)
{
    const QDir crashers(QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step"));
    // "succeeded", or the start of the failure after "failed:Unable to read <name>: " or
    // "failed:The STEP reader stopped on <name>: ".
    const std::map<std::string, std::string> endings{
        {"colours-getcolors-null-style-segv.stp", "succeeded"},
        {"placements-cdsr-unset-segv.stp", "succeeded"},
        {"placements-computesrrwt-null-rep-segv.stp", "succeeded"},
        {"step-dups-4g-apart-damaged.stp", "entity number #4294967305 is past what the STEP reader can read"},
        {"step-dups-4g-apart-reads-clean.stp", "entity number #4294967297 is past what the STEP reader can read"},
        {"step-entity-number-2pow31.stp", "entity number #2147483648 is past what the STEP reader can read"},
        {"step-placement-missing-axis.stp", "succeeded"},
        {"step-reused-reader-hangs.stp", "succeeded"},
        {"transfer-cartesianpoint-null-segv.stp", "it crashed (signal "},
        {"transfer-orientededge-stack-overflow.stp", "it crashed (signal "},
    };
    const QStringList files = crashers.entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(static_cast<std::size_t>(files.size()), endings.size());
    const QString sound = writeTwoArms("arms.step");
    // Helpers are kept for requests with their memory limit: one no other request has asks for a
    // new helper.
    std::size_t unusedLimit = (std::size_t(2) << 30) + 4096;
    const std::size_t sharedLimit = std::size_t(2) << 30;
    for (const QString& file : files) {
        const std::string name = file.toStdString();
        SCOPED_TRACE(name);
        const auto ending = endings.find(name);
        if (ending == endings.end()) {
            ADD_FAILURE() << "no ending is listed for " << name;
            continue;
        }
        const auto readIn = [&](std::size_t memoryLimit) {
            editor::CADReader::Options options = cadReaderOptions({crashers.filePath(file)});
            options.limits.deadline = std::chrono::seconds(20);
            options.limits.memoryLimit = memoryLimit;
            QElapsedTimer took;
            took.start();
            const CadReaderRun run = cadReaderRun(options);
            EXPECT_LT(took.elapsed(), 30000);
            return run.events;
        };
        const std::vector<std::string> fresh = readIn(unusedLimit);
        unusedLimit += 4096;
        editor::CADReader::Options before = cadReaderOptions({sound});
        before.limits.memoryLimit = sharedLimit;
        ASSERT_EQ(cadReaderRun(before).events.back(), "finished");
        const std::vector<std::string> reused = readIn(sharedLimit);
        EXPECT_EQ(fresh, reused);
        ASSERT_GE(fresh.size(), 2u);
        EXPECT_EQ(fresh.back(), "finished");
        for (const std::string& event : fresh) {
            EXPECT_EQ(event.find("made no progress"), std::string::npos) << event;
            if (event.rfind("failed:", 0) == 0 || event.rfind("warned:", 0) == 0) {
                EXPECT_NE(event.find(name), std::string::npos) << event;
            }
        }
        if (ending->second == "succeeded") {
            EXPECT_EQ(fresh[fresh.size() - 2], "succeeded") << ::testing::PrintToString(fresh);
        } else {
            const bool listed = std::any_of(fresh.begin(), fresh.end(), [&](const std::string& event) {
                return event.rfind("failed:Unable to read " + name + ": " + ending->second, 0) == 0
                       || event.rfind("failed:The STEP reader stopped on " + name + ": " + ending->second, 0) == 0;
            });
            EXPECT_TRUE(listed) << ::testing::PrintToString(fresh);
        }
    }
}

// The smallest reproducer of the placements' crash: a sound one-box file and one context-dependent
// shape representation without its two references. The box alone imports, and still does.
TEST_F(CadReaderTest, APlacementWithoutItsReferencesIsPassedOver)
{
    const QString file = writeParts("box.step", {{"Box", editor::testing::stepFixtureBox(10, 20, 30),
                                                  cadReaderTrsf(1, 2, 3), std::nullopt, std::nullopt}});
    ASSERT_TRUE(editor::testing::replaceInStepFile(file, "ENDSEC;\nEND-ISO-10303-21;",
                                                   "#9001=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION($,$);\n"
                                                   "ENDSEC;\nEND-ISO-10303-21;"));
    editor::CADReader::Options options = cadReaderOptions({file});
    options.isolate = false;
    const CadReaderRun run = cadReaderRun(options);
    EXPECT_EQ(run.events[run.events.size() - 2], "succeeded");
    const editor::urdf::Link* box = cadReaderLink(*run.root, "Box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(cadReaderPose(*run.root, box).translation().isApprox(Eigen::Vector3d(1, 2, 3), 1e-9));
}

// A helper that crashes, goes silent or takes too much memory ends its file with the reason, and
// the run goes on with the next file. Stand-in helpers play the part.
TEST_F(CadReaderTest, AHelperThatFailsEndsItsFileWithTheReason)
{
    const auto script = [&](const char* name, const QByteArray& body) {
        const QString file = path(QString::fromLatin1(name));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n" + body + "\n");
        out.close();
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
        return file.toStdString();
    };
    struct Case
    {
        std::string worker;
        std::size_t memoryLimit;
        std::chrono::milliseconds deadline;
        std::string reason;
    };
    using std::chrono::milliseconds;
    const std::vector<Case> cases{
        {script("silent.sh", "exec sleep 30"), 0, milliseconds(500), "it made no progress for 0.5 s"},
        {script("crashing.sh", "kill -SEGV $$"), 0, milliseconds(20000), "it crashed (signal 11"},
        {script("greedy.sh", "exec python3 -c 'b = b\"x\" * (400 << 20); import time; time.sleep(30)'"), 100u << 20,
         milliseconds(20000), "it needed more than 100 MB of memory"},
        {"/nonexistent/editor_step_import_worker", 0, milliseconds(20000),
         "its helper program /nonexistent/editor_step_import_worker could not be started"},
    };
    const QString arms = writeTwoArms("arms.step");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worker);
        editor::CADReader::Options options = cadReaderOptions({arms, arms});
        options.workerPath = c.worker;
        options.limits.deadline = c.deadline;
        options.limits.memoryLimit = c.memoryLimit;
        const CadReaderRun run = cadReaderRun(options);
        ASSERT_EQ(run.events.size(), 5u);
        for (const std::size_t failure : {1u, 3u}) {
            EXPECT_EQ(run.events[failure].rfind("failed:The STEP reader stopped on arms.step: " + c.reason, 0), 0u)
                << run.events[failure];
        }
        EXPECT_EQ(run.events.back(), "finished");
    }
}

// Every helper the pool may have is held by answers not yet released: the file waits for a free
// one no longer than the deadline and ends with that reason.
TEST_F(CadReaderTest, AFileFindingEveryHelperHeldEndsAtTheDeadline)
{
    std::vector<rm::HelperAnswer> held;
    rm::HelperLimits limits;
    limits.deadline = std::chrono::seconds(20);
    // The STEP helper refuses a request it does not understand, and its failed answer holds it.
    for (std::size_t i = 0; i < rm::helperPoolCapacity(); ++i)
        held.push_back(rm::callHelper(EDITOR_STEP_IMPORT_WORKER, "not a request", limits));
    std::atomic<bool> ended{false};
    std::thread releaser([&] {
        for (int waited = 0; waited < 10000 && !ended; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended)
            held.clear();
    });

    editor::CADReader::Options options = cadReaderOptions({writeTwoArms("arms.step")});
    options.limits.deadline = std::chrono::milliseconds(300);
    const CadReaderRun run = cadReaderRun(options);
    ended = true;
    releaser.join();
    held.clear();
    const std::string expected =
        "failed:The STEP reader stopped on arms.step: it waited longer than 0.3 s for a free helper";
    EXPECT_NE(std::find(run.events.begin(), run.events.end(), expected), run.events.end())
        << ::testing::PrintToString(run.events);
    EXPECT_EQ(run.events.back(), "finished");
}

// The deadline counts from the helper's last news: a large file whose read goes on reporting its
// progress may take longer than the deadline altogether.
TEST_F(CadReaderTest, AReadThatReportsProgressMayTakeLongerThanTheDeadline)
{
    const QString file = editor::testing::stepFixtureGridFile(400);
    ASSERT_FALSE(file.isEmpty());
    editor::CADReader::Options options = cadReaderOptions({file});
    // Longer than the parser's longest silence (it builds its model without a word, some tenths
    // of a second for this file), shorter than the whole read.
#ifdef RM_SANITIZED
    options.limits.deadline = std::chrono::seconds(30);
#else
    options.limits.deadline = std::chrono::seconds(3);
#endif
    QElapsedTimer took;
    took.start();
    const CadReaderRun run = cadReaderRun(options);
    EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
    if (took.elapsed() < options.limits.deadline.count())
        GTEST_SKIP() << "the read took " << took.elapsed() << " ms, less than the deadline";
}

// A file that defines entity numbers twice and has syntax errors imports in a new helper, with
// its parser's complaints, but a helper that had read any file before now and then never ended
// on it. Each import of it, one after another and after a sound file, ends with the same answer.
TEST_F(CadReaderTest, ADamagedFileEndsTheSameEveryTimeItIsImportedAgain)
{
    const QString damaged = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step/step-reused-reader-hangs.stp");
    const QString sound = writeTwoArms("arms.step");
    std::vector<std::string> first;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Every other one follows a sound file in the same helpers.
        if (i % 2 == 1) {
            EXPECT_EQ(cadReaderRun(cadReaderOptions({sound})).events.back(), "finished");
        }
        editor::CADReader::Options options = cadReaderOptions({damaged});
        options.limits.deadline = std::chrono::seconds(20);
        const CadReaderRun run = cadReaderRun(options);
        if (first.empty())
            first = run.events;
        ASSERT_EQ(run.events, first);
    }
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[first.size() - 3].rfind("warned:step-reused-reader-hangs.stp was read with ", 0), 0u)
        << first[first.size() - 3];
    EXPECT_EQ(first[first.size() - 2], "succeeded");
}

// Two files with entities numbered 2^32 apart, which the parser reads as one number: the first
// read without a complaint, the second with unresolved references. Read one after the other in
// the same helpers, the second now and then never ended, gave fewer unresolved references than it
// has, or crashed its helper. Each now ends the same every time: refused for its first number past
// the parser's range, before any helper reads it.
TEST_F(CadReaderTest, FilesNumberedPastTheParsersRangeEndTheSameEveryTime)
{
    const QString shared = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step/");
    const QStringList files{shared + "step-dups-4g-apart-reads-clean.stp", shared + "step-dups-4g-apart-damaged.stp"};
    std::vector<std::vector<std::string>> first(files.size());
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        for (qsizetype f = 0; f < files.size(); ++f) {
            SCOPED_TRACE(QFileInfo(files[f]).fileName().toStdString());
            editor::CADReader::Options options = cadReaderOptions({files[f]});
            options.limits.deadline = std::chrono::seconds(20);
            QElapsedTimer took;
            took.start();
            const CadReaderRun run = cadReaderRun(options);
            EXPECT_LT(took.elapsed(), 10000);
            if (first[f].empty())
                first[f] = run.events;
            ASSERT_EQ(run.events, first[f]);
        }
    }
    for (const std::vector<std::string>& events : first) {
        EXPECT_EQ(events.back(), "finished");
        for (const std::string& event : events) {
            EXPECT_EQ(event.find("made no progress"), std::string::npos) << event;
            EXPECT_EQ(event.find("crashed"), std::string::npos) << event;
        }
    }
    const std::vector<std::string> clean{"message:Reading file step-dups-4g-apart-reads-clean.stp",
                                         "failed:Unable to read step-dups-4g-apart-reads-clean.stp: entity number "
                                         "#4294967297 is past what the STEP reader can read",
                                         "finished"};
    EXPECT_EQ(first[0], clean);
    const std::vector<std::string> damaged{"message:Reading file step-dups-4g-apart-damaged.stp",
                                           "failed:Unable to read step-dups-4g-apart-damaged.stp: entity number "
                                           "#4294967305 is past what the STEP reader can read",
                                           "finished"};
    EXPECT_EQ(first[1], damaged);
}

namespace {

// The statements of a STEP file's data section, each with its ";".
struct CadReaderStatements
{
    QByteArray head;
    std::vector<QByteArray> data;
    QByteArray tail;
};

CadReaderStatements cadReaderStatements(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    CadReaderStatements statements;
    const qsizetype begin = text.indexOf("DATA;") + 5;
    const qsizetype end = text.lastIndexOf("ENDSEC;");
    statements.head = text.left(begin);
    statements.tail = text.mid(end);
    for (qsizetype at = begin; at < end;) {
        const qsizetype stop = text.indexOf(';', at);
        statements.data.push_back(text.mid(at, stop + 1 - at));
        at = stop + 1;
    }
    return statements;
}

void cadReaderWrite(const QString& path, const CadReaderStatements& statements)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(statements.head);
    for (const QByteArray& statement : statements.data)
        file.write(statement);
    file.write(statements.tail);
}

} // namespace

// Files damaged the same way, made here from a sound one: a run of entities copied further down
// under the same numbers, with syntax errors or without. Each is known for what it is, so that it
// goes to a helper that has read nothing before, and each read after other files ends with the
// same answer (whether a reused helper would hang on them hangs on what its memory holds: with
// these, now and then).
TEST_F(CadReaderTest, FilesThatDefineEntitiesTwiceEndTheSameAfterOtherFiles)
{
    const QString sound = writeTwoArms("arms.step");
    EXPECT_FALSE(editor::CADReader::definesAnEntityTwice(sound));
    const CadReaderStatements original = cadReaderStatements(sound);
    ASSERT_GT(original.data.size(), 500u);
    struct Damage
    {
        const char* name;
        std::size_t copiedFrom;
        std::size_t copiedCount;
        bool syntaxErrors;
    };
    const std::vector<Damage> damages{
        {"copied.step", 30, 300, false},
        {"copied-broken.step", 30, 300, true},
        {"copied-short-broken.step", 10, 60, true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        CadReaderStatements damaged = original;
        const std::vector<QByteArray> copy(damaged.data.begin() + damage.copiedFrom,
                                           damaged.data.begin() + damage.copiedFrom + damage.copiedCount);
        damaged.data.insert(damaged.data.begin() + damage.copiedFrom + damage.copiedCount + 70, copy.begin(),
                            copy.end());
        if (damage.syntaxErrors) {
            // A type name with a hole in it, a reference that lost a digit, and a string that never
            // ends, after the copy.
            for (std::size_t i = damage.copiedFrom + damage.copiedCount; i < damaged.data.size(); ++i)
                if (damaged.data[i].contains("DIRECTION(")) {
                    damaged.data[i].replace("DIRECTION(", QByteArray("DIR\0\0TION(", 10));
                    break;
                }
            for (std::size_t i = damage.copiedFrom; i < damaged.data.size(); ++i)
                if (damaged.data[i].contains("LINE('',#")) {
                    damaged.data[i].replace("LINE('',#", "LINE('',#%");
                    break;
                }
            for (std::size_t i = damaged.data.size() / 2; i < damaged.data.size(); ++i)
                if (damaged.data[i].contains("CARTESIAN_POINT('',(")) {
                    damaged.data[i] =
                        damaged.data[i].left(damaged.data[i].indexOf("CARTESIAN_POINT")) + "CARTESIAN_POINT(');";
                    break;
                }
        }
        const QString file = path(QString::fromLatin1(damage.name));
        cadReaderWrite(file, damaged);
        EXPECT_TRUE(editor::CADReader::definesAnEntityTwice(file));
        std::vector<std::string> first;
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cadReaderRun(cadReaderOptions({sound})).events.back(), "finished");
            editor::CADReader::Options options = cadReaderOptions({file});
            options.limits.deadline = std::chrono::seconds(20);
            const CadReaderRun run = cadReaderRun(options);
            if (first.empty())
                first = run.events;
            ASSERT_EQ(run.events, first);
        }
        // A damaged file may crash the CAD library's transfer, which only a helper can hold: that
        // is an answer too, the same every time. None may hang.
        EXPECT_EQ(first.back(), "finished");
        for (const std::string& event : first)
            EXPECT_EQ(event.find("made no progress"), std::string::npos) << event;
    }
}

// What counts as a second definition of an entity number: "#n =" with or without blanks, in a
// file of one line or many; references and numbers defined once do not count. Numbers count as
// the parser reads them, 32 bits of strtol's value: #4294967301 is #5 again, numbers past strtol's
// range are all -1, and leading zeros change nothing. A number the parser reads as another one,
// defined or referred to, or #0, is out of its range.
TEST_F(CadReaderTest, EntityNumbersDefinedTwiceAreFoundWhereverTheyStand)
{
    struct Case
    {
        const char* data;
        bool twice;
        bool outOfRange;
    };
    const std::vector<Case> cases{
        {"#1=A(#2);#2=B();#3=C(#1,#2);", false, false},
        {"#1=A(#2);#2=B();#1=C();", true, false},
        {"#10 = A(#2);\n#2 =\n B();\n#10\t= C();", true, false},
        {"#7=A(#7,#7,#7);#8=B('#7');", false, false},
        {"#123456789012=A();#123456789012=B();", true, true},
        {"#200000000=A();#300000000=B();#200000000=C();", true, false},
        {"#5=A();#50=B();#500=C();#5000=D();", false, false},
        {"#=A();#=B();# 1=C();# 1=D();", false, false},
        {"#5=A();#4294967301=B();", true, true},
        {"#4294967301=A();\n#5 = B();", true, true},
        {"#9=A();#4294967305=B(#9);#4294967306=C();", true, true},
        {"#4294967301=A();#4294967302=B();", false, true},
        {"#99999999999999999999=A();#88888888888888888888=B();", true, true},
        {"#9223372036854775807=A();#4294967295=B();", true, true},
        {"#005=A();#5=B();", true, false},
        {"#000000000000000000000000000007=A();", false, false},
        {"#2147483647=A(#1);#1=B();", false, false},
        {"#2147483648=A();", false, true},
        {"#1=A(#4294967297);", false, true},
        {"#0=A();", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const QString file = path("scan.step");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n") + c.data + "\nENDSEC;\nEND-ISO-10303-21;\n");
        out.close();
        EXPECT_EQ(editor::CADReader::definesAnEntityTwice(file), c.twice);
        const editor::CADReader::EntityNumbers numbers = editor::CADReader::scanEntityNumbers(file);
        EXPECT_EQ(numbers.definedTwice, c.twice);
        EXPECT_EQ(numbers.outOfRange, c.outOfRange);
        EXPECT_EQ(numbers.sound(), !c.twice && !c.outOfRange);
    }
    EXPECT_FALSE(editor::CADReader::definesAnEntityTwice(path("missing.step")));
    EXPECT_TRUE(editor::CADReader::scanEntityNumbers(path("missing.step")).sound());
    const QString shared = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step/");
    for (const char* name : {"step-dups-4g-apart-reads-clean.stp", "step-dups-4g-apart-damaged.stp"}) {
        SCOPED_TRACE(name);
        const editor::CADReader::EntityNumbers numbers = editor::CADReader::scanEntityNumbers(shared + name);
        EXPECT_TRUE(numbers.definedTwice);
        EXPECT_TRUE(numbers.outOfRange);
        EXPECT_FALSE(numbers.tooLarge.isEmpty());
    }
}

// The first entity number of 2^31 or more that the parser would read, defined or referred to: its
// scanner reads numbers in data, not in text (which ends only at a quote followed by blanks and a
// "," or ")"), not in comments, not after the end of the data.
TEST_F(CadReaderTest, EntityNumbersPastTheParsersRangeAreFoundWhereTheParserReadsThem)
{
    struct Case
    {
        QByteArray data;
        QByteArray tooLarge;
    };
    const std::vector<Case> cases{
        {"#1=A(#2);#2=B();", ""},
        {"#2147483647=A(#1);#1=B();", ""},
        {"#2147483648=A();", "2147483648"},
        {"#1=A(#2147483648);", "2147483648"},
        {"#1=A(#3000000000);#4294967296=B();", "3000000000"},
        {"#4294967301 \t= A();", "4294967301"},
        {"#0000002147483648=A();", "2147483648"},
        {"#123456789012345678901234567890=A();", "123456789012345678901234..."},
        {"#1=A('#3000000000');", ""},
        {"#1=A('it''s #3000000000', #2);#2=B();", ""},
        {"#1=A('a'b #3000000000' ,#2);#2=B();", ""},
        {"#1=A('a' ,#3000000000);", "3000000000"},
        {"/* #3000000000 */#1=A();", ""},
        {"/* ** */#1=A(#3000000000);", "3000000000"},
        {"#1=A();\nENDSEC;\nEND-ISO-10303-21;\n#3000000000=B();", ""},
        {"#1=A(#0);", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        const QString file = path("numbers.step");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n") + c.data + "\nENDSEC;\nEND-ISO-10303-21;\n");
        out.close();
        EXPECT_EQ(editor::CADReader::scanEntityNumbers(file).tooLarge, c.tooLarge);
    }
}

// A number of 2^31 or more crashed the parser (the shared reproducer, "#2147483648"). Such a file
// is refused before the parser sees it, with the number, here and without a helper; and so is one
// whose numbers are 2^32 apart, which the parser read as one.
TEST_F(CadReaderTest, AFileNumberedPastTheParsersRangeIsRefusedWithTheNumber)
{
    const QString shared = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step/");
    struct Case
    {
        QString file;
        std::string number;
    };
    const std::vector<Case> cases{
        {shared + "step-entity-number-2pow31.stp", "2147483648"},
        {shared + "step-dups-4g-apart-reads-clean.stp", "4294967297"},
    };
    for (const Case& c : cases) {
        for (const bool isolate : {true, false}) {
            const std::string name = QFileInfo(c.file).fileName().toStdString();
            SCOPED_TRACE(name + (isolate ? " for the helper" : " here"));
            editor::CADReader::Options options = cadReaderOptions({c.file});
            options.isolate = isolate;
            // No helper is asked.
            options.workerPath = "/nonexistent/editor_step_import_worker";
            const std::vector<std::string> expected{"message:Reading file " + name,
                                                    "failed:Unable to read " + name + ": entity number #" + c.number
                                                        + " is past what the STEP reader can read",
                                                    "finished"};
            EXPECT_EQ(cadReaderRun(options).events, expected);
        }
    }
}

// An item-defined transformation whose second placement has a broken point and no directions
// crashed the CAD library in the project's own placement pass. Such a placement, and every other
// incomplete one, is passed over with a warning that names it; the rest of the file imports.
TEST_F(CadReaderTest, AnIncompletePlacementIsPassedOverWithAWarningNamingIt)
{
    const QString reproducer = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/step/step-placement-missing-axis.stp");
    for (const bool isolate : {true, false}) {
        SCOPED_TRACE(isolate ? "in the helper" : "here");
        editor::CADReader::Options options = cadReaderOptions({reproducer});
        options.isolate = isolate;
        options.limits.deadline = std::chrono::seconds(20);
        const CadReaderRun run = cadReaderRun(options);
        ASSERT_GE(run.events.size(), 3u) << ::testing::PrintToString(run.events);
        EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
        const auto warning = std::find_if(run.events.begin(), run.events.end(), [](const std::string& e) {
            return e.rfind("warned:step-placement-missing-axis.stp has incomplete placements", 0) == 0;
        });
        ASSERT_NE(warning, run.events.end()) << ::testing::PrintToString(run.events);
        EXPECT_NE(warning->find("#15 (a placement without a usable location)"), std::string::npos) << *warning;
    }

    // A placement the transfer never reaches (its occurrence is missing, as in that file) but the
    // placement pass does, broken in each of the ways the library cannot take, added to a sound
    // file. Each is passed over by name, and the sound part imports.
    const QString box = writeParts("box.step", {{"Box", editor::testing::stepFixtureBox(10, 20, 30),
                                                 cadReaderTrsf(1, 2, 3), std::nullopt, std::nullopt}});
    const CadReaderStatements original = cadReaderStatements(box);
    QByteArray representations[2];
    int found = 0;
    for (const QByteArray& statement : original.data)
        if (found < 2 && statement.contains("SHAPE_REPRESENTATION(") && !statement.contains("_SHAPE_REPRESENTATION")
            && !statement.contains("RELATIONSHIP")) {
            const QByteArray text = statement.trimmed();
            representations[found++] = text.left(text.indexOf(' '));
        }
    ASSERT_GE(found, 1);
    if (found == 1)
        representations[1] = representations[0];
    struct Case
    {
        const char* name;
        QByteArray point;
        QByteArray axis;
        QByteArray reference;
        const char* problem;
    };
    const QByteArray point = "CARTESIAN_POINT('',(1.,2.,3.))";
    const QByteArray up = "DIRECTION('',(0.,0.,1.))";
    const QByteArray along = "DIRECTION('',(1.,0.,0.))";
    const std::vector<Case> cases{
        {"two-coordinates.step", "CARTESIAN_POINT('',(1.,2.))", up, along, "a placement without a usable location"},
        {"no-coordinates.step", "CARTESIAN_POINT('',())", up, along, "a placement without a usable location"},
        {"zero-axis.step", point, "DIRECTION('',(0.,0.,0.))", along, "a placement without a usable axis"},
        {"short-reference.step", point, up, "DIRECTION('',(1.,0.))",
         "a placement without a usable reference direction"},
        {"parallel.step", point, up, "DIRECTION('',(0.,0.,-2.))",
         "a placement whose axis and reference direction are parallel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CadReaderStatements broken = original;
        broken.data.push_back("\n#9001 = CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#9002,#9004);\n#9002 = ( "
                              "REPRESENTATION_RELATIONSHIP('','',"
                              + representations[0] + "," + representations[1]
                              + ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#9003) "
                                "SHAPE_REPRESENTATION_RELATIONSHIP() );\n"
                                "#9003 = ITEM_DEFINED_TRANSFORMATION('','',#9010,#9020);\n"
                                "#9004 = PRODUCT_DEFINITION_SHAPE('Placement','Placement of an item',$);\n"
                                "#9010 = AXIS2_PLACEMENT_3D('',#9011,#9012,#9013);\n#9011 = "
                              + point + ";\n#9012 = " + up + ";\n#9013 = " + along
                              + ";\n#9020 = AXIS2_PLACEMENT_3D('',#9021,#9022,#9023);\n#9021 = " + c.point
                              + ";\n#9022 = " + c.axis + ";\n#9023 = " + c.reference + ";");
        const QString file = path(QString::fromLatin1(c.name));
        cadReaderWrite(file, broken);
        editor::CADReader::Options options = cadReaderOptions({file});
        options.isolate = false;
        const CadReaderRun run = cadReaderRun(options);
        ASSERT_GE(run.events.size(), 3u);
        EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
        const std::string expected = "warned:" + std::string(c.name)
                                     + " has incomplete placements, which were passed over: #9020 (" + c.problem + ")";
        EXPECT_NE(std::find(run.events.begin(), run.events.end(), expected), run.events.end())
            << ::testing::PrintToString(run.events);
        const editor::urdf::Link* link = cadReaderLink(*run.root, "Box");
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(cadReaderPose(*run.root, link).translation().isApprox(Eigen::Vector3d(1, 2, 3), 1e-9));
    }
}

// A colour with a component that the library will not take (a negative one) made it throw, and
// the whole file was lost. It cannot be decoded, so the colour before it stays: for the red
// bracket's only colour, the default yellow, with the style's transparency.
TEST_F(CadReaderTest, AColourTheLibraryRefusesLeavesTheColourBeforeIt)
{
    const QString file = writeTwoArms("arms.step");
    ASSERT_TRUE(
        editor::testing::replaceInStepFile(file, "DRAUGHTING_PRE_DEFINED_COLOUR('red')", "COLOUR_RGB('',-1.,0.,0.)"));
    editor::CADReader::Options options = cadReaderOptions({file});
    options.isolate = false;
    const CadReaderRun run = cadReaderRun(options);
    ASSERT_GE(run.events.size(), 2u);
    EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
    const editor::urdf::Link* bracket = cadReaderLink(*run.root, "Bracket");
    ASSERT_NE(bracket, nullptr);
    ASSERT_NE(cadReaderMesh(bracket), nullptr);
    const std::vector<Eigen::Vector4f> colours = cadReaderColours(*cadReaderMesh(bracket));
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_TRUE(colours[0].isApprox(Eigen::Vector4f(1.0f, 1.0f, 0.0f, 0.75f), 1e-5f)) << colours[0].transpose();
}

// A chain of assemblies as deep as the reader takes imports whole; a deeper one ends with a message
// before the CAD library's transfer recurses down it, which crashed the helper at 50,000 levels.
TEST_F(CadReaderTest, AssembliesNestedTooDeepEndWithAMessage)
{
    constexpr int limit = editor::CADReader::maximumNestingDepth;
    struct Case
    {
        int levels;
        bool isolate;
        bool imports;
    };
    const std::vector<Case> cases{
        {limit, true, true}, {limit + 1, true, false}, {limit + 1, false, false},
        {5000, true, false}, {50000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.isolate ? " levels in the helper" : " levels here"));
        const QString file = path(QStringLiteral("chain%1.step").arg(c.levels));
        ASSERT_TRUE(editor::testing::writeStepChain(file, c.levels));
        editor::CADReader::Options options = cadReaderOptions({file});
        options.isolate = c.isolate;
        options.limits.deadline = std::chrono::seconds(60);
        const CadReaderRun run = cadReaderRun(options);
        if (c.imports) {
            EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
            const editor::urdf::Link* box = cadReaderLink(*run.root, "Box");
            ASSERT_NE(box, nullptr);
            int depth = 0;
            for (const editor::urdf::Link* link = box; link != run.root.get(); link = link->parentJoint()->parentLink())
                ++depth;
            // One link per assembly, and the box's own.
            EXPECT_EQ(depth, c.levels + 1);
            EXPECT_NE(cadReaderMesh(box), nullptr);
        } else {
            EXPECT_EQ(run.events, cadReaderNestedTooDeep(file));
            EXPECT_EQ(run.root->childCount(), 0u);
        }
    }
}

// The lowest x of the link's visual meshes, in the root link's frame.
double cadReaderLowestX(const editor::urdf::Link& root, const editor::urdf::Link* link)
{
    const Eigen::Isometry3d pose = cadReaderPose(root, link);
    double lowest = std::numeric_limits<double>::infinity();
    for (const editor::urdf::Body* body : link->childrenOfType<editor::urdf::Body>())
        if (const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape()))
            for (const auto& sub : mesh->subMeshes)
                for (Eigen::Index i = 0; i < sub->vertices.cols(); ++i)
                    lowest = std::min(lowest, (pose * sub->vertices.col(i)).x());
    return lowest;
}

// The transfer also recurses through mapped items (a representation that places another one in
// it), and each level's shape carries the placements of all levels above it: 3,000 levels of
// them took 2 to 6 s and up to 779 MB, 6,000 the whole memory limit, and 50,000 crashed the
// helper (a stack overflow inside the CAD library). Mapped items and assemblies count alike, mixed
// in one chain too: as deep as the reader takes imports, with every level's placement; deeper ends
// with the depth message before the transfer.
TEST_F(CadReaderTest, MappedItemsNestedTooDeepEndWithAMessage)
{
    constexpr int limit = editor::CADReader::maximumNestingDepth;
    struct Case
    {
        int assemblies;
        int mapped;
        bool isolate;
        bool imports;
    };
    const std::vector<Case> cases{
        {1, limit - 1, true, true},
        {1, limit, true, false},
        {1, limit, false, false},
        {1, 3000, true, false},
        {1, 6000, true, false},
        {1, 50000, true, false},
        {limit / 2, limit - limit / 2, true, true},
        {limit / 2 + 1, limit - limit / 2, true, false},
        {600, 600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.assemblies) + " assemblies and " + std::to_string(c.mapped) + " mapped items"
                     + (c.isolate ? " in the helper" : " here"));
        const QString file = path(QStringLiteral("mapped%1-%2.step").arg(c.assemblies).arg(c.mapped));
        ASSERT_TRUE(editor::testing::writeStepChain(file, c.assemblies));
        ASSERT_TRUE(editor::testing::mapStepChainBox(file, c.mapped));
        editor::CADReader::Options options = cadReaderOptions({file});
        options.isolate = c.isolate;
        options.limits.deadline = std::chrono::seconds(60);
        const CadReaderRun run = cadReaderRun(options);
        if (c.imports) {
            ASSERT_GE(run.events.size(), 2u);
            EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
            const editor::urdf::Link* box = cadReaderLink(*run.root, "Box");
            ASSERT_NE(box, nullptr);
            ASSERT_NE(cadReaderMesh(box), nullptr);
            // Each mapping moved the box by 1 mm.
            EXPECT_NEAR(cadReaderLowestX(*run.root, box), c.mapped, 1e-6);
        } else {
            EXPECT_EQ(run.events, cadReaderNestedTooDeep(file));
            EXPECT_EQ(run.root->childCount(), 0u);
        }
    }
}

// Geometric sets, each holding the next, nest the transfer too: 2,000 of them kept the helper busy
// until its deadline, 50,000 crashed it. A few levels import; many end with the depth message.
TEST_F(CadReaderTest, GeometricSetsNestedTooDeepEndWithAMessage)
{
    for (const int levels : {3, 2000, 50000}) {
        SCOPED_TRACE(std::to_string(levels) + " geometric sets");
        const QString file = path(QStringLiteral("sets%1.step").arg(levels));
        ASSERT_TRUE(editor::testing::writeStepChain(file, 1));
        ASSERT_TRUE(editor::testing::nestStepChainSets(file, levels));
        editor::CADReader::Options options = cadReaderOptions({file});
        options.limits.deadline = std::chrono::seconds(60);
        const CadReaderRun run = cadReaderRun(options);
        ASSERT_GE(run.events.size(), 2u);
        if (levels < 10) {
            EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
        } else {
            EXPECT_EQ(run.events, cadReaderNestedTooDeep(file));
        }
    }
}

// A representation that maps itself, through a mapped item in it: the transfer recursed on it
// until the helper crashed. It is deeper than any depth.
TEST_F(CadReaderTest, ARepresentationThatMapsItselfEndsWithTheDepthMessage)
{
    const QString file = path("itself.step");
    ASSERT_TRUE(editor::testing::writeStepChain(file, 1));
    ASSERT_TRUE(editor::testing::mapStepChainBox(file, 2));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(in.readAll());
    in.close();
    const auto number = [&text](const QString& pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
        return match.hasMatch() ? match.captured(1) : QString();
    };
    // The innermost map, the mapped item that uses it and the representation that holds that item.
    const QRegularExpressionMatch map =
        QRegularExpression(QStringLiteral(R"(#(\d+) = REPRESENTATION_MAP\(#(\d+),#(\d+)\);)")).match(text);
    ASSERT_TRUE(map.hasMatch());
    const QString item = number(QStringLiteral(R"(#(\d+) = MAPPED_ITEM\('',#%1,)").arg(map.captured(1)));
    const QString holder = number(QStringLiteral(R"(#(\d+) = SHAPE_REPRESENTATION\('',\(#%1\),)").arg(item));
    ASSERT_FALSE(item.isEmpty() || holder.isEmpty());
    ASSERT_TRUE(editor::testing::replaceInStepFile(
        file, map.captured(0).toLatin1(),
        QStringLiteral("#%1 = REPRESENTATION_MAP(#%2,#%3);").arg(map.captured(1), map.captured(2), holder).toLatin1()));
    for (const bool isolate : {true, false}) {
        SCOPED_TRACE(isolate ? "in the helper" : "here");
        editor::CADReader::Options options = cadReaderOptions({file});
        options.isolate = isolate;
        options.limits.deadline = std::chrono::seconds(20);
        EXPECT_EQ(cadReaderRun(options).events, cadReaderNestedTooDeep(file));
    }
}

// A part made of copies of another one, placed by mapped items, as designs hold it: it imports,
// each copy where its mapping puts it.
TEST_F(CadReaderTest, APartOfMappedCopiesImports)
{
    const QString file = path("copies.step");
    ASSERT_TRUE(editor::testing::writeStepChain(file, 1));
    ASSERT_TRUE(editor::testing::mapStepChainBox(file, 1, 2));
    for (const bool isolate : {true, false}) {
        SCOPED_TRACE(isolate ? "in the helper" : "here");
        editor::CADReader::Options options = cadReaderOptions({file});
        options.isolate = isolate;
        const CadReaderRun run = cadReaderRun(options);
        ASSERT_GE(run.events.size(), 2u);
        EXPECT_EQ(run.events[run.events.size() - 2], "succeeded") << ::testing::PrintToString(run.events);
        std::vector<double> copies;
        for (const editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(run.root.get()))
            if (cadReaderMesh(link))
                copies.push_back(cadReaderLowestX(*run.root, link));
        std::sort(copies.begin(), copies.end());
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_NEAR(copies[0], 1.0, 1e-6);
        EXPECT_NEAR(copies[1], 51.0, 1e-6);
    }
}

// The depth the transfer would walk, counted on the parsed file: the longest chain of assembly
// links, a product shared by two assemblies counted once, and a cycle (a part that holds an
// assembly it is in) cut where it closes. A file with a cycle still ends, here and in a helper.
TEST_F(CadReaderTest, TheAssemblyDepthIsTheLongestChainOfAssemblyLinks)
{
    // The entity number of a product's definition in a written file.
    const auto definition = [](const QString& file, const char* product) {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(in.readAll());
        const auto number = [&text](const QString& pattern) {
            const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
            return match.hasMatch() ? match.captured(1) : QString();
        };
        const QString named = number(QStringLiteral(R"(#(\d+) = PRODUCT\('%1')").arg(QString::fromLatin1(product)));
        const QString formation =
            number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION_FORMATION\('[^']*','[^']*',#%1\))").arg(named));
        return number(QStringLiteral(R"(#(\d+) = PRODUCT_DEFINITION\('[^']*','[^']*',#%1,)").arg(formation)).toLatin1();
    };
    const auto depthOf = [](const QString& file) {
        STEPControl_Reader reader;
        EXPECT_EQ(reader.ReadFile(file.toUtf8().constData()), IFSelect_RetDone);
        return editor::CADReader::nestingDepth(reader, 1 << 20);
    };
    const auto link = [](const QByteArray& assembly, const QByteArray& component) {
        return "#900000 = NEXT_ASSEMBLY_USAGE_OCCURRENCE('x','','',#" + assembly + ",#" + component + ",$);\n";
    };

    EXPECT_EQ(depthOf(writeTwoArms("arms.step")), 2);
    for (const int levels : {1, 3, 1001}) {
        const QString file = path(QStringLiteral("chain%1.step").arg(levels));
        ASSERT_TRUE(editor::testing::writeStepChain(file, levels));
        EXPECT_EQ(depthOf(file), levels);
    }

    const QString chain = path("chain3.step");
    const QByteArray box = definition(chain, "Box");
    const QByteArray level1 = definition(chain, "Level1");
    const QByteArray level3 = definition(chain, "Level3");
    ASSERT_FALSE(box.isEmpty() || level1.isEmpty() || level3.isEmpty());
    const QString shared = path("shared.step");
    ASSERT_TRUE(QFile::copy(chain, shared));
    ASSERT_TRUE(
        editor::testing::replaceInStepFile(shared, "ENDSEC;\nEND-ISO", link(level3, level1) + "ENDSEC;\nEND-ISO"));
    EXPECT_EQ(depthOf(shared), 3);

    for (const QByteArray& closing : {link(box, level3), link(level1, level1)}) {
        SCOPED_TRACE(closing.toStdString());
        const QString cycle = path("cycle.step");
        QFile::remove(cycle);
        ASSERT_TRUE(QFile::copy(chain, cycle));
        ASSERT_TRUE(editor::testing::replaceInStepFile(cycle, "ENDSEC;\nEND-ISO", closing + "ENDSEC;\nEND-ISO"));
        const int depth = depthOf(cycle);
        EXPECT_GE(depth, 1);
        EXPECT_LE(depth, 4);
        for (const bool isolate : {true, false}) {
            editor::CADReader::Options options = cadReaderOptions({cycle});
            options.isolate = isolate;
            options.limits.deadline = std::chrono::seconds(20);
            const CadReaderRun run = cadReaderRun(options);
            EXPECT_EQ(run.events.back(), "finished");
            for (const std::string& event : run.events)
                EXPECT_EQ(event.find("stopped on"), std::string::npos) << event;
        }
    }
}

} // namespace
