/*
 * Exercises the body page on the Panda cell inside a window, with dialog answers supplied by the
 * test. The first test changes shapes, colours and a mesh, then follows the result through export,
 * save, reload and undo. The second checks that copies of the cell share mesh data until one is
 * edited, and that the edit doesn't reach the other copy. Both fetch pages through the document's
 * selection, so the selection has to be set before a page is used.
 */
#include "editor/cell/description_worlds.h"
#include "editor/properties/property_fixture.h"

#include "properties/body_widget.h"
#include "properties/shape_widgets.h"

#include "persistence/model_serialiser.h"

#include "cell/link.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace editor::testing {
namespace {

// Gives the first body of the wanted kind under the named link, or null if the link or such a body
// is missing.
urdf::Body* bodyOf(const urdf::World& world, const std::string& link, std::int32_t kind)
{
    for (urdf::Element* element : urdf::descendantElements(&world))
        if (element->name() == link)
            for (urdf::Body* body : element->childrenOfType<urdf::Body>())
                if (body->kind() == kind)
                    return body;
    return nullptr;
}

// The Panda cell as the current document of a window with the element pages registered, in
// settings of its own.
class PandaPropertyPagesTest : public ::testing::Test
{
protected:
    PandaPropertyPagesTest()
    {
        setCurrentDocument(&document);
        window.setDocument(&document);
    }
    // Runs before the members are destroyed, so the current document is unset while it still
    // exists.
    ~PandaPropertyPagesTest() override { setCurrentDocument(nullptr); }

    // Made before any member: the pages and the window need the application and its icons.
    static bool application()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        return true;
    }

    // Members are initialised in the order they are declared, so this has to stay first. Its value
    // is never needed; the call that sets up the application is.
    const bool ready = application();
    IsolatedSettings settings;
    ScopedElementPages pages;
    Document document{urdf::testing::pandaCell()};
    // Declared after the document it shows, so it is destroyed first.
    PanelTestWindow window;
};

// The walk a user makes on the Panda: bodies to boxes, a colour, a new finger
// mesh, an export; saved, reopened, and undone.
TEST_F(PandaPropertyPagesTest, boxesColourAndANewMeshSurviveASaveAndUndoGivesTheOriginalsBack)
{
    ScriptedAnswers answers;
    urdf::World& world = *document.project()->world();
    QUndoStack& stack = *document.undoStack();

    QList<tamsor::ProjectItem*> bodies;
    for (const char* link : {"panda_hand", "panda_leftfinger", "panda_rightfinger"})
        bodies << bodyOf(world, link, urdf::Body::Collision);
    // bodyOf returns null for a body it can't find, and the casts below would then dereference it.
    ASSERT_FALSE(bodies.contains(nullptr));
    // Clones made before any edit, in the same order as the bodies; the comparison after the undos
    // pairs them by index.
    std::vector<std::unique_ptr<rm::Shape>> originals;
    for (tamsor::ProjectItem* body : bodies)
        originals.push_back(static_cast<urdf::Body*>(body)->shape()->clone());
    document.viewState().setSelection(bodies);
    auto* page = dynamic_cast<BodyWidget*>(window.properties->stack().currentPage());
    ASSERT_NE(page, nullptr);

    page->shapeTypeBox()->setCurrentIndex(page->shapeTypeBox()->findText("Box"));
    // One step covers all three bodies.
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Set Shape Type");
    for (tamsor::ProjectItem* body : bodies)
        EXPECT_EQ(static_cast<urdf::Body*>(body)->shape()->type(), rm::ShapeType::Box);

    // Set before the click, because the scripted answer stands in for the colour dialog.
    answers.log.colour = QColor(200, 40, 40);
    page->colourSwitch()->setChecked(true);
    page->colourButton()->click();
    ASSERT_EQ(stack.count(), 3) << "enabling the colour and picking one";
    EXPECT_EQ(stack.text(2), "Modify Colour");
    for (tamsor::ProjectItem* body : bodies) {
        EXPECT_TRUE(static_cast<urdf::Body*>(body)->hasColor());
        // Colour channels are stored from 0 to 1, so 200 of 255 comes back as about 0.784.
        EXPECT_NEAR(static_cast<urdf::Body*>(body)->color()[0], 200.0 / 255.0, 1e-6);
    }

    urdf::Body* fingerVisual = bodyOf(world, "panda_leftfinger", urdf::Body::Visual);
    document.viewState().setSelection({fingerVisual});
    // The selection has changed, so the page is fetched again instead of using the earlier
    // pointer.
    page = dynamic_cast<BodyWidget*>(window.properties->stack().currentPage());
    auto* meshPage = dynamic_cast<MeshShapeWidget*>(page->shapeWidget());
    ASSERT_NE(meshPage, nullptr);
    const QString pandaMeshes =
        QString::fromStdString(urdf::testing::exampleRobotData) + QStringLiteral("/panda_description/meshes");
    // The hand's collision mesh replaces the finger's visual one. The two differ in triangle
    // count, and the later checks tell them apart by it.
    answers.log.fileName = pandaMeshes + "/collision/hand.stl";
    meshPage->loadBtn->click();
    // The file is read in the background.
    ASSERT_TRUE(QTest::qWaitFor([meshPage] { return !meshPage->runningTask(); }, 60000));
    // Counted only once the task has ended, since the new shape is not there when the click
    // returns.
    ASSERT_EQ(stack.count(), 4);
    EXPECT_EQ(stack.text(3), "Set Body Shape");
    // A reference to the body's present shape and not a copy. It is read again after the undos, so
    // the shape has to live on once it has left the body.
    const auto& newMesh = static_cast<const rm::Mesh&>(*fingerVisual->shape());
    EXPECT_EQ(newMesh.triangleCount(),
              rm::loadMesh((pandaMeshes + "/collision/hand.stl").toStdString())->triangleCount());
    // The path shown is relative and no longer points at the source folder.
    EXPECT_EQ(meshPage->pathLineEdit->text(), "meshes/hand.stl");

    QTemporaryDir dir;
    // Loading gave the body a new shape, so its page is asked for again. The file name below now
    // answers the export dialog.
    meshPage = dynamic_cast<MeshShapeWidget*>(page->shapeWidget());
    answers.log.fileName = dir.filePath("finger.stl");
    meshPage->exportBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([meshPage] { return !meshPage->runningTask(); }, 60000));
    EXPECT_TRUE(answers.log.warnings.isEmpty()) << answers.log.warnings.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("finger.stl")));

    const std::string cellDir = dir.filePath("cell").toStdString();
    urdf::ModelSerialiser saver(cellDir);
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*document.project());
    urdf::ModelSerialiser loader(cellDir);
    const auto reopened = urdf::Project::load(loader);
    for (const char* link : {"panda_hand", "panda_leftfinger", "panda_rightfinger"}) {
        const urdf::Body* body = bodyOf(*reopened->world(), link, urdf::Body::Collision);
        ASSERT_NE(body, nullptr);
        // The description keeps no colours of collision bodies: only the shape returns.
        EXPECT_EQ(body->shape()->type(), rm::ShapeType::Box) << link;
    }
    const urdf::Body* reopenedFinger = bodyOf(*reopened->world(), "panda_leftfinger", urdf::Body::Visual);
    ASSERT_EQ(reopenedFinger->shape()->type(), rm::ShapeType::Mesh);
    // The reloaded mesh is compared with the one in the live document, before the undos take that
    // one away.
    EXPECT_EQ(static_cast<const rm::Mesh&>(*reopenedFinger->shape()).triangleCount(), newMesh.triangleCount());

    // Four undos for four steps: the mesh, the picked colour, the enabled colour and the shape
    // type.
    stack.undo();
    stack.undo();
    stack.undo();
    stack.undo();
    for (std::size_t i = 0; i < originals.size(); ++i) {
        const auto* body = static_cast<urdf::Body*>(bodies[static_cast<qsizetype>(i)]);
        EXPECT_EQ(body->shape()->type(), originals[i]->type());
        // The box is compared as well as the type, since a shape of the right type could still
        // have the wrong size.
        EXPECT_TRUE(body->shape()->boundingBox().isApprox(originals[i]->boundingBox()));
        EXPECT_FALSE(body->hasColor());
    }
    // The finger has its own mesh again, so its triangle count must differ from that of the loaded
    // one.
    EXPECT_NE(static_cast<const rm::Mesh&>(*fingerVisual->shape()).triangleCount(), newMesh.triangleCount());
}

// Autosave writes a copy of the cell made earlier while the user goes on editing: scaling a mesh
// on the body page must leave the copy's mesh, which shares its arrays, as it was.
TEST_F(PandaPropertyPagesTest, scalingAMeshOnTheBodyPageLeavesAnEarlierCopyOfTheCellAsItWas)
{
    // Stands for the copy that autosave would be writing. It is made before the edit, while both
    // cells have the same mesh.
    const auto copy = document.project()->clone();
    urdf::Body* body = bodyOf(*document.project()->world(), "panda_link3", urdf::Body::Visual);
    const urdf::Body* copied = bodyOf(*copy->world(), "panda_link3", urdf::Body::Visual);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(copied, nullptr);
    const auto& copiedMesh = static_cast<const rm::Mesh&>(*copied->shape());
    const auto& before = static_cast<const rm::Mesh&>(*body->shape());
    // Compares the parts themselves and not their contents. If the copy didn't share them to begin
    // with, the checks after the scaling would prove nothing.
    ASSERT_EQ(copiedMesh.subMeshes.front(), before.subMeshes.front());
    const auto copiedPart = copiedMesh.subMeshes.front();
    // A full copy of the numbers. Comparing the shared part with itself would miss a change made
    // in place.
    const Eigen::Matrix3Xd copiedVertices = copiedPart->vertices;
    // Kept by value, because the shape it comes from is about to be scaled.
    const Eigen::AlignedBox3d box = before.boundingBox();

    document.viewState().setSelection({body});
    auto* page = dynamic_cast<BodyWidget*>(window.properties->stack().currentPage());
    ASSERT_NE(page, nullptr);
    auto* meshPage = dynamic_cast<MeshShapeWidget*>(page->shapeWidget());
    ASSERT_NE(meshPage, nullptr);
    // Doubles whatever scale is shown, so the expected box is twice the old one without knowing
    // the starting value.
    meshPage->scaleBox->setValue(2 * meshPage->scaleBox->value());
    ASSERT_EQ(document.undoStack()->count(), 1);
    // Read from the body again, since the edit may have given it another shape object.
    const auto& scaled = static_cast<const rm::Mesh&>(*body->shape());
    EXPECT_TRUE(scaled.boundingBox().max().isApprox(2 * box.max()));

    // The copy is checked from the outside in: the same shape object, the same part within it, and
    // the same vertices in that part.
    EXPECT_EQ(copied->shape(), &copiedMesh);
    EXPECT_EQ(copiedMesh.subMeshes.front(), copiedPart);
    EXPECT_EQ(copiedPart->vertices, copiedVertices);
    EXPECT_TRUE(copiedMesh.boundingBox().isApprox(box));
    // The scaled mesh has a part of its own, so the edit was made on separate data.
    EXPECT_NE(scaled.subMeshes.front(), copiedPart);

    // Undo brings the shared original back.
    document.undoStack()->undo();
    // Checks identity: the earlier part itself is back, and not a mesh scaled down again to the
    // same size.
    EXPECT_EQ(static_cast<const rm::Mesh&>(*body->shape()).subMeshes.front(), copiedPart);
}

} // namespace
} // namespace editor::testing
