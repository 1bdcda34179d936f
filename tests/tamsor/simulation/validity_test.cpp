// Validity of the simulated state: evaluated lazily, feasibility, contacts and
// the parts they involve, on the welding cell with the real collision checker.

#include "tamsor/simulation/simulation_test_support.h"
#include "tamsor/support/log_capture.h"

#include "rm/collision/collision_checker.h"
#include "rm/planning/planning_context.h"
#include "rm/util/profiler.h"

#include <stdexcept>

namespace tamsor {
namespace {

// Checks when the simulation evaluates a state again and what it reports about limits, contacts
// and the parts involved. A fixture sets up a torch that is clear of a box part at home and inside
// it when the arm leans forward, and the cases switch between both states or move the part.
// Changes only mark the simulation; the work is done by the next call of `validity`. The number of
// collision queries comes from a profiler shared by the whole process, so a case compares
// differences and not totals.
std::uint64_t collisionQueries()
{
    return rm::Profiler::instance().timing("rm::CollisionChecker::collide").count;
}

// A case's simulation with a part that the leaning torch is inside.
struct TorchInPart
{
    // The part starts 5000 below the frame because its final place is not known yet: it follows
    // from the leaning state, which needs the simulation first. After the move `itemsChanged` has
    // to be called, or the collision bodies would stay at the old place.
    TorchInPart()
    {
        part = job.addBoxPart(Eigen::Vector3d(300, 300, 300), Eigen::Vector3d(0, 0, -5000));
        simulation = std::make_unique<Simulation>(&job.project);
        leaning = test::leaningState(*simulation, *job.manipulator);
        // Still the untouched start state, since `leaningState` changes a copy and sets nothing on
        // the simulation.
        home = simulation->state();
        part->transform() = Eigen::Translation3d(test::partAroundTorch(*simulation, *job.frame, leaning, *job.torch));
        simulation->itemsChanged({part});
    }

    // Must outlive the simulation, which points to this job's project, so it is declared before
    // it.
    test::SimulationJob job;
    Part* part = nullptr;
    std::unique_ptr<Simulation> simulation;
    rm::State leaning;
    rm::State home;
};

TEST(SimulationValidity, evaluatesOnlyAfterAChange)
{
    TorchInPart cell;
    Simulation& simulation = *cell.simulation;
    // Taken after the fixture is complete, so that queries made while setting it up do not count.
    const std::uint64_t before = collisionQueries();
    const Simulation::Validity& first = simulation.validity();
    EXPECT_TRUE(first.valid);
    EXPECT_FALSE(simulation.stateChanged());
    EXPECT_FALSE(simulation.geometryChanged());
    // Nothing changed since the first call, so the stored result is returned: the same object, and
    // the count stays at one query.
    const Simulation::Validity& second = simulation.validity();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(collisionQueries() - before, 1u);

    simulation.setState(cell.leaning);
    EXPECT_FALSE(simulation.validity().valid);
    EXPECT_EQ(collisionQueries() - before, 2u);
    // The joints do not move here, yet the next call has to query again because the active tool is
    // part of what was evaluated.
    simulation.setActiveTool(&cell.job.robot(), &cell.job.robot().tools.front());
    simulation.validity();
    EXPECT_EQ(collisionQueries() - before, 3u) << "choosing a tool marks the state";
}

TEST(SimulationValidity, contactsListPairsAndEachPartOnce)
{
    TorchInPart cell;
    Simulation& simulation = *cell.simulation;
    const rm::Link* wire = cell.job.robot().tools.front().wireLink;
    ASSERT_NE(wire, nullptr);

    // Without a request every contact is listed: the torch and the wire both
    // reach into the part, which is named once.
    simulation.setState(cell.leaning);
    const Simulation::Validity& listed = simulation.validity();
    EXPECT_TRUE(listed.colliding);
    EXPECT_TRUE(listed.feasible);
    EXPECT_FALSE(listed.valid);
    EXPECT_EQ(listed.collidingParts, std::set<Part*>{cell.part});
    // Part bodies hang on the station's link, so a contact with the part is listed as a pair with
    // that link and not with the part itself.
    const rm::Link* station = &cell.job.stationLink();
    std::set<const rm::Link*> againstPart;
    for (const auto& [first, second] : listed.collidingLinks) {
        // The station can be on either side of a pair, so both are checked and the other link is
        // kept.
        if (first == station || second == station)
            againstPart.insert(first == station ? second : first);
    }
    EXPECT_TRUE(againstPart.contains(cell.job.torch));
    EXPECT_GE(listed.collidingLinks.size(), 1u);

    // A request without contacts gives only the flags.
    rm::CollisionRequest flagsOnly;
    simulation.setState(cell.leaning, &flagsOnly);
    const Simulation::Validity& flags = simulation.validity();
    EXPECT_TRUE(flags.colliding);
    EXPECT_TRUE(flags.collidingLinks.empty());
    EXPECT_TRUE(flags.collidingParts.empty());
    EXPECT_FALSE(simulation.collisionRequest().contacts);

    // Setting a state without a request goes back to listing contacts; the request of the call
    // before does not stick.
    simulation.setState(cell.home);
    EXPECT_TRUE(simulation.validity().valid);
    EXPECT_TRUE(simulation.validity().collidingLinks.empty());
    EXPECT_TRUE(simulation.collisionRequest().contacts);
}

TEST(SimulationValidity, robotModelContactsNameNoPart)
{
    // A pillar of the robot model where the torch is at home, and a working
    // zone and a point cloud there too: contacts, no parts.
    test::SimulationJob job(test::WeldingJobCell::record(), [](test::WeldingCellModel& model) {
        // A temporary state of the bare model, used to find where the torch is at home. The pillar
        // has to be added here, before the workcell is built and the simulation made.
        rm::State state(model.world.get());
        model.manipulator->groupStateByName("home")->apply(state);
        rm::Link* pillar =
            model.attach(model.world->rootLink, "pillar_mount", "pillar", state.linkTransform(model.torch));
        pillar->collisions.emplace_back(std::make_unique<rm::Box>(Eigen::Vector3d(10, 10, 10)),
                                        Eigen::Isometry3d::Identity());
    });
    Simulation simulation(&job.project);
    simulation.setState(simulation.state());
    const Simulation::Validity& validity = simulation.validity();
    EXPECT_TRUE(validity.colliding);
    ASSERT_FALSE(validity.collidingLinks.empty());
    EXPECT_TRUE(validity.collidingParts.empty());
    const rm::Link* pillar = job.world().linkByName("pillar");
    // The order of the two links in a pair is not fixed, so either one is accepted.
    EXPECT_TRUE(validity.collidingLinks.front() == std::make_pair(static_cast<const rm::Link*>(job.torch), pillar)
                || validity.collidingLinks.front() == std::make_pair(pillar, static_cast<const rm::Link*>(job.torch)));

    const Eigen::Vector3d torch = test::inFrame(simulation, *job.frame, simulation.state(), *job.torch);
    auto* zone = test::addItem(*job.frame, std::make_unique<WorkingZone>("zone"));
    // A cube of edge 10 about the torch's origin, given in the frame's coordinates like the origin
    // itself.
    zone->box = Eigen::AlignedBox3d(torch - Eigen::Vector3d::Constant(5), torch + Eigen::Vector3d::Constant(5));
    simulation.itemsChanged({zone});
    const Simulation::Validity& withZone = simulation.validity();
    EXPECT_TRUE(withZone.collidingParts.empty());
    bool zoneContact = false;
    // A zone has no part to be named, so its contact can be recognised only by the station link in
    // a pair.
    for (const auto& [first, second] : withZone.collidingLinks)
        zoneContact = zoneContact || first == &job.stationLink() || second == &job.stationLink();
    EXPECT_TRUE(zoneContact) << "the zone is a body of the station link";
}

TEST(SimulationValidity, infeasibleStates)
{
    TorchInPart cell;
    Simulation& simulation = *cell.simulation;
    const rm::Joint* j1 = cell.job.manipulator->activeJoints[0];

    // Beyond the joint's limit, free of collisions.
    rm::State beyond = cell.home;
    // 0.1 past the upper limit. The simulation accepts the state and reports it as infeasible;
    // being infeasible and colliding are separate flags, and either one makes the state invalid.
    beyond.setJointPosition(j1, 0, j1->upperLimits[0] + 0.1);
    simulation.setState(beyond);
    EXPECT_FALSE(simulation.validity().feasible);
    EXPECT_FALSE(simulation.validity().colliding);
    EXPECT_FALSE(simulation.validity().valid);

    // A validator that cannot be evaluated.
    test::LogCapture log;
    // The exception must not leave `validity`: it is logged and counts as a failed check. The home
    // state set next was valid before, so the joint limit cannot be the cause.
    simulation.planningContext()->addStateValidator(
        "broken", [](const rm::State&) -> bool { throw std::runtime_error("no such variable"); });
    simulation.setState(cell.home);
    EXPECT_NO_THROW(simulation.validity());
    EXPECT_FALSE(simulation.validity().feasible);
    EXPECT_FALSE(simulation.validity().valid);
    EXPECT_NE(log.text().find("no such variable"), std::string::npos) << log.text();
}

TEST(SimulationValidity, bodyChangesReachTheNextQuery)
{
    TorchInPart cell;
    Simulation& simulation = *cell.simulation;
    simulation.setState(cell.leaning);
    ASSERT_TRUE(simulation.validity().colliding);
    EXPECT_EQ(simulation.planningContext()->collisionChecker->cacheSize(), 1u);

    // The part moves away: the checker's world is rebuilt.
    cell.part->transform() = Eigen::Translation3d(0, 0, -5000);
    simulation.itemsChanged({cell.part});
    EXPECT_TRUE(simulation.geometryChanged());
    EXPECT_TRUE(simulation.validity().valid);
    // Moving a part replaces its body; a count of 2 would mean that the old one was left behind.
    EXPECT_EQ(test::bodiesWith(cell.job.stationLink(), cell.part->uuid()), 1u);

    // Removed and added back.
    simulation.removeItemBodies({cell.part});
    EXPECT_EQ(test::bodiesWith(cell.job.stationLink(), cell.part->uuid()), 0u);
    EXPECT_TRUE(simulation.validity().valid);
    // Moved while it has no bodies, so adding them must use the part's current transform for the
    // torch to collide again.
    cell.part->transform() =
        Eigen::Translation3d(test::partAroundTorch(simulation, *cell.job.frame, cell.leaning, *cell.job.torch));
    simulation.addPartBodies({cell.part});
    EXPECT_TRUE(simulation.validity().colliding);
    EXPECT_EQ(simulation.validity().collidingParts, std::set<Part*>{cell.part});
}

TEST(SimulationValidity, partsOfRemovedItemsAreNotNamed)
{
    // A body whose part left the project names nothing.
    TorchInPart cell;
    Simulation& simulation = *cell.simulation;
    // The part leaves the project but its body stays on the station link, since no removal is
    // reported. The torch still collides, while the body's UUID leads to no part of the project.
    // Holding the pointer keeps the part alive to the end of the case.
    std::unique_ptr<ProjectItem> gone = cell.job.frame->takeChild(static_cast<std::size_t>(cell.part->indexInParent()));
    simulation.setState(cell.leaning);
    EXPECT_TRUE(simulation.validity().colliding);
    EXPECT_TRUE(simulation.validity().collidingParts.empty());
}

} // namespace
} // namespace tamsor
