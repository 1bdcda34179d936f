/*
 * Drives the property page of visual and collision bodies through its real widgets and checks the
 * result in the document, the page and the undo stack. The pattern is to select elements, act on
 * the page, then count the undo steps and read the bodies back. The first body in a selection is
 * the one the page shows, and an edit goes to the other selected bodies as one step. Files and
 * colours come from prepared answers instead of dialogs, and a switch to a mesh has to be waited
 * for because its file is read in the background.
 */
#include "editor/properties/property_fixture.h"
#include "tamsor/widgets/widget_test_support.h"

#include "properties/body_widget.h"
#include "properties/shape_widgets.h"
#include "panels/urdf_context_menu.h"
#include "concurrent/user_file_pool.h"

#include "editor/cell/description_worlds.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octree.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/io/mesh_import.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPointer>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace editor::testing {
namespace {

// Looks the page up anew at each call, so a test that has changed the selection gets the page now
// shown instead of holding on to an earlier one.
class BodyWidgetTest : public PropertyPageTest
{
protected:
    // Starts with an empty undo stack, so that the step counts in the tests begin at zero.
    BodyWidgetTest() { stack().clear(); }

    BodyWidget* bodyPage() { return page<BodyWidget>(); }
    void chooseType(const QString& name)
    {
        QComboBox* box = bodyPage()->shapeTypeBox();
        // findText gives -1 for a name that is not in the list, which would clear the choice
        // instead of choosing a type.
        box->setCurrentIndex(box->findText(name));
    }
    // A switch to a mesh reads the chosen file in the background.
    void chooseMeshAndWait()
    {
        chooseType("Mesh");
        // The wait ends when the page has no read left, which is so after a success, a failure and
        // when no read began at all. Callers therefore check the outcome themselves.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !bodyPage()->meshRead(); }, 60000));
    }
    urdf::Body* shapelessBody()
    {
        // The body gets a null shape on purpose. The stack is cleared after it is added, so the
        // next step counted is the test's own.
        auto* body = append(base, new urdf::Body(urdf::Body::Visual,
                                                 std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity())));
        stack().clear();
        return body;
    }
    // Dereferences the shape unchecked, so it must not be called on a body without one.
    static const rm::Shape& shapeOf(const urdf::Body* body) { return *body->shape(); }
};

// On a panel as wide as the main window gives it, in the light and the dark theme, every text of
// the body page and of each shape's page shows whole: the mesh page's buttons go one below the
// other. Before, they read "Export Mes" and "Open Ne".
TEST_F(BodyWidgetTest, nothingIsCutOnAPanelOfTheDefaultWidthInEitherTheme)
{
    panel.resize(narrowPanelWidth, 700);
    panel.show();
    auto mesh = std::make_unique<rm::Mesh>();
    rm::SubMesh triangle;
    // The columns of the identity matrix are the points (1,0,0), (0,1,0) and (0,0,1), so the
    // single triangle has a real area.
    triangle.vertices = Eigen::Matrix3Xd::Identity(3, 3);
    triangle.triangles.push_back({0, 1, 2});
    mesh->addSubMesh(std::move(triangle));
    mesh->setFilename("meshes/a_rather_long_name_for_a_part.stl");
    std::vector<std::unique_ptr<rm::Shape>> shapes;
    shapes.push_back(std::move(mesh));
    shapes.push_back(std::make_unique<rm::Box>(Eigen::Vector3d(1, 2, 3)));
    shapes.push_back(std::make_unique<rm::Cylinder>(1, 2));
    shapes.push_back(std::make_unique<rm::Cone>(1, 2));
    shapes.push_back(std::make_unique<rm::Sphere>(1));
    shapes.push_back(std::make_unique<rm::Plane>(Eigen::Vector3d(0, 0, 1), 1));
    for (const std::unique_ptr<rm::Shape>& shape : shapes) {
        // The document gets a clone because the list keeps its shape for the second theme and for
        // the type in the failure text.
        document->setBodyShape(baseVisual, shape->clone());
        for (const bool dark : {false, true}) {
            // The optional is made anew in each round, so a dark palette ends with its round and
            // does not reach the light round of the next shape.
            std::optional<tamsor::test::DarkPalette> palette;
            if (dark)
                palette.emplace();
            QIcon::setThemeName(dark ? tamsor::darkIconTheme : tamsor::lightIconTheme);
            const std::string what = std::to_string(shape->type()) + (dark ? ", dark" : ", light");
            // Selecting nothing first makes the next select a real change, so the page is shown
            // again under the palette and icon theme just set.
            select({});
            select({baseVisual});
            ASSERT_NE(bodyPage(), nullptr) << what;
            // Lets pending layout and style events run, since the check for cut texts depends on
            // the final widget sizes.
            QApplication::processEvents();
            EXPECT_TRUE(cutTexts(bodyPage()).isEmpty())
                << what << ": " << cutTexts(bodyPage()).join(", ").toStdString();
        }
    }
    // The icon theme name belongs to the whole application, so it is put back for the tests that
    // follow.
    QIcon::setThemeName(tamsor::lightIconTheme);
}

TEST_F(BodyWidgetTest, theKindSwitchIsOneStepForEverySelectedBodyAndSkipsLinks)
{
    // The link upper sits between the bodies, so the switch has to pass over it and still reach
    // those after it.
    select({baseVisual, upper, baseVisual2, lowerCollision});
    ASSERT_NE(bodyPage(), nullptr);
    EXPECT_EQ(bodyPage()->kindButtons()->checkedId(), urdf::Body::Visual);
    // The button ids are the Body kind values, so the same enum finds a button and reads the
    // checked one.
    bodyPage()->kindButtons()->button(urdf::Body::Collision)->click();
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stack().text(0), "Toggle Collision/Visual");
    for (const urdf::Body* body : {baseVisual, baseVisual2, lowerCollision})
        EXPECT_EQ(body->kind(), urdf::Body::Collision);
    EXPECT_EQ(upper->name(), "upper");
    stack().undo();
    EXPECT_EQ(baseVisual->kind(), urdf::Body::Visual);
    EXPECT_EQ(bodyPage()->kindButtons()->checkedId(), urdf::Body::Visual) << "undo reloads the page";
}

TEST_F(BodyWidgetTest, aNewShapeTypeIsSizedFromTheShownBodysShapeAndGoesToEveryBody)
{
    // With sides 2, 1 and 4 the cases expect length 4 and radius 1 for the cylinder and the cone,
    // radius 2 for the sphere, which is half the longest side, and offset 4 along z for the plane.
    baseVisual->setShape(std::make_unique<rm::Box>(Eigen::Vector3d(2, 1, 4)));
    struct Case
    {
        QString type;
        std::function<bool(const rm::Shape&)> expected;
    };
    const std::vector<Case> cases{
        {"Cylinder",
         [](const rm::Shape& s) {
             // In each case the type is compared before the sizes, so a wrong type fails the check
             // before any size is read.
             const auto& c = static_cast<const rm::Cylinder&>(s);
             return s.type() == rm::ShapeType::Cylinder && c.length == 4 && c.radius == 1;
         }},
        {"Cone",
         [](const rm::Shape& s) {
             const auto& c = static_cast<const rm::Cone&>(s);
             return s.type() == rm::ShapeType::Cone && c.length == 4 && c.radius == 1;
         }},
        {"Sphere",
         [](const rm::Shape& s) {
             return s.type() == rm::ShapeType::Sphere && static_cast<const rm::Sphere&>(s).radius == 2;
         }},
        {"Plane",
         [](const rm::Shape& s) {
             const auto& p = static_cast<const rm::Plane&>(s);
             return s.type() == rm::ShapeType::Plane && p.normal == Eigen::Vector3d::UnitZ() && p.offset == 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        select({baseVisual, upper, lowerCollision, baseVisual2});
        // Empties the stack for each case, so that step 0 is the command of this case.
        stack().clear();
        chooseType(c.type);
        ASSERT_EQ(steps(), 1);
        EXPECT_EQ(stack().text(0), "Set Shape Type");
        for (const urdf::Body* body : {baseVisual, lowerCollision, baseVisual2})
            EXPECT_TRUE(c.expected(shapeOf(body)));
        // Compares two conditions: the page reports shape type 3 exactly when the case is the
        // cylinder. A page left over from another case fails here too.
        EXPECT_EQ(bodyPage()->shapeWidget()->shapeType() == 3, c.type == "Cylinder");
        // Undo also gives the shown body its box of 2, 1 and 4 back, from which the next case is
        // sized.
        stack().undo();
        EXPECT_EQ(shapeOf(lowerCollision).type(), rm::ShapeType::Box);
    }
}

TEST_F(BodyWidgetTest, noneIsOfferedOnlyToABodyWithoutShapeWhichGetsADefaultShape)
{
    const auto noneEnabled = [this] {
        // A combo box has no call of its own to ask whether an entry is enabled, so the flag is
        // read from its item model. Entry 0 is "None".
        return qobject_cast<QStandardItemModel*>(bodyPage()->shapeTypeBox()->model())->item(0)->isEnabled();
    };
    select({baseVisual});
    EXPECT_FALSE(noneEnabled());
    urdf::Body* empty = shapelessBody();
    select({empty});
    EXPECT_TRUE(noneEnabled());
    EXPECT_EQ(bodyPage()->shapeTypeBox()->currentText(), "None");
    EXPECT_EQ(bodyPage()->shapeWidget(), nullptr);
    chooseType("Sphere");
    ASSERT_EQ(steps(), 1);
    // There is no earlier shape to take a size from, so the radius is the default 50.
    EXPECT_EQ(static_cast<const rm::Sphere&>(shapeOf(empty)).radius, 50.0);

    // Back to a body with a shape, then to one without: "None" and no page.
    select({baseVisual});
    // The undo takes the sphere away while another body is shown. Selecting the body again must
    // then show its present state and not the sphere page from before.
    stack().undo();
    select({empty});
    EXPECT_EQ(bodyPage()->shapeTypeBox()->currentText(), "None");
    EXPECT_EQ(bodyPage()->shapeWidget(), nullptr);
}

TEST_F(BodyWidgetTest, anOctreeShowsNoTypeAndNoShapePage)
{
    // The element menu follows the selection as it does in the editor.
    UrdfContextMenu::instance();
    baseVisual->setShape(std::make_unique<rm::OcTree>(rm::PointCloud({rm::PointCloud::Point(1.0f, 0.0f, 0.0f)}), 0.1));
    select({baseVisual});
    // Index -1 means that no entry is chosen. That differs from "None", which is entry 0 and
    // stands for a body without a shape.
    EXPECT_EQ(bodyPage()->shapeTypeBox()->currentIndex(), -1);
    EXPECT_EQ(bodyPage()->shapeWidget(), nullptr);
}

TEST_F(BodyWidgetTest, aPickedColourIsOneStepInSinglePrecision)
{
    select({baseVisual, baseVisual2, upper});
    BodyWidget* page = bodyPage();
    // Without a colour the button is disabled and has no background of its own.
    EXPECT_FALSE(page->colourButton()->isEnabled());
    EXPECT_TRUE(page->colourButton()->styleSheet().isEmpty());

    page->colourSwitch()->setChecked(true);
    // Turning the colour on is a step by itself, so the pick that follows is the second one.
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stack().text(0), "Modify Colour");
    EXPECT_TRUE(baseVisual2->hasColor());

    answers.log.colour = QColor(128, 64, 255, 255);
    page->colourButton()->click();
    ASSERT_EQ(steps(), 2);
    EXPECT_EQ(stack().text(1), "Modify Colour");
    for (const urdf::Body* body : {baseVisual, baseVisual2}) {
        // 128/255 is 0.50196081 in single precision but 0.50196078 in double. The difference is
        // far beyond the tolerance of this check, so it shows that the value went through a float.
        EXPECT_DOUBLE_EQ(body->color()[0], 0.501960813999176);
        EXPECT_EQ(body->color()[0], static_cast<double>(128.0f / 255.0f));
        EXPECT_EQ(body->color()[3], 1.0);
    }
    EXPECT_EQ(page->colourButton()->styleSheet(), "background-color: rgba(128, 64, 255, 255);");
    EXPECT_EQ(answers.log.questions.last(), "Select a Body Colour");

    // Cancelled: nothing.
    answers.log.colour = QColor();
    // A default QColor is invalid, which is also what QColorDialog returns when it is cancelled.
    page->colourButton()->click();
    EXPECT_EQ(steps(), 2);

    // Off keeps the colour values; on brings them back.
    page->colourSwitch()->setChecked(false);
    ASSERT_EQ(steps(), 3);
    EXPECT_FALSE(baseVisual->hasColor());
    // The green part is still 64/255 although the body now counts as having no colour. This is
    // what the last check builds on when it expects the old background again.
    EXPECT_EQ(baseVisual->color()[1], static_cast<double>(64.0f / 255.0f));
    select({baseVisual});
    EXPECT_FALSE(bodyPage()->colourButton()->isEnabled());
    EXPECT_TRUE(bodyPage()->colourButton()->styleSheet().isEmpty());
    bodyPage()->colourSwitch()->setChecked(true);
    EXPECT_EQ(bodyPage()->colourButton()->styleSheet(), "background-color: rgba(128, 64, 255, 255);");
}

TEST_F(BodyWidgetTest, aMeshThatFailsToLoadChangesNoBodyAndACancelNeither)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.stl"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Nine bytes are fewer than the 84 that a binary STL needs for its header and triangle count,
    // and the text does not begin with "solid" as a text STL does.
    file.write("too short");
    file.close();

    select({baseVisual, baseVisual2});
    // The answers are used up in order: the empty name cancels the first switch, and the second
    // switch gets the broken file.
    answers.log.openFileNames = {QString(), broken};
    chooseType("Mesh");
    EXPECT_EQ(bodyPage()->meshRead(), nullptr);
    EXPECT_EQ(steps(), 0) << "cancelled";
    // A cancelled choice must not be remembered as the last path. A file that was chosen but fails
    // to load is remembered, as checked further down.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("MeshLoadPath")));
    EXPECT_EQ(bodyPage()->shapeTypeBox()->currentText(), "Box");

    chooseMeshAndWait();
    EXPECT_EQ(steps(), 0);
    // Two bodies are selected but one warning is expected, since the file is read once for the
    // whole selection.
    ASSERT_EQ(answers.log.warnings.size(), 1);
    EXPECT_TRUE(
        answers.log.warnings[0].startsWith("Failed to load Mesh: The mesh file you selected could not be loaded. \n"))
        << answers.log.warnings[0].toStdString();
    EXPECT_EQ(QSettings().value(QStringLiteral("MeshLoadPath")).toString(), broken);
    EXPECT_EQ(bodyPage()->shapeTypeBox()->currentText(), "Box");
    EXPECT_EQ(shapeOf(baseVisual2).type(), rm::ShapeType::Box);
    // Type 0 is the box page, so the page has gone back together with the type box.
    EXPECT_EQ(bodyPage()->shapeWidget()->shapeType(), 0);
}

TEST_F(BodyWidgetTest, aChosenMeshFileBecomesEveryBodysShapeInOneStep)
{
    select({baseVisual, baseVisual2});
    answers.log.openFileNames = {QString::fromStdString(urdf::testing::pandaMeshes)
                                 + QStringLiteral("/collision/finger.stl")};
    chooseMeshAndWait();
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stack().text(0), "Set Shape Type");
    // The expected count comes from loading the same file directly, so the test holds no number
    // that depends on the mesh.
    const std::uint64_t triangles = rm::loadMesh(urdf::testing::pandaMeshes + "/collision/finger.stl")->triangleCount();
    for (const urdf::Body* body : {baseVisual, baseVisual2}) {
        ASSERT_EQ(shapeOf(body).type(), rm::ShapeType::Mesh);
        // The cell names the mesh files of its bodies itself.
        EXPECT_EQ(static_cast<const rm::Mesh&>(shapeOf(body)).triangleCount(), triangles);
    }
    // The page shows the name the cell gave the file, "meshes/finger.stl", and not the path under
    // "collision" that was chosen.
    EXPECT_EQ(static_cast<MeshShapeWidget*>(bodyPage()->shapeWidget())->pathLineEdit->text(), "meshes/finger.stl");
    EXPECT_EQ(bodyPage()->shapeWidget()->shapeType(), 4);
}

// A switch to a mesh reads the chosen file in the background: the window goes on, the cell stays
// as it is until the file is read, Cancel in the progress window gives the body its type back,
// and showing another body ends the read, which then changes nothing. Before, a file the reader
// hangs on held the window for the minute of the import deadline.
TEST_F(BodyWidgetTest, aSwitchToAMeshReadsInTheBackgroundAndCancelOrAnotherBodyChangesNothing)
{
    // Ten minutes is far longer than the waits below, so the import deadline cannot end the read
    // first and hide a Cancel that does nothing.
    MeshShapeWidget::setImportLimits([] {
        rm::HelperLimits limits;
        limits.deadline = std::chrono::minutes(10);
        return limits;
    });
    // The limits are static and would carry over into other tests. The guard puts them back even
    // when a failed ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { MeshShapeWidget::setImportLimits({}); });
    select({baseVisual, baseVisual2});
    answers.log.fileName =
        QStringLiteral(RIGWRIGHT_TESTDATA_DIR) + QStringLiteral("/crashers/mesh/assimp-smd-nodes-hang-in-process.smd");
    chooseType("Mesh");
    // The task is deleted when the read ends. The QPointer then turns null, which is why the wait
    // below tests it before each use.
    QPointer<BackgroundTask> read = bodyPage()->meshRead();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(steps(), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return read && read->progressDialog() && read->progressDialog()->isVisible(); }, 30000));
    read->progressDialog()->findChild<QPushButton*>()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !bodyPage()->meshRead(); }, 30000));
    EXPECT_EQ(steps(), 0);
    // A cancel is no failure, so no warning is shown, unlike for the broken file above.
    EXPECT_TRUE(answers.log.warnings.isEmpty());
    EXPECT_EQ(bodyPage()->shapeTypeBox()->currentText(), "Box");
    EXPECT_EQ(shapeOf(baseVisual).type(), rm::ShapeType::Box);

    chooseType("Mesh");
    read = bodyPage()->meshRead();
    ASSERT_NE(read, nullptr);
    select({lowerCollision});
    EXPECT_EQ(read, nullptr) << "the read ends with the body it was for";
    // The worker may outlive the task, so the test waits for the pool first. The short wait after
    // it runs the event loop, so a late result would arrive before the bodies are checked.
    EXPECT_TRUE(tamsor::userFilePool()->waitForDone(60000));
    QTest::qWait(50);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(shapeOf(baseVisual).type(), rm::ShapeType::Box);
    EXPECT_EQ(shapeOf(baseVisual2).type(), rm::ShapeType::Box);
}

TEST_F(BodyWidgetTest, aShapePageEditIsOneStepGivingEveryBodyTheShownShape)
{
    // Starts as a sphere, so the test can tell a body that takes over the whole shown shape from
    // one that has just its x size changed.
    lowerCollision->setShape(std::make_unique<rm::Sphere>(7.0));
    select({baseVisual, lowerCollision, upper});
    auto* box = dynamic_cast<BoxShapeWidget*>(bodyPage()->shapeWidget());
    ASSERT_NE(box, nullptr);
    // One size is edited. The 2 and 3 expected below are the y and z sizes of the shown body's
    // box.
    box->xSize->setValue(10.0);
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(stack().text(0), "Set Body Shape");
    for (const urdf::Body* body : {baseVisual, lowerCollision}) {
        ASSERT_EQ(shapeOf(body).type(), rm::ShapeType::Box);
        EXPECT_EQ(static_cast<const rm::Box&>(shapeOf(body)).size, Eigen::Vector3d(10, 2, 3));
    }
    // A refused value records nothing.
    box->ySize->setValue(0.0);
    EXPECT_EQ(steps(), 1);
}

} // namespace
} // namespace editor::testing
