// The welding cell with a 300 mm box part on the station, driven as the
// task-space tools drive a simulation.

#include "tamsor/simulation/simulation_test_support.h"

#include "rm/util/profiler.h"

#include <random>

namespace tamsor {
namespace {

TEST(SimulationEndToEnd, weldingCellWithABoxPart)
{
    test::SimulationJob job;
    Part* part = job.addBoxPart({300, 300, 300}, {0, 0, 150});
    Simulation simulation(&job.project);
    const rm::State home = simulation.state();
    const rm::State leaning = test::leaningState(simulation, *job.manipulator);
    // The frame is placed so that the part sits where the leaning torch goes.
    const Eigen::Vector3d centre = test::partAroundTorch(simulation, *job.frame, leaning, *job.torch);
    job.frame->transform() = rm::test::at(centre.x(), centre.y(), centre.z() - 150);
    simulation.itemsChanged({job.frame});
    ASSERT_EQ(test::bodiesWith(job.stationLink(), part->uuid()), 1u);

    // 1. The torch enters the part.
    simulation.setState(leaning);
    const Simulation::Validity& colliding = simulation.validity();
    EXPECT_FALSE(colliding.valid);
    EXPECT_TRUE(colliding.colliding);
    EXPECT_EQ(colliding.collidingParts, std::set<Part*>{part});
    const auto torchPart =
        std::make_pair(static_cast<const rm::Link*>(job.torch), static_cast<const rm::Link*>(&job.stationLink()));
    const auto partTorch = std::make_pair(torchPart.second, torchPart.first);
    EXPECT_TRUE(std::count(colliding.collidingLinks.begin(), colliding.collidingLinks.end(), torchPart)
                    + std::count(colliding.collidingLinks.begin(), colliding.collidingLinks.end(), partTorch)
                >= 1);

    // 2. Back home: valid, and asking again runs no query.
    simulation.setState(home);
    EXPECT_TRUE(simulation.validity().valid);
    const std::uint64_t queries = rm::Profiler::instance().timing("rm::CollisionChecker::collide").count;
    EXPECT_TRUE(simulation.validity().valid);
    EXPECT_EQ(rm::Profiler::instance().timing("rm::CollisionChecker::collide").count, queries);

    // 3. The working area holds the TCP of random reachable states.
    const Eigen::AlignedBox3d area = simulation.workingArea();
    std::mt19937 engine(1000);
    rm::State sample = home;
    const rm::Link* tcp = job.robot().tools.front().tcp;
    for (int i = 0; i < 1000; ++i) {
        sample.setGroupToRandomPositions(engine, job.manipulator);
        ASSERT_TRUE(area.contains(sample.linkTransform(tcp).translation())) << i;
    }

    // 4. A point cloud under the user frame becomes one body the arm hits. A
    // mesh is hollow: the torch reaches through the hull of a small cloud.
    auto cloud = std::make_shared<rm::PointCloud>();
    std::mt19937 points(4);
    std::uniform_real_distribution<float> around(-30.0f, 30.0f);
    for (int i = 0; i < 2000; ++i)
        cloud->push_back(rm::PointXYZRGBNormal(around(points), around(points), around(points)));
    auto* item = test::addItem(*job.frame, std::make_unique<WorkspacePointCloud>("scan"));
    item->cloud = cloud;
    // Cloud points are placed relative to the station TCP link, not the frame.
    item->transform = job.frame->transform() * rm::test::at(0, 0, 50);
    part->setExcluded(true);
    const std::size_t before = job.stationLink().collisions.size();
    simulation.itemsChanged({job.frame});
    EXPECT_EQ(job.stationLink().collisions.size(), before) << "the cloud's body in, the part's out";
    EXPECT_EQ(test::bodiesWith(job.stationLink(), item->uuid()), 1u);
    EXPECT_EQ(test::bodiesWith(job.stationLink(), part->uuid()), 0u);
    simulation.setState(leaning);
    const Simulation::Validity& scanned = simulation.validity();
    EXPECT_TRUE(scanned.colliding);
    EXPECT_TRUE(scanned.collidingParts.empty()) << "a cloud is not a part";
    EXPECT_TRUE(std::count(scanned.collidingLinks.begin(), scanned.collidingLinks.end(), torchPart)
                    + std::count(scanned.collidingLinks.begin(), scanned.collidingLinks.end(), partTorch)
                >= 1);
}

} // namespace
} // namespace tamsor
