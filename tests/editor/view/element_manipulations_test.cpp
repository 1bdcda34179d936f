// The manipulations and their factory against a document without a view.
#include "view/element_manipulations.h"
#include "view/manipulation_factory.h"

#include "view_test_support.h"

#include "support/qt_application.h"

#include "cell/body.h"
#include "log/log.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/state.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <mutex>

namespace editor {
namespace {

namespace vt = view_testing;

// Gives each test a Panda document of its own, so edits and undo steps do not carry over from one
// test to the next. The null passed to factory and manipulations stands in the place of the view.
class ManipulationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rw::test::qtApplication();
        document = vt::pandaDocument();
        world = document->project()->world();
    }

    template <typename T = urdf::Element>
    T* named(const std::string& name)
    {
        return vt::findNamed<T>(world, name);
    }

    // The factory is a temporary and gone when the manipulation is used. Its notice goes with it,
    // so a test that reads the notice has to keep a factory of its own.
    std::unique_ptr<tamsor::Manipulation> create(const QList<urdf::Element*>& selection)
    {
        return ManipulationFactory(document.get(), nullptr).create(selection);
    }

    // Combines the link's pose in the document's current state with the body's origin in the link,
    // so it follows both joint motion and edits. The body has to hang directly on a link, because
    // the cast is unchecked.
    Eigen::Isometry3d worldPose(const urdf::Body* body) const
    {
        return static_cast<const urdf::Link*>(body->parent())->transform(document->state()) * body->origin();
    }

    std::unique_ptr<Document> document;
    // Points into the document's project and is valid only as long as the document.
    urdf::World* world = nullptr;
};

TEST_F(ManipulationsTest, factoryPicksByTheFirstElement)
{
    auto* link0 = named<urdf::Link>("panda_link0");
    auto* link3 = named<urdf::Link>("panda_link3");
    auto* joint3 = named<urdf::Joint>("panda_joint3");
    auto* joint5 = named<urdf::Joint>("panda_joint5");
    urdf::Body* body3 = link3->childrenOfType<urdf::Body>().front();
    urdf::Body* body5 = named<urdf::Link>("panda_link5")->childrenOfType<urdf::Body>().front();

    EXPECT_EQ(create({}), nullptr);
    // No joint places this link, so there is nothing to move it by.
    EXPECT_EQ(create({link0}), nullptr);

    // A link stands for the joint that places it. Here link3 and joint3 both mean joint3, which
    // must be listed once.
    auto joints = create({link3, joint3});
    auto* jointManipulation = dynamic_cast<JointManipulation*>(joints.get());
    ASSERT_NE(jointManipulation, nullptr);
    EXPECT_EQ(jointManipulation->joints(), std::vector<urdf::Joint*>{joint3});
    // The position in this list is the value for the manipulation's frame member: 1 selects
    // "Origin".
    EXPECT_EQ(jointManipulation->frames(), (std::vector<std::string>{"Transform", "Origin"}));

    // Joint5 lies below joint3 and moves along with it, so only the upper joint is kept, even
    // though the lower one was selected first.
    auto upper = create({joint5, joint3});
    EXPECT_EQ(dynamic_cast<JointManipulation*>(upper.get())->joints(), std::vector<urdf::Joint*>{joint3});

    // The first element decides the kind: after a body, the link in between is skipped and the
    // bodies keep their order. With the link first, further down, it is the body that is dropped.
    auto bodies = create({body3, link3, body5});
    auto* bodyManipulation = dynamic_cast<BodyManipulation*>(bodies.get());
    ASSERT_NE(bodyManipulation, nullptr);
    EXPECT_EQ(bodyManipulation->bodies(), (QList<urdf::Body*>{body3, body5}));
    EXPECT_EQ(bodyManipulation->frames(), (std::vector<std::string>{"Transform Bodies", "Set Mesh Origins"}));

    auto linkFirst = create({link3, body5});
    EXPECT_EQ(dynamic_cast<JointManipulation*>(linkFirst.get())->joints(), std::vector<urdf::Joint*>{joint3});

    EXPECT_EQ(create({world}), nullptr);
}

// A link of the world has no joint to move it by: the factory says so where the Manipulation panel
// shows it, and names the way to move what hangs on it; a link that its joint places needs no word.
// Before, such a link ("Imported" of a STEP import) showed a greyed transform and nothing else.
TEST_F(ManipulationsTest, aLinkThatNoJointPlacesIsExplainedInsteadOfMoved)
{
    // One factory is kept for all calls, since the notice is read after create and has to be
    // replaced or cleared by the next one.
    ManipulationFactory factory(document.get(), nullptr);
    EXPECT_EQ(factory.create({named<urdf::Link>("panda_link0")}), nullptr);
    EXPECT_EQ(factory.notice(), QStringLiteral("\"panda_link0\" stays at the world's origin: no joint places it. To "
                                               "move its parts, select the joints below it."));
    // The raw pointer is taken before addElement, which receives the unique_ptr by reference and
    // may empty it.
    std::unique_ptr<urdf::Element> imported = std::make_unique<urdf::Link>("Imported");
    urdf::Element* bare = imported.get();
    ASSERT_TRUE(document->addElement(imported, world, -1));
    EXPECT_EQ(factory.create({bare}), nullptr);
    // Nothing hangs on this link, so the hint about the joints below it is left out.
    EXPECT_EQ(factory.notice(), QStringLiteral("\"Imported\" stays at the world's origin: no joint places it."));
    EXPECT_NE(factory.create({named<urdf::Link>("panda_link3")}), nullptr);
    // A successful create must clear the notice that the call before it left behind.
    EXPECT_TRUE(factory.notice().isEmpty());
}

TEST_F(ManipulationsTest, aGroupThatIsNoRobotFallsBackToItsRootJoint)
{
    auto* hand = named<urdf::Group>("hand");
    ASSERT_NE(hand, nullptr);
    std::vector<std::string> messages;
    // Guards the messages, as the handler may be called from other threads that log. The handler
    // is declared after both and is therefore destroyed before them.
    std::mutex lock;
    tamsor::ScopedLogHandler handler([&](tamsor::severity, const std::string& message) {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(message);
    });
    auto manipulation = create({hand});
    auto* joints = dynamic_cast<JointManipulation*>(manipulation.get());
    ASSERT_NE(joints, nullptr);
    ASSERT_EQ(joints->joints().size(), 1u);
    // Instead of failing, the factory offers the joint that places the group's root element, as if
    // that joint had been selected.
    EXPECT_EQ(joints->joints().front(), hand->rootElement()->parentJoint());
    // The handler is still installed at this point, so reading needs the lock as well.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Failed to create inverse kinematics for group 'hand': Joint group does not support inverse "
                        "kinematics"),
              messages.end());
}

TEST_F(ManipulationsTest, jointOriginFrameKeepsEverythingOnTheChildLinkInPlace)
{
    auto* joint3 = named<urdf::Joint>("panda_joint3");
    auto* link3 = named<urdf::Link>("panda_link3");
    const auto* joint4 = named<urdf::Joint>("panda_joint4");
    std::vector<Eigen::Isometry3d> before;
    for (const urdf::Body* body : link3->childrenOfType<urdf::Body>())
        before.push_back(worldPose(body));
    // Joint4 hangs on link3, so its frame would be carried along by a new origin of joint3 unless
    // its own origin is adjusted in return.
    const Eigen::Isometry3d joint4Before = link3->transform(document->state()) * joint4->origin();

    JointManipulation manipulation({joint3}, document.get(), nullptr);
    // Selects "Origin". It has to be set before transform is read, so that the target starts from
    // the frame that commit will use.
    manipulation.frame = 1;
    Eigen::Isometry3d target = manipulation.transform();
    // Eigen applies translate and rotate on the right, so both act along the frame's own axes:
    // first the shift, then 0.3 radians about the shifted frame's x axis.
    target.translate(Eigen::Vector3d(10, 20, 30));
    target.rotate(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()));
    const int steps = document->undoStack()->count();
    manipulation.commit(target);
    // The joint's new origin and all adjustments on the child link have to form a single undo
    // step.
    EXPECT_EQ(document->undoStack()->count(), steps + 1);

    EXPECT_TRUE(manipulation.transform().isApprox(target, 1e-9));
    // Relies on the bodies coming in the same order as when their poses were stored.
    std::size_t i = 0;
    for (const urdf::Body* body : link3->childrenOfType<urdf::Body>())
        EXPECT_TRUE(worldPose(body).isApprox(before[i++], 1e-9));
    EXPECT_TRUE((link3->transform(document->state()) * joint4->origin()).isApprox(joint4Before, 1e-9));

    document->undoStack()->undo();
    EXPECT_FALSE(manipulation.transform().isApprox(target, 1e-6));
}

TEST_F(ManipulationsTest, jointTransformFrameMovesUnrelatedJointsRigidly)
{
    auto* first = named<urdf::Joint>("panda_finger_joint1");
    auto* second = named<urdf::Joint>("panda_finger_joint2");
    // Built from the parent link and the origin, without the joint's own position: it changes only
    // through an edit or a movement further up the chain.
    auto framePose = [this](const urdf::Joint* joint) {
        return joint->parentLink()->transform(document->state()) * joint->origin();
    };
    const Eigen::Isometry3d relative = framePose(first).inverse() * framePose(second);
    JointManipulation manipulation({first, second, named<urdf::Joint>("panda_joint7")}, document.get(), nullptr);
    // The arm's last joint holds both fingers: it alone is moved.
    ASSERT_EQ(manipulation.joints().size(), 1u);

    // Neither finger joint lies above the other, so both are kept and have to move as one rigid
    // set.
    JointManipulation fingers({first, second}, document.get(), nullptr);
    ASSERT_EQ(fingers.joints().size(), 2u);
    // Multiplied on the right, the shift of 5 runs along the frame's own x axis and not the
    // world's.
    const Eigen::Isometry3d target = fingers.transform() * Eigen::Translation3d(5, 0, 0);
    fingers.commit(target);
    EXPECT_TRUE(fingers.transform().isApprox(target, 1e-9));
    EXPECT_TRUE((framePose(first).inverse() * framePose(second)).isApprox(relative, 1e-9));
}

TEST_F(ManipulationsTest, setMeshOriginsKeepsEveryVertexInTheWorld)
{
    QList<urdf::Body*> bodies;
    // Takes the first mesh body of each link. The check of the shape type is what makes the
    // unchecked cast to rm::Mesh below valid.
    for (const char* name : {"panda_link2", "panda_link4"}) {
        for (urdf::Body* body : named<urdf::Link>(name)->childrenOfType<urdf::Body>()) {
            if (body->shape() && body->shape()->type() == rm::ShapeType::Mesh) {
                bodies.append(body);
                break;
            }
        }
    }
    ASSERT_EQ(bodies.size(), 2);
    // Returns a matrix of its own, so the values stored before the commit stay as they were when
    // the mesh changes. Only the first sub mesh is looked at.
    auto worldVertices = [this](const urdf::Body* body) {
        const auto& mesh = static_cast<const rm::Mesh&>(*body->shape());
        return Eigen::Matrix3Xd(worldPose(body) * mesh.subMeshes.front()->vertices);
    };
    const Eigen::Matrix3Xd first = worldVertices(bodies[0]);
    const Eigen::Matrix3Xd second = worldVertices(bodies[1]);
    // The second body's pose seen from the first. The target applies to the first body, and the
    // second has to keep this offset.
    const Eigen::Isometry3d secondRelative = worldPose(bodies[0]).inverse() * worldPose(bodies[1]);

    BodyManipulation manipulation(bodies, document.get(), nullptr);
    manipulation.frame = 1;
    // A world pose for the first body's origin: 0.7 radians about z, placed at (100, -50, 20).
    const Eigen::Isometry3d target =
        Eigen::Translation3d(100, -50, 20) * Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ());
    manipulation.commit(target);
    EXPECT_EQ(document->undoStack()->undoText(), QStringLiteral("Set Mesh Origins"));
    EXPECT_TRUE(worldPose(bodies[0]).isApprox(target, 1e-9));
    EXPECT_TRUE((worldPose(bodies[0]).inverse() * worldPose(bodies[1])).isApprox(secondRelative, 1e-9));
    // The origins have moved but the vertices stand still in the world, so they must have been
    // rewritten relative to the new origins. A point at the world's origin, for example, gets the
    // local coordinates of the inverse target's translation.
    EXPECT_TRUE(worldVertices(bodies[0]).isApprox(first, 1e-9));
    EXPECT_TRUE(worldVertices(bodies[1]).isApprox(second, 1e-9));

    document->undoStack()->undo();
    EXPECT_FALSE(worldPose(bodies[0]).isApprox(target, 1e-6));
    // Undo has to restore origin and vertices together; with only one of them put back, the mesh
    // would jump in the world.
    EXPECT_TRUE(worldVertices(bodies[0]).isApprox(first, 1e-9));
}

// Autosave writes a copy of the cell made earlier while the user goes on editing: moving a mesh
// into new origins must leave the copy's mesh, which shares its arrays, as it was.
TEST_F(ManipulationsTest, settingMeshOriginsLeavesAnEarlierCopyOfTheCellAsItWas)
{
    urdf::Body* body = named<urdf::Link>("panda_link3")->childrenOfType<urdf::Body>().front();
    const auto copy = document->project()->clone();
    const urdf::Body* copied =
        vt::findNamed<urdf::Link>(copy->world(), "panda_link3")->childrenOfType<urdf::Body>().front();
    const auto& copiedMesh = static_cast<const rm::Mesh&>(*copied->shape());
    const auto part = copiedMesh.subMeshes.front();
    // Makes sure that the two cells share the sub mesh to begin with. If they did not, the checks
    // below would pass without proving anything.
    ASSERT_EQ(static_cast<const rm::Mesh&>(*body->shape()).subMeshes.front(), part);
    // A copy of the numbers, because comparing pointers would not reveal a change written into the
    // shared sub mesh.
    const Eigen::Matrix3Xd vertices = part->vertices;

    BodyManipulation manipulation({body}, document.get(), nullptr);
    manipulation.frame = 1;
    manipulation.commit(Eigen::Translation3d(100, -50, 20) * Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()));
    const auto& moved = static_cast<const rm::Mesh&>(*body->shape());
    // The edited body must get a new sub mesh instead of having the shared one rewritten.
    ASSERT_NE(moved.subMeshes.front(), part);
    EXPECT_FALSE(moved.subMeshes.front()->vertices.isApprox(vertices, 1e-6));

    // The copy keeps its mesh object, its sub mesh and, compared exactly, each vertex.
    EXPECT_EQ(copied->shape(), &copiedMesh);
    EXPECT_EQ(copiedMesh.subMeshes.front(), part);
    EXPECT_EQ(part->vertices, vertices);
}

TEST_F(ManipulationsTest, bodyTransformIsOneUndoStep)
{
    auto* link3 = named<urdf::Link>("panda_link3");
    QList<urdf::Body*> bodies;
    for (urdf::Body* body : link3->childrenOfType<urdf::Body>())
        bodies.append(body);
    ASSERT_GE(bodies.size(), 2);
    const Eigen::Isometry3d before = worldPose(bodies[1]);
    BodyManipulation manipulation(bodies, document.get(), nullptr);
    // The result is checked on origin, which is relative to the link, and not on the world pose.
    manipulation.apply(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 100)));
    EXPECT_TRUE(bodies[0]->origin().isApprox(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 100)), 1e-9));
    EXPECT_EQ(document->undoStack()->undoText(), QStringLiteral("Transform Bodies"));
    // A single undo brings the second body back, so both bodies were moved in the same step.
    document->undoStack()->undo();
    EXPECT_TRUE(worldPose(bodies[1]).isApprox(before, 1e-9));
}

TEST(JogManipulationTest, dragsTheUr5TipWithoutAnUndoStep)
{
    rw::test::qtApplication();
    auto document = vt::ur5Document();
    auto* arm = vt::findNamed<urdf::Group>(document->project()->world(), "arm");
    ASSERT_NE(arm, nullptr);
    // A copy: the joint values below take effect only when setState hands it back.
    rm::State start = document->state();
    // A pose away from the singular zero position.
    const double values[] = {0.2, -1.2, 1.4, -0.8, 1.3, 0.4};
    int i = 0;
    for (const char* name : {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint",
                             "wrist_2_joint", "wrist_3_joint"})
        start.setJointPositions(vt::findNamed<urdf::Joint>(document->project()->world(), name)->modelJoint(),
                                Eigen::VectorXd::Constant(1, values[i++]));
    document->setState(start);

    // Unlike the Panda's hand, this group supports inverse kinematics, so the factory creates a
    // JogManipulation.
    auto manipulation = ManipulationFactory(document.get(), nullptr).create({arm});
    auto* jog = dynamic_cast<JogManipulation*>(manipulation.get());
    ASSERT_NE(jog, nullptr);
    EXPECT_EQ(jog->frames(), std::vector<std::string>{"Jog"});
    // Multiplied on the left, the shift of 30 runs along the reference frame's z axis, whatever
    // way the tip is turned.
    const Eigen::Isometry3d target = Eigen::Translation3d(0, 0, 30) * jog->transform();
    jog->preview(target);
    EXPECT_TRUE(jog->transform().isApprox(target, 1e-6));
    // Dragging changes the state of the joints and not the cell, so the undo stack stays empty.
    EXPECT_EQ(document->undoStack()->count(), 0);

    // Out of reach: nothing changes.
    const Eigen::Isometry3d reached = jog->transform();
    jog->preview(Eigen::Isometry3d(Eigen::Translation3d(1e5, 0, 0)));
    EXPECT_TRUE(jog->transform().isApprox(reached, 1e-9));
}

// The UR5's all-zero pose is singular twice over (elbow straight, J5 at 0), where the solver's
// singularity thresholds refuse every branch next to the arm but not the far ones.
TEST(JogManipulationTest, smallMovesFromTheSingularZeroAndFromHomeStayOnTheirBranch)
{
    rw::test::qtApplication();
    constexpr double deg = M_PI / 180.0;
    const char* const names[] = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                 "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
    struct Case
    {
        // Only a label for the trace; the pose itself is in values.
        const char* start;
        std::array<double, 6> values;
        Eigen::Vector3d move;
        double largestChange; // radians, per joint
    };
    // From zero the elbow has to bend by some 23 degrees for 17 mm, the shoulder and
    // wrist_1 by half that; from home no joint needs more than a few degrees.
    const Case cases[] = {
        {"zero", {0, 0, 0, 0, 0, 0}, {-17, 0, 0}, 25 * deg},
        {"zero", {0, 0, 0, 0, 0, 0}, {-17, 0, 10}, 25 * deg},
        {"zero", {0, 0, 0, 0, 0, 0}, {-17, 10, 0}, 25 * deg},
        {"home", {0, -M_PI / 2, M_PI / 2, -M_PI / 2, -M_PI / 2, 0}, {-17, 0, 0}, 3 * deg},
        {"home", {0, -M_PI / 2, M_PI / 2, -M_PI / 2, -M_PI / 2, 0}, {0, 17, -17}, 3 * deg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " moved by " << c.move.transpose());
        // A new document for each case, so that no case starts from the pose another one reached.
        auto document = vt::ur5Document();
        urdf::World* world = document->project()->world();
        std::vector<const rm::Joint*> joints;
        for (const char* name : names)
            joints.push_back(vt::findNamed<urdf::Joint>(world, name)->modelJoint());
        rm::State start = document->state();
        for (std::size_t i = 0; i < joints.size(); ++i)
            start.setJointPositions(joints[i], Eigen::VectorXd::Constant(1, c.values[i]));
        document->setState(start);

        auto manipulation =
            ManipulationFactory(document.get(), nullptr).create({vt::findNamed<urdf::Group>(world, "arm")});
        auto* jog = dynamic_cast<JogManipulation*>(manipulation.get());
        ASSERT_NE(jog, nullptr);
        // The move is applied on the left, along the axes of the reference frame and not those of
        // the tip.
        const Eigen::Isometry3d target = Eigen::Translation3d(c.move) * jog->transform();
        jog->preview(target);
        EXPECT_TRUE(jog->transform().isApprox(target, 1e-6));
        // Reaching the target is not enough, since a far branch of the solution reaches the same
        // pose. The limit on each joint tells the branches apart.
        for (std::size_t i = 0; i < joints.size(); ++i) {
            // The difference is not wrapped: a joint that comes back a full turn away counts as
            // having moved by 360 degrees and fails.
            const double change = document->state().jointPositions(joints[i])[0] - c.values[i];
            EXPECT_LE(std::abs(change), c.largestChange) << names[i];
        }
    }
}

} // namespace
} // namespace editor
