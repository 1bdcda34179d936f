/*
 * Tests the shape pages through their input fields and buttons: a test makes a shape, lets the
 * factory build its page, edits child widgets and compares the shape with the number of change
 * announcements. The mesh tests also script the answers to file dialogs and questions, click Open
 * New or Export Mesh, wait for the background task, then look at the files, settings and messages
 * left behind. Length unit, default locale and import limits are shared by the whole process, so
 * whoever changes them has to put them back. The announcement counter belongs to the page built
 * last and starts again from zero with each new one.
 */
#include "properties/shape_widgets.h"
#include "widgets/background_task.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/scripted_asker.h"
#include "support/qt_application.h"

#include "concurrent/user_file_pool.h"
#include "units/units.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octree.h"
#include "rm/geometry/shapes.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPointer>
#include <QMenuBar>
#include <QMenu>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace editor::testing {
namespace {

class ShapeWidgetTest : public ::testing::Test
{
protected:
    // Qt needs its application object before the first widget is made.
    ShapeWidgetTest() { rw::test::qtApplication(); }
    ~ShapeWidgetTest() override
    {
        // Both settings outlive the test, and a later one would otherwise read its numbers in
        // metres or with a decimal comma.
        tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
        QLocale::setDefault(QLocale::c());
    }

    // The page for the shape, with a count of its announcements.
    std::unique_ptr<ShapeWidget> pageFor(rm::Shape& shape)
    {
        // The factory returns null for a shape without a page. In that case the spy of the page
        // before it stays in place.
        std::unique_ptr<ShapeWidget> page(createShapeWidget(&shape, nullptr));
        // The spy connects to a finished page, so its count covers what happens after
        // construction.
        if (page)
            spy = std::make_unique<QSignalSpy>(page.get(), &ShapeWidget::shapeChanged);
        return page;
    }
    static QDoubleSpinBox* field(QWidget* page, const char* name)
    {
        // Looks the spin box up by object name. A name that is missing, or that belongs to another
        // widget type, gives null.
        return page->findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
    }

    // Replaced by each pageFor call, so a count must be read before the next page is made. It
    // keeps its count after the page it watched is gone.
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(ShapeWidgetTest, theFactoryPicksThePageByKindAndConstructingChangesNothing)
{
    rm::Box box(Eigen::Vector3d(1, 2, 3));
    rm::Capsule capsule(4, 1);
    rm::Cone cone(4, 1);
    rm::Cylinder cylinder(4, 1);
    rm::Plane plane(Eigen::Vector3d::UnitZ(), 0);
    rm::Sphere sphere(1);
    rm::Mesh mesh;
    rm::OcTree octree(rm::PointCloud({rm::PointCloud::Point(1.0f, 0.0f, 0.0f)}), 0.1);
    // Capsule and cylinder both answer 3, so the type number does not tell these two apart.
    const std::vector<std::pair<rm::Shape*, int>> cases{{&box, 0},  {&capsule, 3}, {&cone, 2},  {&cylinder, 3},
                                                        {&mesh, 4}, {&plane, 5},   {&sphere, 6}};
    for (const auto& [shape, type] : cases) {
        auto page = pageFor(*shape);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->shapeType(), type);
        EXPECT_EQ(spy->count(), 0);
    }
    // An octree has no page, and the answer is null rather than an empty widget.
    EXPECT_EQ(createShapeWidget(&octree, nullptr), nullptr);
}

// Every field: a value it accepts, one it refuses, in millimetres and in metres.
TEST_F(ShapeWidgetTest, fieldsConvertLengthsAndRefuseValuesWithoutSize)
{
    // One editable field: how to make a shape for it, the spin box's object name, and how to read
    // the stored number back past the page.
    struct Case
    {
        std::string name;
        std::function<std::unique_ptr<rm::Shape>()> make;
        const char* field;
        std::function<double(const rm::Shape&)> read;
        double stored; // before the edit, shown converted
    };
    const std::vector<Case> cases{
        {"box x", [] { return std::make_unique<rm::Box>(Eigen::Vector3d(250, 2, 3)); }, "xSize",
         [](const rm::Shape& s) { return static_cast<const rm::Box&>(s).size.x(); }, 250},
        {"box z", [] { return std::make_unique<rm::Box>(Eigen::Vector3d(1, 2, 250)); }, "zSize",
         [](const rm::Shape& s) { return static_cast<const rm::Box&>(s).size.z(); }, 250},
        {"cylinder length", [] { return std::make_unique<rm::Cylinder>(250, 10); }, "lengthBox",
         [](const rm::Shape& s) { return static_cast<const rm::Cylinder&>(s).length; }, 250},
        {"capsule radius", [] { return std::make_unique<rm::Capsule>(40, 250); }, "radiusBox",
         [](const rm::Shape& s) { return static_cast<const rm::Capsule&>(s).radius; }, 250},
        {"cone radius", [] { return std::make_unique<rm::Cone>(40, 250); }, "radius",
         [](const rm::Shape& s) { return static_cast<const rm::Cone&>(s).radius; }, 250},
        {"sphere radius", [] { return std::make_unique<rm::Sphere>(250); }, "radiusBox",
         [](const rm::Shape& s) { return static_cast<const rm::Sphere&>(s).radius; }, 250},
    };
    for (const auto unit : {tamsor::LengthUnit::Millimetre, tamsor::LengthUnit::Metre}) {
        tamsor::setLengthUnit(unit);
        // Stored units per shown unit. A stored 250 shows as 250 in millimetres and 0.25 in
        // metres, and an entered 0.5 is stored as 0.5 or 500.
        const double factor = unit == tamsor::LengthUnit::Metre ? 1000.0 : 1.0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (factor == 1.0 ? " mm" : " m"));
            // Each round edits its shape, so every case starts from a new one for each unit.
            std::unique_ptr<rm::Shape> shape = c.make();
            auto page = pageFor(*shape);
            QDoubleSpinBox* box = field(page.get(), c.field);
            ASSERT_NE(box, nullptr);
            EXPECT_DOUBLE_EQ(box->value(), c.stored / factor);
            EXPECT_EQ(box->suffix(), factor == 1.0 ? "mm" : "m");
            // 0.5 differs from both starting values, 250 and 0.25. A spin box signals a change
            // only when its value really changes.
            box->setValue(0.5);
            EXPECT_DOUBLE_EQ(c.read(*shape), 0.5 * factor);
            EXPECT_EQ(spy->count(), 1);
            // Neither zero nor a negative size reaches the shape, which stays at the 0.5 * factor
            // accepted before.
            for (const double refused : {0.0, -3.0}) {
                box->setValue(refused);
                EXPECT_DOUBLE_EQ(c.read(*shape), 0.5 * factor);
            }
            EXPECT_EQ(spy->count(), 1) << "a refused value is not announced";
        }
    }
}

TEST_F(ShapeWidgetTest, fieldsShowValuesBeyondTheirRangeClampedAndStoreOnlyWhenEdited)
{
    // Twice the field's upper limit of 100000. Building the page must not write the clamped number
    // back, or merely looking at a shape would change it.
    rm::Box box(Eigen::Vector3d(200000, 2, 3));
    auto boxPage = pageFor(box);
    EXPECT_EQ(field(boxPage.get(), "xSize")->value(), 100000);
    EXPECT_EQ(box.size.x(), 200000);
    rm::Sphere sphere(2e6);
    // The temporary page lives to the end of this statement, long enough for its field to be read.
    EXPECT_EQ(field(pageFor(sphere).get(), "radiusBox")->value(), 1e6);
    rm::Plane plane(Eigen::Vector3d(-1, 0, 1), 5);
    auto planePage = pageFor(plane);
    EXPECT_EQ(field(planePage.get(), "xBox")->value(), 0) << "a negative component shows as the minimum";
    // Editing y may write y alone. If the page copied all three fields into the normal, the 0
    // shown for x would replace the stored -1.
    field(planePage.get(), "yBox")->setValue(1);
    EXPECT_LT(plane.normal.x(), 0.0) << "the shape keeps it";
    // Counts for the plane's page, the last one built, and so for the y edit alone.
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(ShapeWidgetTest, aPlaneNormalNeedsAPositiveComponentAndIsNotNormalised)
{
    rm::Plane plane(Eigen::Vector3d::UnitZ(), 0);
    auto page = pageFor(plane);
    // The normal goes from (0, 0, 1) to (1, 0, 1) to (1, 0, 0), each step kept at the length
    // entered. Clearing x as well would leave (0, 0, 0), which has no direction, so that edit is
    // refused and two announcements remain.
    field(page.get(), "xBox")->setValue(1);
    EXPECT_EQ(plane.normal, Eigen::Vector3d(1, 0, 1));
    field(page.get(), "zBox")->setValue(0);
    EXPECT_EQ(plane.normal, Eigen::Vector3d(1, 0, 0));
    field(page.get(), "xBox")->setValue(0);
    EXPECT_EQ(plane.normal, Eigen::Vector3d(1, 0, 0)) << "refused";
    EXPECT_EQ(field(page.get(), "xBox")->value(), 0) << "the field keeps what was entered";
    EXPECT_EQ(spy->count(), 2);

    // Comes after the count above is checked, since the next pageFor call starts a new spy.
    tamsor::setLengthUnit(tamsor::LengthUnit::Metre);
    rm::Plane far(Eigen::Vector3d::UnitZ(), 250);
    auto metres = pageFor(far);
    EXPECT_DOUBLE_EQ(field(metres.get(), "distBox")->value(), 0.25);
    // Unlike a size, a distance of zero is meaningful: the plane then passes through the origin.
    field(metres.get(), "distBox")->setValue(0);
    EXPECT_EQ(far.offset, 0) << "every distance is taken";
    EXPECT_FALSE(metres->findChild<QCheckBox*>(QStringLiteral("halfSpaceBox"))->isChecked());
}

TEST_F(ShapeWidgetTest, typedLengthsFollowACommaDecimalLocale)
{
    // Has to come before the page is built, because widgets take the default locale when they are
    // created.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    tamsor::setLengthUnit(tamsor::LengthUnit::Metre);
    rm::Box box(Eigen::Vector3d(250, 2, 3));
    auto page = pageFor(box);
    QDoubleSpinBox* x = field(page.get(), "xSize");
    EXPECT_EQ(x->text(), "0,25m");
    // A spin box selects its number without the suffix, so the typed keys replace 0,25 and leave
    // the m. The comma must be read as the decimal sign for 0.5 m to be stored as 500.
    x->selectAll();
    QTest::keyClicks(x, QStringLiteral("0,5"));
    EXPECT_DOUBLE_EQ(box.size.x(), 500.0);
}

TEST_F(ShapeWidgetTest, aCapsuleStaysACapsule)
{
    // Cylinder and capsule pages share a type number, so this checks that an edit goes into the
    // capsule it was given and does not turn it into a cylinder.
    rm::Capsule capsule(40, 5);
    auto page = pageFor(capsule);
    field(page.get(), "lengthBox")->setValue(60);
    EXPECT_EQ(capsule.type(), rm::ShapeType::Capsule);
    EXPECT_EQ(capsule.length, 60);
}

// Adds a real mesh, separate settings and scripted dialogs. The page is built at the first
// meshPage call, which lets a test prepare the mesh beforehand.
class MeshShapeWidgetTest : public ShapeWidgetTest
{
protected:
    MeshShapeWidgetTest()
    {
        mesh = rm::loadMesh(urdf::testing::pandaMeshes + "/collision/finger.stl");
        // A relative name in place of the path it was loaded from, so that tests can see which
        // part of the name a newly opened file replaces.
        mesh->setFilename("meshes/finger.stl");
    }
    MeshShapeWidget* meshPage()
    {
        // After page.reset() the next call builds a page from the mesh's present state, with a new
        // spy counting from zero. The cast holds because the factory is given a mesh here.
        if (!page)
            page.reset(static_cast<MeshShapeWidget*>(pageFor(*mesh).release()));
        return page.get();
    }

    // Clicks the button and waits for the read or write it started, if any.
    void clickAndWait(QPushButton* button)
    {
        button->click();
        // Waiting runs the event loop, which the task needs to report its end. If the click
        // started nothing, the condition is true at once and there is no delay.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !meshPage()->runningTask(); }, 60000));
    }

    IsolatedSettings settings;
    // Tests set the file name, filter, choices and replies in the log before a click and read the
    // recorded questions and warnings after it. Records add up from click to click unless a test
    // clears them, which is why later checks expect a size of 2.
    ScriptedAnswers answers;
    std::unique_ptr<rm::Mesh> mesh;
    // Declared after the mesh so that it is destroyed first: the page was built on a plain pointer
    // to that mesh.
    std::unique_ptr<MeshShapeWidget> page;
};

TEST_F(MeshShapeWidgetTest, openNewReplacesTheMeshInPlaceWithOneAnnouncement)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("parts"));
    const QString bracket = dir.filePath("parts/bracket.stl");
    // A copy under another name in another folder. The page should show the new file name in the
    // old relative folder, which gives meshes/bracket.stl.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(urdf::testing::pandaMeshes) + "/collision/hand.stl", bracket));
    mesh->scale(0.5);
    // Others may hold a pointer to this mesh, so opening a file has to refill the same object and
    // not swap it for another.
    const rm::Mesh* identity = mesh.get();
    EXPECT_EQ(meshPage()->scaleBox->value(), 0.5);

    answers.log.fileName = bracket;
    clickAndWait(meshPage()->loadBtn);
    // Loading also moves the scale field from 0.5 to 1. If that counted as an edit, there would be
    // a second announcement.
    EXPECT_EQ(spy->count(), 1) << "the scale field follows without an edit of its own";
    EXPECT_EQ(meshPage()->pathLineEdit->text(), "meshes/bracket.stl");
    EXPECT_EQ(meshPage()->scaleBox->value(), 1.0);
    EXPECT_EQ(mesh.get(), identity);
    EXPECT_EQ(mesh->scale(), Eigen::Vector3d::Ones());
    EXPECT_EQ(QSettings().value("MeshLoadPath").toString(), bracket);
    // Linux names are case-sensitive: both cases are offered.
    EXPECT_TRUE(answers.log.fileQuestions.last().startsWith("Select a mesh file | "));
    EXPECT_TRUE(answers.log.fileQuestions.last().contains("*.stl *.STL"));
    EXPECT_TRUE(answers.log.fileQuestions.last().endsWith(";;All Files (*.*)"));
}

TEST_F(MeshShapeWidgetTest, aFileThatFailsOrIsCancelledLeavesTheMeshAlone)
{
    const std::uint64_t triangles = mesh->triangleCount();
    // No file name is scripted yet, so this click stands for a cancelled dialog, and a plain click
    // is enough as no task follows.
    meshPage()->loadBtn->click();
    EXPECT_EQ(meshPage()->runningTask(), nullptr) << "a cancelled choice reads nothing";
    EXPECT_FALSE(QSettings().contains("MeshLoadPath"));
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.stl");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Nine bytes, where a binary STL needs 84 before its first triangle.
    file.write("too short");
    file.close();
    answers.log.fileName = broken;
    clickAndWait(meshPage()->loadBtn);
    EXPECT_EQ(spy->count(), 0);
    EXPECT_EQ(mesh->triangleCount(), triangles);
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_TRUE(answers.log.warnings[0].startsWith("Error loading mesh: "));
    // A chosen path is remembered even if its file cannot be read, while the cancelled choice
    // above stored none.
    EXPECT_EQ(QSettings().value("MeshLoadPath").toString(), broken);
}

// The folder macro has to expand to a string literal, since QStringLiteral builds its data at
// compile time.
const QString hangingMesh =
    QStringLiteral(RIGWRIGHT_TESTDATA_DIR) + QStringLiteral("/crashers/mesh/assimp-smd-nodes-hang-in-process.smd");

rm::HelperLimits limitsWithDeadline(std::chrono::milliseconds deadline)
{
    // Everything but the deadline keeps its default.
    rm::HelperLimits limits;
    limits.deadline = deadline;
    return limits;
}

// A file on which the mesh reader never returns, through the button a user clicks: the window
// gets its events at once and keeps getting them (a timer ticks, a menu opens), a progress window
// names the file, and its Cancel ends the read with the mesh as it was. Before, the click held
// the window until the import deadline, a minute later.
TEST_F(MeshShapeWidgetTest, openNewOfAHangingFileKeepsTheWindowLiveUntilCancelled)
{
    // Only Cancel ends this read.
    MeshShapeWidget::setImportLimits([] { return limitsWithDeadline(std::chrono::minutes(10)); });
    // The limits are static and apply to mesh pages in later tests too. The guard clears them even
    // when a failed ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { MeshShapeWidget::setImportLimits({}); });
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("File"));
    menu->addAction(QStringLiteral("Open"));
    // Built without pageFor because the window is to own this page. The fixture's spy is therefore
    // not set here, and the test uses its own.
    auto* own = static_cast<MeshShapeWidget*>(createShapeWidget(mesh.get(), &window));
    QSignalSpy announced(own, &ShapeWidget::shapeChanged);
    window.setCentralWidget(own);
    window.show();
    const std::uint64_t triangles = mesh->triangleCount();

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    answers.log.fileName = hangingMesh;
    own->loadBtn->click();
    // The task may be deleted while the waits below run events. A QPointer then turns null, which
    // the conditions check, where a plain pointer would dangle.
    QPointer<BackgroundTask> task = own->runningTask();
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(own->loadBtn->isEnabled()) << "one read at a time";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return task && task->progressDialog() && task->progressDialog()->isVisible(); }, 30000));
    QProgressDialog* progress = task->progressDialog();
    EXPECT_TRUE(progress->labelText().startsWith(QStringLiteral("Reading assimp-smd-nodes-hang-in-process.smd...")))
        << progress->labelText().toStdString();
    EXPECT_FALSE(progress->isModal());
    // The ticker fires every 10 ms, but only while events are handled. Five ticks mean the event
    // loop kept running during the read.
    EXPECT_GE(ticks, 5);
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000));
    menu->hide();
    EXPECT_EQ(announced.count(), 0);
    EXPECT_TRUE(answers.log.warnings.isEmpty());

    // The dialog's Cancel button, found by type because it has no name to ask for here.
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // The click only asks for the end. The task goes away later, through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !own->runningTask(); }, 30000));
    EXPECT_EQ(announced.count(), 0);
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << "a cancel is no failure";
    EXPECT_EQ(mesh->triangleCount(), triangles);
    EXPECT_TRUE(own->loadBtn->isEnabled());
}

// Left alone, the same file ends at the deadline the preferences set, with the reader's message.
TEST_F(MeshShapeWidgetTest, aHangingFileEndsAtTheImportDeadlineOfThePreferences)
{
    // 1500 ms is far below the minute clickAndWait allows, and it appears in the message as 1.5 s.
    MeshShapeWidget::setImportLimits([] { return limitsWithDeadline(std::chrono::milliseconds(1500)); });
    const auto restore = qScopeGuard([] { MeshShapeWidget::setImportLimits({}); });
    answers.log.fileName = hangingMesh;
    clickAndWait(meshPage()->loadBtn);
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_EQ(answers.log.warnings[0],
              "Error loading mesh: Importing '" + hangingMesh + "' took longer than 1.5 s; the import was stopped");
    EXPECT_EQ(spy->count(), 0);
}

// The body page drops a mesh page (another body shown, the shape type switched) while its file
// is read: the read's result reaches nothing, nor the page's old working copy.
TEST_F(MeshShapeWidgetTest, aPageDroppedWhileItsFileIsReadChangesNothing)
{
    const std::uint64_t triangles = mesh->triangleCount();
    answers.log.fileName = QString::fromStdString(urdf::testing::pandaMeshes) + "/collision/hand.stl";
    // Two ways to lose a page: release() leaves the object alive but let go of, while the reset
    // destroys it with the read still under way.
    for (const bool destroyed : {false, true}) {
        meshPage()->loadBtn->click();
        // The read must still be running at this point, or dropping the page would prove nothing.
        ASSERT_NE(meshPage()->runningTask(), nullptr);
        if (destroyed)
            page.reset();
        else
            meshPage()->release();
        // Blocks this thread until the reader is done, so a result posted to it is still waiting.
        // The short wait afterwards runs the event loop and gives that result its chance to do
        // harm.
        EXPECT_TRUE(tamsor::userFilePool()->waitForDone(60000));
        QTest::qWait(50);
        EXPECT_EQ(mesh->triangleCount(), triangles);
        EXPECT_EQ(spy->count(), 0);
        // Makes the next round start with a new page and spy. In the second round the page is
        // already gone and this does nothing.
        page.reset();
    }
}

// Open New and Export Mesh start where the last file was, or in what is left of its folder.
// Before, they started in folders that no longer existed (or in a documents folder never made).
TEST_F(MeshShapeWidgetTest, fileChoicesStartInAFolderThatIsThere)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).absolutePath();
    // One missing folder here and two in the next line: both times the nearest folder that exists
    // is the root.
    QSettings().setValue("MeshLoadPath", root + "/gone/part.stl");
    QSettings().setValue("MeshSavePath", root + "/also/gone/part.glb");
    meshPage()->loadBtn->click();
    meshPage()->exportBtn->click();
    ASSERT_EQ(answers.log.fileQuestions.size(), 2);
    EXPECT_TRUE(answers.log.fileQuestions[0].startsWith("Select a mesh file | " + root + " | "))
        << answers.log.fileQuestions[0].toStdString();
    EXPECT_TRUE(answers.log.fileQuestions[1].startsWith("Save Mesh file | " + root + " | "))
        << answers.log.fileQuestions[1].toStdString();
}

TEST_F(MeshShapeWidgetTest, theScaleFieldScalesUniformlyToTheEnteredXFactor)
{
    // Taken while the mesh is at scale 1, so that doubling the scale must double the corner.
    const Eigen::Vector3d corner = mesh->boundingBox().max();
    meshPage()->scaleBox->setValue(2);
    EXPECT_EQ(mesh->scale(), Eigen::Vector3d::Constant(2));
    EXPECT_TRUE(mesh->boundingBox().max().isApprox(2 * corner));
    EXPECT_EQ(spy->count(), 1);
    meshPage()->scaleBox->setValue(0);
    EXPECT_EQ(mesh->scale(), Eigen::Vector3d::Constant(2));
    EXPECT_EQ(spy->count(), 1);

    // This call multiplies the present scale: (2, 2, 2) by (0.25, 1, 1). The new page shows the x
    // factor 0.5. Entering 2 is four times that, and the same ratio on all axes gives (2, 8, 8),
    // so the proportions survive.
    mesh->scale(Eigen::Vector3d(0.25, 1, 1)); // stored (0.5, 2, 2)
    page.reset();
    meshPage()->scaleBox->setValue(2);
    EXPECT_TRUE(mesh->scale().isApprox(Eigen::Vector3d(2, 8, 8)));

    // Brings x from 2 to 1.23456789, which the field shows rounded to four decimals.
    mesh->scale(1.0 / 2.0 * 1.23456789);
    page.reset();
    EXPECT_EQ(meshPage()->scaleBox->text(), "1.2346x");
}

TEST_F(MeshShapeWidgetTest, exportWritesTheWholeFileOrNothing)
{
    QTemporaryDir dir;
    // Replaces the dots of the whole path, folders included, so that no part of it can pass for an
    // extension.
    const QString noDot = dir.filePath("out/part").replace('.', '_');
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    answers.log.fileName = noDot;
    clickAndWait(meshPage()->exportBtn);
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_EQ(answers.log.warnings[0], "Failed to save mesh.: Invalid export filename");
    EXPECT_EQ(QSettings().value("MeshSavePath").toString(), noDot);

    answers.log.fileName = dir.filePath("out/part.nosuchformat");
    clickAndWait(meshPage()->exportBtn);
    EXPECT_EQ(answers.log.warnings.size(), 2);
    // Hidden entries are listed too, since a staging folder whose name starts with a dot would
    // otherwise go unseen.
    EXPECT_TRUE(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty())
        << "a failed export leaves nothing behind";

    answers.log.fileName = dir.filePath("out/part.stl");
    clickAndWait(meshPage()->exportBtn);
    // Still the two warnings from the failures above, so this export added none.
    EXPECT_EQ(answers.log.warnings.size(), 2);
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"part.stl"});
    EXPECT_EQ(rm::loadMesh(dir.filePath("out/part.stl").toStdString())->triangleCount(), mesh->triangleCount());
    EXPECT_TRUE(answers.log.fileQuestions.last().contains("(*.stl *.STL)"));
    EXPECT_EQ(spy->count(), 0) << "export never changes the mesh";
}

// Export Mesh offers the formats whose files read back, and a typed name takes
// the first of them with its extension: the mesh library's binary FBX could not
// be read back, its ASCII FBX can.
TEST_F(MeshShapeWidgetTest, exportOffersOnlyFormatsThatReadBack)
{
    const QStringList entries = MeshShapeWidget::exportFilter().split(";;");
    // One entry for each offered format, separated by the ";;" that Qt file dialogs use.
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(rm::offeredExportFormats().size()));
    EXPECT_TRUE(entries.contains("Autodesk FBX (ascii) (*.fbx *.FBX)")) << entries.join("\n").toStdString();
    // "GL Transmission Format (*" runs on into the pattern's bracket, so it finds an entry whose
    // description ends there but not one with more words after that name.
    for (const char* refused :
         {"Autodesk FBX (binary)", "GL Transmission Format (*", "Step Files", "Assimp XML", "Assimp JSON", "pbrt"})
        EXPECT_FALSE(MeshShapeWidget::exportFilter().contains(refused)) << refused;

    QTemporaryDir dir;
    answers.log.fileName = dir.filePath("part.fbx");
    clickAndWait(meshPage()->exportBtn);
    EXPECT_TRUE(answers.log.warnings.isEmpty());
    EXPECT_EQ(rm::loadMesh(dir.filePath("part.fbx").toStdString())->triangleCount(), mesh->triangleCount());

    // A name alone (no filter chosen) picks its format by its extension.
    QSettings().remove("MeshSavePath");
    // The json formats are among those refused above, so this name must give a message and no
    // file.
    answers.log.fileName = dir.filePath("part.json");
    clickAndWait(meshPage()->exportBtn);
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_EQ(answers.log.warnings[0], "Failed to save mesh.: Could not save the mesh file " + dir.filePath("part.json")
                                           + ": The file extension json can not be saved.");
    EXPECT_FALSE(QFile::exists(dir.filePath("part.json")));
}

// The filter entry of the offered format with this id.
QString filterOf(const char* id)
{
    // Builds the entry in the same form as the dialog's filter, for example "Stereolithography
    // (binary) (*.stl *.STL)". The texts are compared as a whole, so both must change together.
    for (const rm::ExportFormat& format : rm::offeredExportFormats())
        if (format.id == id) {
            const QString extension = QString::fromStdString(format.fileExtension);
            return QStringLiteral("%1 (*.%2 *.%3)")
                .arg(QString::fromStdString(format.description), extension, extension.toUpper());
        }
    // Marks the test as failed but lets it run on with an empty filter.
    ADD_FAILURE() << id << " is not offered";
    return {};
}

QByteArray bytesOf(const QString& file)
{
    QFile in(file);
    // A file that cannot be opened reads as empty, so the caller's comparison fails instead of the
    // helper.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder)
{
    QStringList files;
    // Goes through subfolders and hidden files and gives paths relative to the folder. Sorting
    // makes the list independent of directory order. Empty folders do not appear, so a caller who
    // cares about them has to check separately.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The format of the filter chosen is the one written, whatever the typed name's extension says or
// lacks. Before, the extension alone decided: binary STL came out as text and OBJ without
// material file still wrote one.
TEST_F(MeshShapeWidgetTest, exportWritesTheFormatOfTheFilterChosen)
{
    const std::uint64_t triangles = mesh->triangleCount();
    // A binary STL is an 80-byte header, a 4-byte count and 50 bytes per triangle: 12 triangles
    // make 684 bytes. The exact size also rules out a cut or padded file.
    const auto binaryStl = [&](const QByteArray& bytes) {
        return !bytes.startsWith("solid") && bytes.size() == 84 + 50 * static_cast<qsizetype>(triangles);
    };
    const auto textStl = [](const QByteArray& bytes) { return bytes.startsWith("solid"); };
    const auto binaryPly = [](const QByteArray& bytes) { return bytes.contains("format binary_little_endian"); };
    const auto textPly = [](const QByteArray& bytes) { return bytes.contains("format ascii"); };
    const auto obj = [](const QByteArray& bytes) { return bytes.contains("\nv ") || bytes.startsWith("v "); };
    struct Case
    {
        const char* format;
        const char* typed;
        // In the sorted order of filesIn, with the mesh file last, because the loop reads back
        // written.last().
        QStringList written;
        std::function<bool(const QByteArray&)> holds;
    };
    // The extension is added only where the name lacks it: "part." gets no second dot, "part.v2"
    // keeps its .v2 as part of the name, and PART.STL keeps its capitals.
    const Case cases[] = {
        {"stlb", "part.stl", {"part.stl"}, binaryStl},  {"stlb", "part", {"part.stl"}, binaryStl},
        {"stlb", "part.", {"part.stl"}, binaryStl},     {"stlb", "part.v2", {"part.v2.stl"}, binaryStl},
        {"stl", "PART.STL", {"PART.STL"}, textStl},     {"objnomtl", "part.obj", {"part.obj"}, obj},
        {"obj", "part", {"part.mtl", "part.obj"}, obj}, {"plyb", "part.ply", {"part.ply"}, binaryPly},
        {"ply", "part", {"part.ply"}, textPly},
    };
    QTemporaryDir dir;
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.typed);
        // A folder for each case, so the list of files shows what this export alone wrote.
        const QString out = dir.filePath(QString::number(folder++));
        ASSERT_TRUE(QDir().mkpath(out));
        answers.log.fileName = out + "/" + c.typed;
        answers.log.chosenFilter = filterOf(c.format);
        clickAndWait(meshPage()->exportBtn);
        EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join("\n").toStdString();
        // Cleared so that a failure in one case is not reported again by the next.
        answers.log.warnings.clear();
        EXPECT_TRUE(answers.log.questions.isEmpty()) << answers.log.questions.join("\n").toStdString();
        EXPECT_EQ(filesIn(out), c.written);
        const QString file = out + "/" + c.written.last();
        EXPECT_TRUE(c.holds(bytesOf(file))) << bytesOf(file).left(80).toStdString();
        const auto back = rm::loadMesh(file.toStdString());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->triangleCount(), triangles);
        EXPECT_EQ(QSettings().value("MeshSavePath").toString(), file) << "the next export proposes the file written";
    }
    EXPECT_EQ(spy->count(), 0);

    // The next dialog starts in the format the last file was written in, or else in the first
    // format of its extension.
    answers.log.fileName.clear();
    // With the name cleared the dialog is cancelled and writes nothing. It only records the filter
    // it opened with, here the one of the last case above.
    meshPage()->exportBtn->click();
    EXPECT_EQ(answers.log.shownFilters.last(), filterOf("ply"));
    // Text and binary STL share an extension, so the path alone could not bring the binary filter
    // back. The format itself has to be remembered.
    answers.log.fileName = dir.filePath("last.stl");
    answers.log.chosenFilter = filterOf("stlb");
    clickAndWait(meshPage()->exportBtn);
    answers.log.fileName.clear();
    meshPage()->exportBtn->click();
    EXPECT_EQ(answers.log.shownFilters.last(), filterOf("stlb"));
    // No export wrote this path, so the remembered format does not apply. Of the two formats with
    // this extension, the one with a material file comes first.
    QSettings().setValue("MeshSavePath", dir.filePath("renamed.obj"));
    meshPage()->exportBtn->click();
    EXPECT_EQ(answers.log.shownFilters.last(), filterOf("obj"));
}

// A name with the extension of another format than the one chosen: the user says which is meant,
// and nothing is written unasked.
TEST_F(MeshShapeWidgetTest, aNameWithTheExtensionOfAnotherFormatAsksWhichIsMeant)
{
    QTemporaryDir dir;
    answers.log.fileName = dir.filePath("part.obj");
    answers.log.chosenFilter = filterOf("stlb");
    clickAndWait(meshPage()->exportBtn);
    // No choice is scripted for the first click, which stands for closing the question.
    ASSERT_EQ(answers.log.questions.size(), 1);
    EXPECT_EQ(answers.log.questions[0], "Save Mesh file: The name part.obj has the extension of Wavefront OBJ format "
                                        "files, but the format chosen is Stereolithography (binary).");
    ASSERT_EQ(answers.log.offered.size(), 1);
    EXPECT_EQ(answers.log.offered[0], (QStringList{"Write part.stl as Stereolithography (binary)",
                                                   "Write part.obj as Wavefront OBJ format", "Cancel"}));
    EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << "closing the question writes nothing";
    EXPECT_TRUE(answers.log.warnings.isEmpty());

    answers.log.choices = {"Write part.stl as Stereolithography (binary)"};
    clickAndWait(meshPage()->exportBtn);
    EXPECT_EQ(filesIn(dir.path()), QStringList{"part.stl"});
    EXPECT_FALSE(bytesOf(dir.filePath("part.stl")).startsWith("solid"));
    EXPECT_EQ(QSettings().value("MeshSavePath").toString(), dir.filePath("part.stl"));

    answers.log.choices = {"Write part.obj as Wavefront OBJ format"};
    clickAndWait(meshPage()->exportBtn);
    // The OBJ brings its material file, and part.stl is still there from the choice before.
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"part.mtl", "part.obj", "part.stl"}));
    EXPECT_EQ(rm::loadMesh(dir.filePath("part.obj").toStdString())->triangleCount(), mesh->triangleCount());
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join("\n").toStdString();
}

// The dialog asks before replacing the file named; a name completed after it is asked about too.
TEST_F(MeshShapeWidgetTest, aCompletedNameAsksBeforeReplacingAFile)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("part.stl");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Contents that no export would write, so a replaced file is easy to tell.
    file.write("kept");
    file.close();
    // The dialog sees the name "part", which does not exist, and has no reason to ask. The filter
    // then completes it to part.stl, which does, so the page must ask for itself.
    answers.log.fileName = dir.filePath("part");
    answers.log.chosenFilter = filterOf("stlb");
    answers.log.replies = {false};
    clickAndWait(meshPage()->exportBtn);
    ASSERT_EQ(answers.log.questions.size(), 1);
    EXPECT_EQ(answers.log.questions[0], "Save Mesh file: part.stl already exists.\nDo you want to replace it?");
    EXPECT_EQ(bytesOf(kept), "kept");

    answers.log.replies = {true};
    clickAndWait(meshPage()->exportBtn);
    EXPECT_EQ(answers.log.questions.size(), 2);
    EXPECT_EQ(rm::loadMesh(kept.toStdString())->triangleCount(), mesh->triangleCount());
    EXPECT_EQ(filesIn(dir.path()), QStringList{"part.stl"});
}

// A full disk, a texture that cannot be embedded, a name without extension in a dotted folder:
// each message names the file the user chose, never the folder the export is staged in, and
// nothing stays behind. Before, they named ".mesh-export-XXXXXX/part.stl" or no file at all.
TEST_F(MeshShapeWidgetTest, exportErrorsNameTheChosenFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.d");
    ASSERT_TRUE(QDir().mkpath(out));
    // Exports once under the typed name, checks that neither files nor folders stay in the target,
    // and returns the first warning, or an empty text if there was none. A null format means that
    // no filter was chosen.
    const auto failure = [&](const QString& typed, const char* format) {
        answers.log.warnings.clear();
        answers.log.fileName = out + "/" + typed;
        answers.log.chosenFilter = format ? filterOf(format) : QString();
        // Forgets the last export, whose format would otherwise be the one the dialog starts in.
        if (!format)
            QSettings().remove("MeshSavePath");
        clickAndWait(meshPage()->exportBtn);
        EXPECT_TRUE(filesIn(out).isEmpty()) << filesIn(out).join(", ").toStdString();
        EXPECT_TRUE(QDir(out).entryList(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        return answers.log.warnings.value(0).toStdString();
    };

    {
        // A disk that takes 100 bytes of the file.
        std::signal(SIGXFSZ, SIG_IGN);
        // A write beyond this limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with "File too large" instead, much as on a full disk.
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Lowers the soft limit alone. A process without privileges could not raise the hard limit
        // again, and all later tests would be held to 100 bytes.
        const rlimit bounded{100, previous.rlim_max};
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &previous); });
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bounded), 0);
        // A binary STL with a single triangle already takes 134 bytes, so the limit is sure to be
        // hit.
        EXPECT_EQ(failure("part.stl", "stlb"),
                  "Failed to save mesh.: Could not write " + out.toStdString() + "/part.stl: File too large");
        EXPECT_EQ(failure("part", "obj"),
                  "Failed to save mesh.: Could not write " + out.toStdString() + "/part.obj: File too large");
    }

    // The folder out.d has a dot and the file name has none. Searching the whole path for the last
    // dot would find "d/part" as the extension.
    const std::string noExtension = failure("part", nullptr);
    EXPECT_EQ(noExtension,
              "Failed to save mesh.: The mesh file " + out.toStdString() + "/part has no extension so can't be saved.");

    // The material stays on the mesh and would affect further exports, so this case comes last.
    rm::Material image;
    image.channels[rm::Material::Diffuse].texture = rm::TextureImage{};
    mesh->materials.push_back(image);
    EXPECT_EQ(failure("part.glb", "glb2"),
              "Failed to save mesh.: Could not save the mesh file " + out.toStdString()
                  + "/part.glb: Exporting embedded RGBA textures is currently unsupported.");
}

// Texture files go beside the mesh file, in the folders the mesh file names them by. A file of
// that name with other contents is the user's: it stays, and the mesh is not written with the
// wrong image. Before, textures in folders were dropped with the staging folder.
TEST_F(MeshShapeWidgetTest, texturesGoWithTheMeshFileAndReplaceNoOtherImage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source/wood.png");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("source")));
    QFile image(source);
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("wood grain");
    image.close();
    rm::Material wood;
    // First the place the image is read from, then the relative name the mesh file gives it, which
    // decides the folder it is written to.
    wood.channels[rm::Material::Diffuse].texture = rm::TextureFile{source.toStdString(), "textures/wood.png", {}};
    mesh->materials.push_back(wood); // every sub-mesh without one takes the only material

    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    answers.log.fileName = out + "/part.obj";
    answers.log.chosenFilter = filterOf("obj");
    clickAndWait(meshPage()->exportBtn);
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join("\n").toStdString();
    EXPECT_EQ(filesIn(out), (QStringList{"part.mtl", "part.obj", "textures/wood.png"}));
    EXPECT_EQ(bytesOf(out + "/textures/wood.png"), "wood grain");
    EXPECT_TRUE(bytesOf(out + "/part.mtl").contains("textures/wood.png"));

    // Again: the same image is there already, and the mesh file is replaced.
    clickAndWait(meshPage()->exportBtn);
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join("\n").toStdString();

    // Opening for writing empties the file, so the exported image gives way to other contents
    // under the same name.
    QFile other(out + "/textures/wood.png");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("the user's own picture");
    other.close();
    const QByteArray written = bytesOf(out + "/part.obj");
    // With the old mesh file out of the way, a part.obj found after the next export could only
    // have come from that export.
    QFile::remove(out + "/part.obj");
    clickAndWait(meshPage()->exportBtn);
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_EQ(answers.log.warnings[0], "Failed to save mesh.: Could not save the mesh file " + out
                                           + "/part.obj: it needs its own " + out
                                           + "/textures/wood.png beside it, and a different file of that name is "
                                             "there already; that file is left as it is");
    EXPECT_EQ(bytesOf(out + "/textures/wood.png"), "the user's own picture");
    // part.mtl is left from the earlier exports, and the missing part.obj shows that the refused
    // one wrote no mesh.
    EXPECT_EQ(filesIn(out), (QStringList{"part.mtl", "textures/wood.png"}));
    // Confirms that part.obj had been there with contents before it was removed, so its absence
    // above means something.
    EXPECT_FALSE(written.isEmpty());
}

} // namespace
} // namespace editor::testing
