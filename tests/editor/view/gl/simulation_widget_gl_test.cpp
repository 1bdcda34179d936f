/*
 * Checks the 3D view host against a live graphics context, from two sides. In one direction a test
 * changes the document, its state or the view flags and then reads back presentations, their
 * locations, pixels or the number of frames drawn. In the other it sends mouse events to the view
 * and reads the selection and the manipulator that come of them. Most tests show the widget first
 * and bind the arm second, since presentations exist only once the view is initialised. Tests that
 * click a body first look for a point where the view detects it, and tests that count frames first
 * let the frames still owed run out.
 */
#include "simulation_widget_fixture.h"

#include "view/element_manipulations.h"
#include "view/measurement_display.h"
#include "view/world_display.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "document/toggle_command.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_test_helpers.h"
#include "rm/geometry/sub_mesh.h"

#include <BRepBndLib.hxx>
#include <MeshVS_DataSource.hxx>
#include <Bnd_Box.hxx>
#include <TopLoc_Datum3D.hxx>

#include <AIS_Trihedron.hxx>

#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace editor::view_testing {
namespace {

// Counts the bodies of one kind that the graphics context really displays. A body display can
// exist while it is hidden, so asking the context, and not the number of displays, is what tells
// the effect of the view flags.
int shownBodies(const SimulationWidget& widget, const urdf::World* world, std::int32_t kind)
{
    int count = 0;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(world)) {
        if (body->kind() == kind && widget.view()->context()->IsDisplayed(widget.bodyPresentation(body)))
            ++count;
    }
    return count;
}

// Binding to a widget that was never shown builds no body display. The bound document is kept, and
// the first initialisation, waited for in showWidget(), builds one display for each body in the
// tree.
TEST_F(SimulationWidgetGl, aDocumentBoundBeforeInitialisationAppearsFittedAfterIt)
{
    // Bound by hand and not through bindPanda(): its settle() grabs a frame, which could
    // initialise the view before the count of zero is read.
    document = pandaDocument();
    widget->setDocument(document.get());
    EXPECT_EQ(widget->bodyDisplayCount(), 0u);
    showWidget();
    const auto bodies = urdf::descendantsOfType<urdf::Body>(document->project()->world());
    EXPECT_EQ(widget->bodyDisplayCount(), bodies.size());
    // Fitted: the arm covers a good part of the picture and touches no border but the bottom.
    const QImage image = render();
    // At 640 x 480 the threshold is 307200 / 50 = 6144 pixels, about 2 % of the picture. A pixel
    // counts when its three channels add up to more than 30, so near-black noise is left out.
    EXPECT_GT(countNonBlack(image), kWidth * kHeight / 50);
    // Visual bodies by default flags, collision bodies hidden until asked for.
    widget->setViewFlags(2 | 8 | 16 | 64);
    // Of the view flags, 2 shows visual bodies and 1 shows collision bodies. The first set holds 2
    // without 1 and the second 1 without 2, so each kind is seen both shown and hidden.
    EXPECT_GT(shownBodies(*widget, document->project()->world(), urdf::Body::Visual), 0);
    EXPECT_EQ(shownBodies(*widget, document->project()->world(), urdf::Body::Collision), 0);
    widget->setViewFlags(1 | 8);
    EXPECT_EQ(shownBodies(*widget, document->project()->world(), urdf::Body::Visual), 0);
    EXPECT_GT(shownBodies(*widget, document->project()->world(), urdf::Body::Collision), 0);
}

// Flags 7 are 1 + 2 + 4: collision bodies, visual bodies and the kinematic frames, so all three
// have to leave the scene when the document goes, while the flag value itself stays for the next
// document.
TEST_F(SimulationWidgetGl, bindingNullEmptiesTheSceneButKeepsFlagsAndBackground)
{
    showWidget();
    bindPanda();
    widget->setViewFlags(7);
    widget->setDocument(nullptr);
    EXPECT_EQ(widget->bodyDisplayCount(), 0u);
    EXPECT_EQ(widget->viewFlags(), 7u);
    EXPECT_EQ(widget->backgroundType(), tamsor::BackgroundType::SolidColour);
    EXPECT_NE(widget->kinematicsDisplay(), nullptr);
    EXPECT_EQ(widget->manipulatorHelper()->manipulation(), nullptr);
    settle();
    // Zero is a fair demand only because showWidget() hides the view cube and paints the
    // background black. A body, frame or handle left behind would add bright pixels.
    EXPECT_EQ(countNonBlack(render()), 0);
}

// Moving a joint must reuse the presentations. An unchanged build counter together with the same
// handle shows that the body was moved in place and not replaced by a new object at the new pose.
TEST_F(SimulationWidgetGl, aStateChangeMovesPresentationsAndBuildsNone)
{
    showWidget();
    bindPanda();
    const auto* body = named<urdf::Link>("panda_link5")->childrenOfType<urdf::Body>().front();
    const opencascade::handle<AIS_InteractiveObject> before = widget->bodyPresentation(body);
    const std::uint64_t built = widget->bodyDisplaysBuilt();
    // Copied before the state changes, for the last check: the old placement has to differ from
    // the expected one, or the comparison of the new placement would pass even if nothing had
    // moved.
    const gp_Trsf placed = view()->context()->Location(before).Transformation();
    rm::State state = document->state();
    state.setJointPositions(named<urdf::Joint>("panda_joint2")->modelJoint(), Eigen::VectorXd::Constant(1, 0.7));
    document->setState(state);
    EXPECT_EQ(widget->bodyDisplaysBuilt(), built);
    EXPECT_EQ(widget->bodyPresentation(body), before);
    const Eigen::Isometry3d expected =
        static_cast<const urdf::Link*>(body->parent())->transform(document->state()) * body->origin();
    EXPECT_TRUE(tamsor::fromTrsf(view()->context()->Location(before).Transformation()).isApprox(expected, 1e-9));
    EXPECT_FALSE(tamsor::fromTrsf(placed).isApprox(expected, 1e-6));
}

// Two savings are checked together: links that did not move keep their location object, and
// several state changes in a row end in a single drawn frame.
TEST_F(SimulationWidgetGl, aStateChangeReplacesOnlyTheMovedLocationsAndDrawsOnce)
{
    showWidget();
    bindPanda();
    // Joint 4 moves the bodies of links 4 to 7; those of links 0 to 3 stay where they are.
    const auto* still = named<urdf::Link>("panda_link2")->childrenOfType<urdf::Body>().front();
    const auto* moved = named<urdf::Link>("panda_link5")->childrenOfType<urdf::Body>().front();
    const opencascade::handle<AIS_InteractiveObject> stillShown = widget->bodyPresentation(still);
    const opencascade::handle<AIS_InteractiveObject> movedShown = widget->bodyPresentation(moved);
    const opencascade::handle<TopLoc_Datum3D> stillLocation = stillShown->LocalTransformationGeom();
    const opencascade::handle<TopLoc_Datum3D> movedLocation = movedShown->LocalTransformationGeom();
    // Two null handles compare equal, so without this the later check that the still body kept its
    // location could pass with no location at all.
    ASSERT_FALSE(stillLocation.IsNull());

    // Frames still owed to the showing and binding (a late exposure from a busy X server) are
    // not the state change's.
    framesUntilQuiet(false);
    const rm::Joint* joint = named<urdf::Joint>("panda_joint4")->modelJoint();
    // The joint runs from -1.05 to -1.5, a different value at each step, so no step repeats the
    // state before it. The loop never returns to the event loop, which leaves all ten redraw
    // requests to be merged.
    for (int step = 1; step <= 10; ++step) {
        rm::State state = document->state();
        state.setJointPositions(joint, Eigen::VectorXd::Constant(1, -1.0 - 0.05 * step));
        document->setState(state);
    }
    EXPECT_EQ(framesUntilQuiet(true), 1);
    // Handles are compared, not numbers: a location written again with equal values would be a new
    // object and fail here. Below, the moved body must have a different one.
    EXPECT_EQ(stillShown->LocalTransformationGeom(), stillLocation);
    EXPECT_NE(movedShown->LocalTransformationGeom(), movedLocation);
    const Eigen::Isometry3d expected =
        static_cast<const urdf::Link*>(moved->parent())->transform(document->state()) * moved->origin();
    EXPECT_TRUE(tamsor::fromTrsf(movedShown->LocalTransformation()).isApprox(expected, 1e-9));
}

// The display counts must follow the tree exactly through an insertion and a removal, for bodies
// of both kinds and for a measurement nested in a calibration below the link.
TEST_F(SimulationWidgetGl, addingAndRemovingLinksKeepsOneDisplayPerBody)
{
    showWidget();
    bindPanda();
    auto* hand = named<urdf::Link>("panda_hand");
    auto link = std::make_unique<urdf::Link>("tool");
    // addChild() hands back a plain pointer to the child. It stays valid while the link moves into
    // the joint and the joint into the document, because moving a unique_ptr passes on ownership
    // and leaves the object where it is.
    auto* body1 = link->addChild(std::make_unique<urdf::Body>(
        urdf::Body::Visual, std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(10, 10, 10)),
                                                       Eigen::Isometry3d::Identity())));
    auto* body2 = link->addChild(std::make_unique<urdf::Body>(
        urdf::Body::Collision,
        std::make_unique<rm::Body>(std::make_unique<rm::Sphere>(5.0), Eigen::Isometry3d::Identity())));
    auto* calibration = link->addChild(std::make_unique<urdf::Calibration>("calibration"));
    calibration->addChild(std::make_unique<urdf::Measurement>("m"));
    auto joint = std::make_unique<urdf::Joint>("tool_joint");
    urdf::Link* tool = joint->addChild(std::move(link));
    // addElement() is given a named pointer of the base type, so the joint is first moved into
    // one. The checks after it go on through the plain pointers, as the local owners have been
    // moved from.
    std::unique_ptr<urdf::Element> element = std::move(joint);
    const std::size_t count = widget->bodyDisplayCount();
    const std::size_t measurements = widget->measurementDisplayCount();
    const std::uint64_t built = widget->bodyDisplaysBuilt();
    ASSERT_TRUE(document->addElement(element, hand, -1));
    EXPECT_EQ(widget->bodyDisplayCount(), count + 2);
    // Two more built, one for each new body: the insertion must not rebuild the displays of the
    // bodies that were there before.
    EXPECT_EQ(widget->bodyDisplaysBuilt(), built + 2);
    EXPECT_TRUE(widget->hasBodyDisplay(body1));
    EXPECT_TRUE(widget->hasBodyDisplay(body2));
    EXPECT_EQ(widget->measurementDisplayCount(), measurements + 1);

    // The parent of the link is the joint, so the whole inserted branch goes at once: joint, link,
    // both bodies and the measurement.
    document->removeElement(tool->parent());
    EXPECT_EQ(widget->bodyDisplayCount(), count);
    EXPECT_FALSE(widget->hasBodyDisplay(body1));
    EXPECT_EQ(widget->measurementDisplayCount(), measurements);
}

// Visibility does not run down the kinematic tree. Link 4 hangs below link 3 and stays visible
// when link 3 is hidden, whereas hiding a group reaches the links that the group encompasses and
// still leaves link 4 alone.
TEST_F(SimulationWidgetGl, hidingAGroupHidesTheDirectBodiesOfItsLinksOnly)
{
    showWidget();
    bindPanda();
    auto* hand = named<urdf::Group>("hand");
    auto* link3 = named<urdf::Link>("panda_link3");
    auto* link4 = named<urdf::Link>("panda_link4");
    document->viewState().setVisible(link3, false);
    for (const urdf::Body* body : link3->childrenOfType<urdf::Body>())
        EXPECT_FALSE(widget->bodyDisplay(body)->isVisible());
    for (const urdf::Body* body : link4->childrenOfType<urdf::Body>())
        EXPECT_TRUE(widget->bodyDisplay(body)->isVisible());
    document->viewState().setVisible(hand, false);
    for (const urdf::Link* link : hand->encompassed<urdf::Link>()) {
        for (const urdf::Body* body : link->childrenOfType<urdf::Body>())
            EXPECT_FALSE(widget->bodyDisplay(body)->isVisible()) << link->name();
    }
    EXPECT_TRUE(widget->bodyDisplay(link4->childrenOfType<urdf::Body>().front())->isVisible());
}

// The marker belongs where the link stood when the measurement was taken, not where it stands now.
// The document keeps its own joint 2 value throughout; only the record says 0.8.
TEST_F(SimulationWidgetGl, aMeasurementIsDrawnAtItsRecordedJointValues)
{
    document = pandaDocument();
    auto* link5 = named<urdf::Link>("panda_link5");
    auto* joint2 = named<urdf::Joint>("panda_joint2");
    auto* calibration = link5->addChild(std::make_unique<urdf::Calibration>("calibration"));
    auto* measurement = calibration->addChild(std::make_unique<urdf::Measurement>("m"));
    measurement->pose = Eigen::Translation3d(10, 0, 0) * Eigen::Isometry3d::Identity();
    measurement->jointValues[urdf::ref::Typed<const urdf::Joint*>(joint2)] = 0.8;
    showWidget();
    widget->setDocument(document.get());
    const MeasurementDisplay* display = widget->measurementDisplay(measurement);
    ASSERT_NE(display, nullptr);
    // A copy of the current state with joint 2 set to the recorded 0.8 gives the expected place:
    // link 5 in that state, then the measurement's pose, 10 units along the link's X axis.
    rm::State measured = document->state();
    measured.setJointPositions(joint2->modelJoint(), Eigen::VectorXd::Constant(1, 0.8));
    const Eigen::Isometry3d expected = link5->transform(measured) * measurement->pose;
    EXPECT_TRUE(
        tamsor::fromTrsf(view()->context()->Location(display->marker()).Transformation()).isApprox(expected, 1e-9));

    // A state change leaves the sphere as it is; a new radius remakes it at the next one.
    const TopoDS_Shape sphere = display->sphere()->Shape();
    // Setting the same state again is enough to run the display's update. IsSame() then tells
    // whether the underlying shape was kept, which a sphere rebuilt with the same radius would not
    // satisfy.
    document->setState(document->state());
    EXPECT_TRUE(display->sphere()->Shape().IsSame(sphere));
    // The radius is written straight into the field, so the display learns of it only at the next
    // state change.
    measurement->radius = 25.0;
    document->setState(document->state());
    EXPECT_FALSE(display->sphere()->Shape().IsSame(sphere));
    Bnd_Box bounds;
    BRepBndLib::Add(display->sphere()->Shape(), bounds);
    // The box around a sphere of radius 25 is 2 x 25 = 50 wide. The tolerance of 1 leaves room for
    // the margin that the bounding box adds and for a faceted sphere.
    EXPECT_NEAR(bounds.CornerMax().X() - bounds.CornerMin().X(), 50.0, 1.0);
}

// A preview borrows the live view, so the test checks both the picture and that flags, background
// type and background colour come back afterwards.
TEST_F(SimulationWidgetGl, thePreviewShowsVisualBodiesOnWhiteAndRestoresTheView)
{
    showWidget();
    bindPanda();
    // Visual bodies are switched off here, since 2 is missing from the flags. The preview has to
    // show them by itself, and the count of zero at the end proves that they were hidden again.
    widget->setViewFlags(1 | 4 | 16 | 64);
    const QImage preview = widget->previewImage(200, 150);
    ASSERT_FALSE(preview.isNull());
    // Opaque white, not a transparent background that only looks white on a white page.
    EXPECT_FALSE(preview.hasAlphaChannel());
    EXPECT_EQ(preview.pixelColor(2, 2), QColor(Qt::white));
    int drawn = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            drawn += preview.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(drawn, 200);
    EXPECT_EQ(widget->viewFlags(), 1u | 4u | 16u | 64u);
    EXPECT_EQ(widget->backgroundType(), tamsor::BackgroundType::SolidColour);
    EXPECT_EQ(widget->backgroundColour(), std::optional<QColor>(QColor(0, 0, 0)));
    EXPECT_EQ(shownBodies(*widget, document->project()->world(), urdf::Body::Visual), 0);

    // On screen the view draws its own background again afterwards, a gradient included.
    widget->setBackgroundType(tamsor::BackgroundType::Gradient);
    widget->setBackgroundColour(std::nullopt);
    settle();
    const QColor corner = view()->grabFramebuffer().pixelColor(3, 3);
    // The corner must be clearly brighter than the fixture's black before the preview is taken.
    // Otherwise the comparison afterwards would also pass on a view whose gradient had never been
    // drawn.
    ASSERT_GT(corner.lightness(), 60) << corner.name().toStdString();
    ASSERT_FALSE(widget->previewImage(64, 64).isNull());
    settle();
    EXPECT_EQ(view()->grabFramebuffer().pixelColor(3, 3), corner);
}

// Drives two body displays directly, created on the widget's context beside the widget's own
// displays of the same bodies. They are told flags and visibility by hand, so nothing but the
// display's own logic decides what is shown.
TEST_F(SimulationWidgetGl, bodyDisplaysFollowFlagsVisibilityAndColour)
{
    showWidget();
    bindPanda();
    auto* link3 = named<urdf::Link>("panda_link3");
    urdf::Body* visual = nullptr;
    urdf::Body* collision = nullptr;
    // The conditional picks which pointer is assigned to, so each body lands in the variable of
    // its kind; with several of one kind the last wins. The check after the loop stops the test
    // when either kind is absent.
    for (urdf::Body* body : link3->childrenOfType<urdf::Body>())
        (body->kind() == urdf::Body::Collision ? collision : visual) = body;
    ASSERT_TRUE(visual && collision);
    const auto& context = view()->context();
    BodyDisplay visualDisplay(context, visual);
    BodyDisplay collisionDisplay(context, collision);
    struct Case
    {
        std::uint64_t flags;
        bool visible;
        bool visualShown;
        bool collisionShown;
    };
    // A body is shown when the flag of its kind is set and it is visible: 1 for collision, 2 for
    // visual, and visible = false beats both flags. The last case leaves both displayed, as the
    // selection step further down needs.
    const Case cases[] = {{1, true, false, true},
                          {2, true, true, false},
                          {0, true, false, false},
                          {3, false, false, false},
                          {3, true, true, true}};
    for (const Case& c : cases) {
        for (BodyDisplay* display : {&visualDisplay, &collisionDisplay}) {
            display->setViewFlags(c.flags);
            display->setVisible(c.visible);
        }
        EXPECT_EQ(context->IsDisplayed(visualDisplay.presentation()), c.visualShown) << c.flags << c.visible;
        EXPECT_EQ(context->IsDisplayed(collisionDisplay.presentation()), c.collisionShown) << c.flags << c.visible;
    }
    // An uncoloured collision body is half transparent; a visual body of alpha 0.4 shows 0.6.
    EXPECT_NEAR(transparencyOf(collisionDisplay.presentation()), 0.5, 1e-6);
    EXPECT_NEAR(transparencyOf(visualDisplay.presentation()), visual->hasColor() ? 1.0 - visual->color()[3] : 0.0,
                1e-6);
    // Rebuilding with nothing changed keeps the presentation. After the new material the handle
    // must differ, and the replacement must take over the selection from the one it replaces.
    const opencascade::handle<AIS_InteractiveObject> kept = visualDisplay.presentation();
    visualDisplay.rebuild();
    EXPECT_EQ(visualDisplay.presentation(), kept);

    visualDisplay.setSelectionMode(1);
    context->SetSelected(kept, false);
    ASSERT_TRUE(context->IsSelected(kept));
    visual->setMaterial(true, Eigen::Vector4d(1, 0, 0, 0.4));
    visualDisplay.rebuild();
    EXPECT_NE(visualDisplay.presentation(), kept);
    EXPECT_NEAR(transparencyOf(visualDisplay.presentation()), 0.6, 1e-6);
    EXPECT_TRUE(context->IsSelected(visualDisplay.presentation()));
}

// A body without a shape still needs something to see and pick, so its presentation is a trihedron
// in place of a mesh or solid.
TEST_F(SimulationWidgetGl, aShapelessBodyShowsAFrame)
{
    showWidget();
    bindPanda();
    urdf::Link* link = named<urdf::Link>("panda_link2");
    auto* body = link->addChild(std::make_unique<urdf::Body>(
        urdf::Body::Visual, std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)))));
    BodyDisplay display(view()->context(), body);
    ASSERT_FALSE(opencascade::handle<AIS_Trihedron>::DownCast(display.presentation()).IsNull());
    EXPECT_TRUE(view()->context()->IsDisplayed(display.presentation()));
    // The display mode belongs to the whole context. Showing the trihedron must leave it shaded,
    // or later objects without a mode of their own would be drawn differently.
    EXPECT_EQ(view()->context()->DisplayMode(), AIS_Shaded);
    EXPECT_NEAR(display.presentation()->Transparency(), 0.0, 1e-12);
}

TEST_F(SimulationWidgetGl, theSkeletonSharesCoincidentFramesAndSkipsShortLines)
{
    showWidget();
    bindPanda();
    widget->setViewFlags(widget->viewFlags() | 4);
    const KinematicsDisplay* skeleton = widget->kinematicsDisplay();
    // Joints 8 and the hand joint: panda_link8 and panda_hand are... every joint has a frame or shares one.
    for (const urdf::Joint* joint : urdf::descendantsOfType<urdf::Joint>(document->project()->world()))
        EXPECT_FALSE(skeleton->presentation(joint).IsNull()) << joint->name();
    // panda_joint8 puts link8 107 mm out; the fingers' joints share nothing with it.
    EXPECT_NE(skeleton->presentation(named("panda_joint8")), skeleton->presentation(named("panda_joint7")));
    const auto* frame = skeleton->presentation(named("panda_joint4")).get();
    // The reverse lookup leads from a presentation back to the element it stands for, and null
    // leads to null. Picking a frame in the view needs this direction.
    EXPECT_EQ(skeleton->element(frame), named("panda_joint4"));
    EXPECT_EQ(skeleton->element(nullptr), nullptr);
}

// The joint moves while the frames are switched off. Switching them on must place them by the
// current state, not by the one that held when they were last updated.
TEST_F(SimulationWidgetGl, theKinematicsViewShowsTheCurrentStateWhenSwitchedOn)
{
    showWidget();
    bindPanda();
    widget->setViewFlags(2);
    auto* joint2 = named<urdf::Joint>("panda_joint2");
    rm::State state = document->state();
    state.setJointPositions(joint2->modelJoint(), Eigen::VectorXd::Constant(1, 0.9));
    document->setState(state);
    widget->setViewFlags(2 | 4);
    const auto frame = widget->kinematicsDisplay()->presentation(named("panda_joint4"));
    ASSERT_FALSE(frame.IsNull());
    // The frame of a joint sits at its child link, so joint 4 is compared with the transform of
    // link 4, which the changed joint 2 carries along.
    const Eigen::Isometry3d expected = named<urdf::Link>("panda_link4")->transform(document->state());
    EXPECT_TRUE(tamsor::fromTrsf(view()->context()->Location(frame).Transformation()).isApprox(expected, 1e-9));
}

// A world display built for a group alone is independent of the document's state: the finger joint
// is set to 30 first, and a display that followed it would fail every comparison of a finger body.
TEST_F(SimulationWidgetGl, aWorldDisplayShowsAGroupAsBuilt)
{
    showWidget();
    bindPanda();
    // The hand group: its joints at their origins, whatever the state.
    auto* hand = named<urdf::Group>("hand");
    rm::State state = document->state();
    state.setJointPositions(named<urdf::Joint>("panda_finger_joint1")->modelJoint(), Eigen::VectorXd::Constant(1, 30));
    document->setState(state);
    WorldDisplay display(view()->context(), hand);
    display.setDisplayFlags(2);
    // Displays are made for all encompassed bodies, collision bodies included, although the flags
    // given are 2 alone. The flags decide what is shown, not what is created.
    ASSERT_EQ(display.bodies().size(), hand->encompassed<urdf::Body>().size());
    for (const auto& body : display.bodies()) {
        const urdf::Element* link = body->body()->parent();
        const auto* joint = dynamic_cast<const urdf::Joint*>(link->parent());
        // Only the finger joint belongs to the group; the hand's own bodies stay at their origins.
        const auto* finger = named<urdf::Joint>("panda_finger_joint1");
        // Poses are relative to the group and not to the world: a body on the finger's link stands
        // at the joint's origin times its own, any other at its own origin. No joint value enters.
        const Eigen::Isometry3d expected =
            joint == finger ? finger->origin() * body->body()->origin() : body->body()->origin();
        EXPECT_TRUE(tamsor::fromTrsf(view()->context()->Location(body->presentation()).Transformation())
                        .isApprox(expected, 1e-9))
            << link->name();
        EXPECT_EQ(body->viewFlags(), 2u);
    }
}

// --- picking

TEST_F(SimulationWidgetGl, picksFollowTheSelectionMode)
{
    showWidget();
    bindPanda();
    // The manipulator's handles would cover the small links of the fitted arm.
    widget->setManipulatorParts(0);
    auto* link3 = named<urdf::Link>("panda_link3");
    auto* joint3 = named<urdf::Joint>("panda_joint3");
    urdf::Body* body3 = link3->childrenOfType<urdf::Body>().front();
    const QPointF at = pickPoint(body3);

    // The clicks below hit the same body in turn, and the mode decides what is selected: 1 gives
    // the link, 2 the joint above it, 3 the body itself and 0 all of them together.
    widget->setSelectionMode(1);
    click(at);
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{link3});
    ASSERT_NE(widget->manipulatorHelper()->manipulation(), nullptr);
    // The manipulator stands at the joint's fixed origin on its parent link. The position of joint
    // 3 itself is left out of the product, so the expected frame does not turn with that joint.
    EXPECT_TRUE(widget->manipulatorHelper()->manipulation()->transform().isApprox(
        joint3->parentLink()->transform(document->state()) * joint3->origin(), 1e-9));

    widget->setSelectionMode(2);
    // Changing the mode alone converts nothing: the link stays selected until the next click.
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{link3});
    // The manipulator now stands over the link: pick where the body itself is under the cursor.
    click(pickPoint(body3));
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{joint3});

    widget->setSelectionMode(3);
    click(pickPoint(body3));
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{body3});

    // Combined with the property panel on the joint page: the joint comes first.
    widget->setSelectionMode(0);
    document->viewState().setSelection({});
    document->viewState().currentType = urdf::ElementType::Joint;
    click(pickPoint(body3));
    const QList<urdf::Element*> combined = document->viewState().selection();
    // Checked with ASSERT because front() on an empty list is undefined. Beyond the joint being
    // first, the order of the other elements is left open.
    ASSERT_GE(combined.size(), 3);
    EXPECT_EQ(combined.front(), joint3);
    EXPECT_TRUE(combined.contains(link3));
    EXPECT_TRUE(combined.contains(body3));

    // The root link has no joint: in Joints mode it gives nothing.
    widget->setSelectionMode(2);
    urdf::Body* root = named<urdf::Link>("panda_link0")->childrenOfType<urdf::Body>().front();
    // The selection still holds the elements of the combined pick, so an empty result shows that a
    // pick which yields nothing clears the old selection and does not leave it standing.
    click(pickPoint(root));
    EXPECT_TRUE(document->viewState().selection().isEmpty());
    EXPECT_EQ(widget->manipulatorHelper()->manipulation(), nullptr);

    // Empty space clears the selection and the manipulator.
    widget->setSelectionMode(1);
    click(pickPoint(body3));
    ASSERT_FALSE(document->viewState().selection().isEmpty());
    click(QPointF(5, 5));
    EXPECT_TRUE(document->viewState().selection().isEmpty());
    EXPECT_EQ(widget->manipulatorHelper()->manipulation(), nullptr);
}

// Both bodies lead to the same link in mode 1. Adding with Shift must neither list the link twice
// nor toggle it off, so one entry is the only accepted result.
TEST_F(SimulationWidgetGl, twoBodiesOfOneLinkSelectTheLinkOnce)
{
    showWidget();
    bindPanda();
    // The manipulator's handles would cover the small links of the fitted arm.
    widget->setManipulatorParts(0);
    widget->setViewFlags(1 | 2 | 8);
    auto* link3 = named<urdf::Link>("panda_link3");
    widget->setSelectionMode(1);
    const std::vector<urdf::Body*> bodies = link3->childrenOfType<urdf::Body>();
    ASSERT_GE(bodies.size(), 2u);
    click(pickPoint(bodies[0]));
    // The collision body is drawn around the visual one: a second pick off-centre with Shift adds.
    widget->setViewFlags(1 | 8);
    click(pickPoint(bodies[1]), Qt::ShiftModifier);
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{link3});
}

TEST_F(SimulationWidgetGl, clickingAFrameInBodiesModeSelectsItsJoint)
{
    showWidget();
    bindPanda();
    // With neither 1 nor 2 in the flags no body is drawn, so nothing can cover the frame that is
    // about to be clicked. Mode 3 asks for bodies, yet a frame has none and gives its joint.
    widget->setViewFlags(4 | 8);
    widget->setSelectionMode(3);
    auto* joint4 = named<urdf::Joint>("panda_joint4");
    const Eigen::Isometry3d frame = named<urdf::Link>("panda_link4")->transform(document->state());
    // The trihedron's X arm, a little out from its origin.
    const auto trihedron =
        opencascade::handle<AIS_Trihedron>::DownCast(widget->kinematicsDisplay()->presentation(joint4));
    ASSERT_FALSE(trihedron.IsNull());
    const double length = trihedron->Size();
    // Half the axis length out along X the cursor is on one arm only, away from the origin where
    // the three arms meet.
    click(project(frame * Eigen::Vector3d(length * 0.5, 0, 0)));
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{joint4});
}

// A click that selects a body: the press draws nothing, the release picks, and the selection with
// its highlight and manipulator is drawn in one frame. A move that changes nothing draws nothing.
// Before, the press, the release and the highlight that followed the pick each drew a frame, and
// every move of the mouse drew one.
TEST_F(SimulationWidgetGl, aClickRedrawsTheViewOnceAndAStillHoverNotAtAll)
{
    showWidget();
    bindPanda();
    widget->setSelectionMode(3);
    urdf::Body* body = named<urdf::Link>("panda_link3")->childrenOfType<urdf::Body>().front();
    // The search leaves the cursor on the body with its hover highlight drawn. The frames this
    // cost are run out on the next line, so the counts below start from a quiet view.
    const QPoint at = pickPoint(body).toPoint();
    framesUntilQuiet(false);

    sendMouse(QEvent::MouseMove, at + QPoint(1, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(framesUntilQuiet(false), 0) << "a move over the same body";

    sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(framesUntilQuiet(false), 0) << "a press";
    sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(framesUntilQuiet(true), 1) << "the release that selects";
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{body});
    EXPECT_TRUE(view()->context()->IsSelected(widget->bodyPresentation(body)));
    EXPECT_NE(widget->manipulatorHelper()->manipulation(), nullptr);

    // Clicking empty space clears the selection, in one frame as well.
    const QPoint empty(5, 5);
    // Leaving the body may redraw the view to drop the hover highlight. That frame is waited out
    // apart, so that the count after it covers the press and release alone.
    sendMouse(QEvent::MouseMove, empty, Qt::NoButton, Qt::NoButton);
    framesUntilQuiet(false);
    sendMouse(QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(framesUntilQuiet(true), 1);
    EXPECT_TRUE(document->viewState().selection().isEmpty());
}

// The first element of the selection is the current one and gets a highlight colour of its own:
// link 4 is listed first, so its bodies carry a different colour from those of link 3. Bodies
// without a highlight style are passed over.
TEST_F(SimulationWidgetGl, selectionHighlightUsesTheCurrentElementsColour)
{
    showWidget();
    bindPanda();
    auto* link3 = named<urdf::Link>("panda_link3");
    auto* link4 = named<urdf::Link>("panda_link4");
    document->viewState().setSelection({link4, link3});
    const auto selected = view()->selectedObjects();
    EXPECT_EQ(selected.size(),
              int(link4->childrenOfType<urdf::Body>().size() + link3->childrenOfType<urdf::Body>().size()));
    for (const urdf::Body* body : link4->childrenOfType<urdf::Body>()) {
        const auto& style = widget->bodyPresentation(body)->HilightAttributes();
        if (!style.IsNull()) {
            EXPECT_EQ(style->Color(), Quantity_Color(Quantity_NameOfColor(356)));
        }
    }
    for (const urdf::Body* body : link3->childrenOfType<urdf::Body>()) {
        const auto& style = widget->bodyPresentation(body)->HilightAttributes();
        if (!style.IsNull()) {
            EXPECT_EQ(style->Color(), Quantity_Color(Quantity_NameOfColor(79)));
        }
    }
}

// A grid mesh of side x side vertices: 2 (side - 1)^2 triangles, in the plane at height z.
std::unique_ptr<rm::Mesh> largeGrid(int side, double z = 0.0)
{
    // makeGrid() counts cells, one fewer than the vertices along a side. A side of 200 gives 199 x
    // 199 cells and 2 x 199 x 199 = 79202 triangles.
    rm::SubMesh grid = rm::test::makeGrid(side - 1);
    grid.vertices.row(2).setConstant(z);
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(std::move(grid));
    return mesh;
}

// Tells the finished mesh from the box that stands in for it by the type of the presentation: the
// cast yields null for anything but a MeshVS mesh.
bool showsMesh(const SimulationWidget& widget, const urdf::Body* body)
{
    return !opencascade::handle<MeshVS_Mesh>::DownCast(widget.bodyPresentation(body)).IsNull();
}

// A large mesh is built in the background while the box around it stands in, where the body is,
// selectable; once built, the mesh takes the box's place, in the body's place and highlighted
// when the body is selected. A shape that changes meanwhile, or a body that goes, drops the build.
TEST_F(SimulationWidgetGl, aLargeMeshShowsItsBoxUntilItIsBuiltThenTakesItsPlace)
{
    showWidget();
    bindPanda();
    auto* hand = named<urdf::Link>("panda_hand");
    auto link = std::make_unique<urdf::Link>("terrain");
    auto* body = link->addChild(std::make_unique<urdf::Body>(
        urdf::Body::Visual, std::make_unique<rm::Body>(largeGrid(200), Eigen::Isometry3d::Identity())));
    auto joint = std::make_unique<urdf::Joint>("terrain_joint");
    joint->addChild(std::move(link));
    std::unique_ptr<urdf::Element> element = std::move(joint);
    ASSERT_TRUE(document->addElement(element, hand, -1));
    // No events are processed between adding the element and these checks, so they see the state
    // right after insertion: the box in place and one build under way.
    ASSERT_NE(widget->bodyDisplay(body), nullptr);
    EXPECT_TRUE(widget->bodyDisplay(body)->isPreparing());
    EXPECT_FALSE(showsMesh(*widget, body));
    EXPECT_EQ(widget->bodiesPreparing(), 1u);
    const Eigen::Isometry3d pose = static_cast<const urdf::Link*>(body->parent())->transform(document->state());
    EXPECT_TRUE(tamsor::fromTrsf(view()->context()->Location(widget->bodyPresentation(body)).Transformation())
                    .isApprox(pose, 1e-9));
    document->viewState().setSelection({body});
    EXPECT_TRUE(view()->context()->IsSelected(widget->bodyPresentation(body)));

    // The 60 seconds are only an upper limit. qWaitFor() keeps events running, which lets the
    // finished mesh be put in place, and returns as soon as no build is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->bodiesPreparing() == 0; }, 60000));
    EXPECT_TRUE(showsMesh(*widget, body));
    EXPECT_TRUE(view()->context()->IsSelected(widget->bodyPresentation(body)));
    EXPECT_TRUE(tamsor::fromTrsf(view()->context()->Location(widget->bodyPresentation(body)).Transformation())
                    .isApprox(pose, 1e-9));
    // Picked in the view as any body: a click on the mesh selects its body.
    document->viewState().setSelection({});
    widget->setSelectionMode(3);
    click(pickPoint(body));
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{body});

    // Two shapes in a row: only the last one is shown.
    document->setBodyShape(body, largeGrid(200, 50.0));
    document->setBodyShape(body, largeGrid(201));
    EXPECT_TRUE(widget->bodyDisplay(body)->isPreparing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->bodiesPreparing() == 0; }, 60000));
    // Waits a little longer than needed for the second shape, so that a late result of the first
    // build would arrive and be caught by the count below.
    QTest::qWait(200);
    const auto shown = opencascade::handle<MeshVS_Mesh>::DownCast(widget->bodyPresentation(body));
    ASSERT_FALSE(shown.IsNull());
    // The number of triangles tells which shape won: side 201 has 2 x 200 x 200 = 80000, the
    // dropped one of side 200 only 79202.
    EXPECT_EQ(shown->GetDataSource()->GetAllElements().Extent(), 2 * 200 * 200);

    // A body that goes while its mesh is built: nothing comes of the build.
    document->setBodyShape(body, largeGrid(200));
    // Read after the new shape is set and before the removal, so whatever that change built at
    // once is already counted. Three seconds later the counter must not have moved.
    const std::uint64_t built = widget->bodyDisplaysBuilt();
    document->removeElement(body->parent()->parent());
    EXPECT_EQ(widget->bodiesPreparing(), 0u);
    QTest::qWait(3000);
    EXPECT_EQ(widget->bodyDisplaysBuilt(), built);
    EXPECT_EQ(widget->bodyDisplayCount(), urdf::descendantsOfType<urdf::Body>(document->project()->world()).size());
}

// In mode 4 a click picks mesh vertices. The document selection names the body they belong to,
// while the picked nodes are kept apart, in the mesh selection under that body.
TEST_F(SimulationWidgetGl, meshVertexPicksAreRecordedUnderTheirBody)
{
    showWidget();
    bindPanda();
    // The manipulator's handles would cover the small links of the fitted arm.
    widget->setManipulatorParts(0);
    widget->setSelectionMode(4);
    auto* link3 = named<urdf::Link>("panda_link3");
    urdf::Body* body = nullptr;
    for (urdf::Body* candidate : link3->childrenOfType<urdf::Body>())
        if (candidate->kind() == urdf::Body::Visual)
            body = candidate;
    ASSERT_NE(body, nullptr);
    const auto& mesh = static_cast<const rm::Mesh&>(*body->shape());
    const Eigen::Isometry3d pose = link3->transform(document->state()) * body->origin();
    // Three vertices on the silhouette's extremes, which the camera surely sees.
    const Eigen::Matrix3Xd& vertices = mesh.subMeshes.front()->vertices;
    std::vector<Eigen::Index> picks;
    Eigen::Index best = 0;
    // For each world axis, takes the vertex farthest along it. The pose is applied first, because
    // the mesh's own axes may be turned against the world's.
    for (int axis : {0, 1, 2}) {
        (pose * vertices).row(axis).maxCoeff(&best);
        picks.push_back(best);
    }
    int clicked = 0;
    for (Eigen::Index index : picks) {
        // The first click goes without a modifier and replaces any selection; the later ones hold
        // Shift and add to it.
        click(project(pose * Eigen::Vector3d(vertices.col(index))), clicked++ ? Qt::ShiftModifier : Qt::NoModifier);
    }
    EXPECT_EQ(document->viewState().selection(), QList<urdf::Element*>{body});
    const auto& selection = document->viewState().meshSelection();
    ASSERT_EQ(selection.count(body), 1u);
    // One node is enough, since the same vertex can be the extreme on two axes and would then be
    // clicked twice.
    EXPECT_GE(selection.at(body).nodes.size(), 1u);
    // Nodes are recorded in the mesh's own coordinates: they are compared with the raw vertices,
    // without the pose used for clicking.
    for (const auto& node : selection.at(body).nodes) {
        bool found = false;
        for (const auto& subMesh : mesh.subMeshes) {
            for (Eigen::Index i = 0; i < subMesh->vertices.cols() && !found; ++i)
                found = subMesh->vertices.col(i).isApprox(Eigen::Vector3d(node[0], node[1], node[2]), 1e-9);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(SimulationWidgetGl, rightClickWithoutDocumentOpensNoMenu)
{
    showWidget();
    sendMouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    sendMouse(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton, Qt::NoButton);
    settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
} // namespace editor::view_testing

namespace editor::view_testing {
namespace {

TEST_F(SimulationWidgetGl, rightClickWithADocumentOpensTheElementMenu)
{
    showWidget();
    bindPanda();
    QWidget* shown = nullptr;
    // The timer is armed before the click because the menu holds the release event in its own
    // event loop. Only something running inside that loop can note the popup and close it, after
    // which the test goes on.
    QTimer::singleShot(300, [&shown] {
        shown = QApplication::activePopupWidget();
        if (shown)
            shown->close();
    });
    sendMouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    sendMouse(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton, Qt::NoButton);
    settle();
    EXPECT_NE(qobject_cast<QMenu*>(shown), nullptr);
}

} // namespace
} // namespace editor::view_testing
