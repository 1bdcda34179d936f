// The working area: joints swept tip to base over their limits, on small
// robot models built for each case, and on the welding cell.

#include "tamsor/simulation/simulation_test_support.h"
#include "tamsor/support/log_capture.h"

#include "simulation/working_area.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/planning/planning_context.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace tamsor {
namespace {

using std::numbers::pi;

// A box body spanning [lo, hi] in its link's frame.
void addBox(rm::Link& link, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi)
{
    // The box shape is centred on its own origin, so its pose shifts it to the midpoint: lo (1.5,
    // -0.5, 0) and hi (2.5, 0.5, 1) give a unit cube placed at (2, 0, 0.5).
    link.collisions.emplace_back(std::make_unique<rm::Box>(hi - lo),
                                 Eigen::Isometry3d(Eigen::Translation3d((lo + hi) / 2)));
}

// A joint with one variable that is neither revolute nor prismatic.
class TwistJoint : public rm::Joint
{
public:
    using rm::Joint::distance;
    using rm::Joint::Joint;
    Eigen::Isometry3d transform(const Eigen::Ref<const Eigen::VectorXd>&) const override
    {
        return Eigen::Isometry3d::Identity();
    }
    double distance(const Eigen::Ref<const Eigen::VectorXd>&, const Eigen::Ref<const Eigen::VectorXd>&) const override
    {
        return 0;
    }
    void interpolate(const Eigen::Ref<const Eigen::VectorXd>& from, const Eigen::Ref<const Eigen::VectorXd>&, double,
                     Eigen::Ref<Eigen::VectorXd> out) const override
    {
        out = from;
    }
    void sampleUniform(std::mt19937&, Eigen::Ref<Eigen::VectorXd> out) const override { out.setZero(); }
    void sampleNear(std::mt19937&, Eigen::Ref<Eigen::VectorXd> out, const Eigen::Ref<const Eigen::VectorXd>& near,
                    double) const override
    {
        out = near;
    }
    std::size_t variableCount() const override { return 1; }
    std::size_t motionDimension() const override { return 1; }
    double extent() const override { return 0; }
};

// A robot of the joints given tip last, each on the previous one's child
// link, in a project whose one task uses it.
struct SmallCell
{
    SmallCell()
    {
        auto world = std::make_unique<rm::World>("small");
        // The context gets the raw pointer before the world is moved into the workcell; the move
        // changes the owner, not the address, so the pointer stays good.
        auto context = std::make_unique<rm::PlanningContext>(world.get());
        auto workcell = std::make_unique<Workcell>(std::move(world), std::move(context));
        workcell->model.robots.push_back(test::robotRecord("Robot", 1));
        workcell->model.tasks.push_back(test::taskRecord(4, 1, 3));
        test::bindEntries(*workcell);
        // front() needs an entry in robots, and the records were added to the model only after the
        // Workcell was built, so bindEntries has to run first.
        workcell->tasks.front().robot = &workcell->robots.front();
        project.setWorkcell(std::move(workcell));
        project.taskUuids = {test::uuidNumber(4)};
        tip = robotModel().rootLink;
    }

    rm::World& robotModel() { return *project.workcell()->world; }
    WorkcellRobot& robot() { return project.workcell()->robots.front(); }

    // Appends a joint at the chain's end and moves tip to its child link, so an addBox on tip
    // right after this call hangs the box on the new joint. Returns a borrowed pointer; the model
    // owns the joint.
    rm::Joint* add(std::unique_ptr<rm::Joint> joint, double lower, double upper,
                   const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
    {
        joint->setLimits(Eigen::VectorXd::Constant(1, lower), Eigen::VectorXd::Constant(1, upper));
        joint->origin = origin;
        rm::Link* child = robotModel().addLink(std::make_unique<rm::Link>(joint->name + "_link"));
        rm::Joint* added = robotModel().addJoint(std::move(joint));
        added->setParentLink(tip);
        added->setChildLink(child);
        tip = child;
        return added;
    }
    rm::Joint* revolute(const std::string& name, double lower, double upper,
                        const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
    {
        return add(std::make_unique<rm::RevoluteJoint>(name), lower, upper, origin);
    }
    rm::Joint* prismatic(const std::string& name, const Eigen::Vector3d& axis, double lower, double upper)
    {
        auto joint = std::make_unique<rm::PrismaticJoint>(name);
        joint->axis = axis;
        return add(std::move(joint), lower, upper);
    }

    // Groups of the joints; the robot entry points at them.
    void group(std::vector<rm::Joint*> manipulator, std::vector<rm::Joint*> positioner = {})
    {
        auto arm = std::make_unique<rm::JointGroup>("manipulator");
        for (rm::Joint* joint : manipulator)
            arm->addJoint(joint);
        robot().manipulator = robotModel().addGroup(std::move(arm));
        if (!positioner.empty()) {
            auto track = std::make_unique<rm::JointGroup>("positioner");
            for (rm::Joint* joint : positioner)
                track->addJoint(joint);
            robot().positionerGroup = robotModel().addGroup(std::move(track));
        }
        // Updates the state once the links, joints and groups are in place, so group() comes after
        // the last add() and before area().
        project.workcell()->context->state.update();
    }

    Eigen::AlignedBox3d area()
    {
        // Builds a new Simulation on each call, so a change made to the project beforehand is
        // taken into account.
        Simulation simulation(&project);
        return simulation.workingArea();
    }

    Project project{"job"};
    rm::Link* tip = nullptr;
};

TEST(WorkingArea, revoluteSamplesEveryTenDegreesWithBothEnds)
{
    // The child box [1.5, 2.5] x [-0.5, 0.5] x [0, 1] turns about z; the
    // result's maximum x is the largest over the samples of the turned box's
    // enclosing maximum, so each sample count shows in it.
    struct Case
    {
        double lower;
        double upper;
        int samples;
    };
    // Ten-degree steps make 36 intervals out of a full turn and 18 out of half a turn, with one
    // sample more than that. A range of 0.1 rad, about 5.7 degrees, still gets both ends. Equal
    // limits, and limits reversed by just 0.05 rad, give the lower limit alone.
    for (const Case c :
         {Case{-pi, pi, 37}, Case{-pi / 2, pi / 2, 19}, Case{0.0, 0.1, 2}, Case{0.3, 0.3, 1}, Case{0.3, 0.25, 1}}) {
        SmallCell cell;
        rm::Joint* joint = cell.revolute("j", c.lower, c.upper);
        addBox(*cell.tip, {1.5, -0.5, 0}, {2.5, 0.5, 1});
        cell.group({joint});
        const Eigen::AlignedBox3d area = cell.area();

        double maxX = -std::numeric_limits<double>::max();
        double maxY = -std::numeric_limits<double>::max();
        const int n = c.samples - 1;
        for (int k = 0; k <= n; ++k) {
            // One sample means n is 0, where k / n would divide zero by zero, so the lower limit
            // is taken directly.
            const double q = n == 0 ? c.lower : c.lower + (static_cast<double>(k) / n) * (c.upper - c.lower);
            // Half the width of a unit square turned by q, around a centre 2 from the axis. At 10
            // degrees the maximum x is 1.970 + 0.579 = 2.549, more than the 2.5 at 0 degrees, so
            // the largest value does not come from the untouched box.
            const double spread = 0.5 * (std::abs(std::cos(q)) + std::abs(std::sin(q)));
            maxX = std::max(maxX, 2 * std::cos(q) + spread);
            maxY = std::max(maxY, 2 * std::sin(q) + spread);
        }
        SCOPED_TRACE(testing::Message() << "limits " << c.lower << ", " << c.upper);
        EXPECT_NEAR(area.max().x(), maxX, 1e-9);
        EXPECT_NEAR(area.max().y(), maxY, 1e-9);
        EXPECT_NEAR(area.min().z(), 0.0, 1e-9);
        EXPECT_NEAR(area.max().z(), 1.0, 1e-9);
    }
}

TEST(WorkingArea, prismaticJointGrowsTheBoxByItsStroke)
{
    SmallCell cell;
    rm::Joint* joint = cell.prismatic("slide", Eigen::Vector3d::UnitX(), 0.0, 0.5);
    addBox(*cell.tip, {1, 2, 3}, {2, 4, 6});
    cell.group({joint});
    const Eigen::AlignedBox3d area = cell.area();
    // The box covers x from 1 to 2 at stroke 0 and from 1.5 to 2.5 at stroke 0.5; their union
    // grows only the maximum.
    EXPECT_TRUE(area.min().isApprox(Eigen::Vector3d(1, 2, 3)));
    EXPECT_TRUE(area.max().isApprox(Eigen::Vector3d(2.5, 4, 6)));
}

// The reversed range here is 1 rad wide, unlike the 0.05 rad in the first test that still gives
// one sample; NaN and infinite limits allow no sample count either.
TEST(WorkingArea, unsampleableRevoluteDropsTheTipAndTheNextJointStartsAfresh)
{
    // The tip joint's box is dropped; the base joint sweeps only its own link.
    for (const auto& [lower, upper] : std::vector<std::pair<double, double>>{
             {0.5, -0.5}, {std::nan(""), 1.0}, {-std::numeric_limits<double>::infinity(), 0.0}}) {
        // Made anew for each case and before the sweep, so the records counted below belong to
        // this case alone.
        test::LogCapture log;
        SmallCell cell;
        rm::Joint* base = cell.prismatic("base", Eigen::Vector3d::UnitZ(), 0.0, 1.0);
        addBox(*cell.tip, {0, 0, 0}, {1, 1, 1});
        rm::Joint* tip = cell.revolute("broken", 0, 0, rm::test::at(10, 0, 0));
        // Replaces the 0, 0 given on creation. The joint sits 10 along x, so a tip box that was
        // kept would push the area's maximum x far past 1.
        tip->setLimits(Eigen::VectorXd::Constant(1, lower), Eigen::VectorXd::Constant(1, upper));
        addBox(*cell.tip, {0, 0, 0}, {5, 5, 5});
        cell.group({base, tip});
        const Eigen::AlignedBox3d area = cell.area();
        SCOPED_TRACE(testing::Message() << "limits " << lower << ", " << upper);
        EXPECT_TRUE(area.min().isApprox(Eigen::Vector3d(0, 0, 0)));
        // The base link's unit cube slides from z 0 to 1, so its top reaches 2.
        EXPECT_TRUE(area.max().isApprox(Eigen::Vector3d(1, 1, 2)));
        const std::string text = log.text();
        EXPECT_NE(text.find("'broken'"), std::string::npos) << text;
        // First and last match at the same place means one occurrence; the check before it rules
        // out both being npos.
        EXPECT_EQ(text.find("'broken'"), text.rfind("'broken'")) << "one record per sweep: " << text;
    }
}

TEST(WorkingArea, positionerAxesAreSweptOutsideTheArm)
{
    // A track along x carries a turning arm: the track moves the whole swept
    // arm, not only its first link.
    SmallCell cell;
    rm::Joint* track = cell.prismatic("track", Eigen::Vector3d::UnitX(), 0.0, 1000.0);
    rm::Joint* turn = cell.revolute("turn", -pi, pi);
    addBox(*cell.tip, {1.5, -0.5, 0}, {2.5, 0.5, 1});
    cell.group({turn}, {track});
    const Eigen::AlignedBox3d area = cell.area();
    // The sampled turn reaches about 2.549 because turned boxes are enclosed by axis-aligned ones,
    // hence the 0.1 tolerance. The minimum comes from track position 0, the maximum from 1000.
    EXPECT_NEAR(area.min().x(), -2.5, 0.1);
    EXPECT_NEAR(area.max().x(), 1002.5, 0.1);

    SmallCell armOnly;
    // The track is in the chain but in neither group, so its returned pointer is not needed and
    // its stroke must not show.
    armOnly.prismatic("track", Eigen::Vector3d::UnitX(), 0.0, 1000.0);
    rm::Joint* alone = armOnly.revolute("turn", -pi, pi);
    addBox(*armOnly.tip, {1.5, -0.5, 0}, {2.5, 0.5, 1});
    armOnly.group({alone});
    EXPECT_NEAR(armOnly.area().max().x(), 2.5, 0.1) << "without a positioner group the track stays where it is";
}

TEST(WorkingArea, jointOfAnotherKindIsPassedOverWithOneRecord)
{
    test::LogCapture log;
    SmallCell cell;
    rm::Joint* slide = cell.prismatic("slide", Eigen::Vector3d::UnitY(), 0.0, 2.0);
    rm::Joint* twist = cell.add(std::make_unique<TwistJoint>("twist"), -1, 1, rm::test::at(0, 0, 3));
    addBox(*cell.tip, {0, 0, 0}, {1, 1, 1});
    cell.group({slide, twist});
    Eigen::AlignedBox3d area;
    EXPECT_NO_THROW(area = cell.area());
    // The twist joint adds no motion but its origin still counts: the unit cube sits at z 3 to 4,
    // and the slide then stretches the maximum y from 1 to 3.
    EXPECT_TRUE(area.min().isApprox(Eigen::Vector3d(0, 0, 3)));
    EXPECT_TRUE(area.max().isApprox(Eigen::Vector3d(1, 3, 4)));
    const std::string text = log.text();
    EXPECT_NE(text.find("'twist'"), std::string::npos) << text;
    EXPECT_EQ(text.find("'twist'"), text.rfind("'twist'")) << text;
}

TEST(WorkingArea, nothingToSweepGivesTheEmptyBox)
{
    SmallCell noJoints;
    addBox(*noJoints.tip, {0, 0, 0}, {1, 1, 1});
    noJoints.group({});
    EXPECT_TRUE(noJoints.area().isEmpty());
    // Eigen marks an empty box by crossed extremes, the largest double as minimum and the lowest
    // as maximum, so extending it by a first box yields that box.
    EXPECT_EQ(noJoints.area().min().x(), std::numeric_limits<double>::max());
    EXPECT_EQ(noJoints.area().max().x(), -std::numeric_limits<double>::max());

    SmallCell noTasks;
    rm::Joint* joint = noTasks.revolute("j", -1, 1);
    addBox(*noTasks.tip, {0, 0, 0}, {1, 1, 1});
    noTasks.group({joint});
    noTasks.project.taskUuids.clear();
    EXPECT_TRUE(noTasks.area().isEmpty()) << "a project without tasks has no robots";
}

TEST(WorkingArea, weldingCellAreaHoldsTheTorchOfRandomStates)
{
    test::SimulationJob job;
    Simulation simulation(&job.project);
    const Eigen::AlignedBox3d area = simulation.workingArea();
    ASSERT_FALSE(area.isEmpty());
    // A copy, so the random poses below leave the simulation's own state untouched.
    rm::State state = simulation.state();
    std::mt19937 engine(57);
    const rm::Link* tcp = job.robot().tools.front().tcp;
    for (int i = 0; i < 1000; ++i) {
        state.setGroupToRandomPositions(engine, job.manipulator);
        // The torch's box is tested as well as the TCP, because that point could lie inside the
        // area while the body sticks out.
        const Eigen::AlignedBox3d torch = transformedBox(linkCollisionBox(*job.torch), state.linkTransform(job.torch));
        ASSERT_TRUE(area.contains(state.linkTransform(tcp).translation())) << i;
        ASSERT_TRUE(area.contains(torch)) << i;
    }
}

} // namespace
} // namespace tamsor
