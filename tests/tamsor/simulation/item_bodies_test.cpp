// Collision bodies of parts and working zones on the station TCP link.

#include "tamsor/simulation/simulation_test_support.h"

#include "rm/util/box.h"

namespace tamsor {
namespace {

// Picks the zone bodies by their shared uuid and turns each box body back into min and max
// corners, the body's origin being the middle of the box. Only the translation is read, so the
// result holds for bodies that are not rotated against the link. Bodies of another shape, such as
// spheres, are left out, so the count can be lower than bodiesWith gives for the same uuid.
std::vector<Eigen::AlignedBox3d> zoneBoxes(const rm::Link& link)
{
    std::vector<Eigen::AlignedBox3d> boxes;
    for (const rm::Body& body : link.collisions) {
        if (body.uuid != workingZoneBodyUuid)
            continue;
        if (const auto* box = dynamic_cast<const rm::Box*>(body.shape.get()))
            boxes.emplace_back(body.origin.translation() - box->size / 2, body.origin.translation() + box->size / 2);
    }
    return boxes;
}

// Eigen's contains includes the boundary, so a point on a face or corner counts as covered. The
// checks on area.min() and area.max() rely on this.
bool covered(const std::vector<Eigen::AlignedBox3d>& boxes, const Eigen::Vector3d& point)
{
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) { return box.contains(point); });
}

TEST(ItemBodies, partBodiesAreReplacedNeverPiledUp)
{
    test::SimulationJob job;
    auto* assembly = test::addItem(*job.frame, std::make_unique<Assembly>("assembly"));
    assembly->transform() = rm::test::at(0, 100, 0);
    Part* part = job.addBoxPart({30, 40, 50}, {1, 2, 3}, assembly);
    job.frame->transform() = rm::test::at(5, 0, 0);
    Simulation simulation(&job.project);
    rm::Link& link = job.stationLink();
    // Must hold before collisions.back() is read: the checks below take the part's body to be the
    // last one on the link.
    ASSERT_EQ(test::bodiesWith(link, part->uuid()), 1u);
    // The transforms add up along the tree: frame (5, 0, 0), assembly (0, 100, 0) and part (1, 2,
    // 3) give (6, 102, 3).
    EXPECT_TRUE(link.collisions.back().origin.isApprox(rm::test::at(6, 102, 3)));
    EXPECT_NE(link.collisions.back().shape.get(), part->geometry()) << "a copy of the part's shape";

    part->transform() = Eigen::Translation3d(7, 7, 7);
    simulation.validity();
    // The part is reached twice here, by itself and as a child of the assembly, then again alone
    // and through addPartBodies. However often it is named, one body must remain.
    simulation.itemsChanged({assembly, part});
    simulation.itemsChanged({part});
    simulation.addPartBodies({part});
    EXPECT_EQ(test::bodiesWith(link, part->uuid()), 1u);
    // The part's own offset is now (7, 7, 7), so the frame and the assembly bring it to (12, 107,
    // 7). A body left from before the move would still sit at (6, 102, 3).
    EXPECT_TRUE(link.collisions.back().origin.isApprox(rm::test::at(12, 107, 7)));
    EXPECT_TRUE(simulation.geometryChanged());
    EXPECT_TRUE(simulation.stateChanged());

    // Naming the parent is enough to remove the body of the part below it.
    simulation.removeItemBodies({assembly});
    EXPECT_EQ(test::bodiesWith(link, part->uuid()), 0u);
}

TEST(ItemBodies, unplaceablePartsAreSkippedWithoutAFlag)
{
    test::SimulationJob job;
    Simulation simulation(&job.project);
    // This frame is given no station, so its part has no station link to go on. The next part lies
    // directly under the project, without a frame.
    auto* strayFrame = test::addItem(job.project, std::make_unique<UserFrame>("no station"));
    Part* stray = job.addBoxPart({1, 1, 1}, {0, 0, 0}, strayFrame);
    Part* loose = job.addBoxPart({1, 1, 1}, {0, 0, 0}, &job.project);
    Part* excluded = job.addBoxPart({1, 1, 1}, {0, 0, 0});
    excluded->setExcluded(true);
    Part* empty = test::addItem(*job.frame, std::make_unique<Part>("no geometry"));
    simulation.validity();
    // Counted after the simulation is built, so bodies the link already carries do not matter,
    // only what itemsChanged adds.
    const std::size_t before = job.stationLink().collisions.size();
    // The stray part is handed over through its frame, the other three directly.
    simulation.itemsChanged({strayFrame, loose, excluded, empty});
    EXPECT_EQ(job.stationLink().collisions.size(), before);
    EXPECT_FALSE(simulation.geometryChanged());
    EXPECT_FALSE(simulation.stateChanged());
    (void)stray;
}

TEST(ItemBodies, allowedRegionsAreCutOutOfTheWorkingArea)
{
    test::SimulationJob job;
    auto* first = test::addItem(*job.frame, std::make_unique<WorkingZone>("inside"));
    first->type = WorkingZone::allowedRegion;
    Simulation simulation(&job.project);
    const Eigen::AlignedBox3d area = simulation.workingArea();
    ASSERT_FALSE(area.isEmpty());
    const Eigen::Vector3d c = area.center();
    // A cube of 200 around the centre. Lying strictly inside the area, it leaves material on both
    // sides of each axis, hence the six boxes expected below.
    first->box = Eigen::AlignedBox3d(c - Eigen::Vector3d(100, 100, 100), c + Eigen::Vector3d(100, 100, 100));
    simulation.updateWorkingZones();
    std::vector<Eigen::AlignedBox3d> boxes = zoneBoxes(job.stationLink());
    EXPECT_EQ(boxes.size(), 6u);
    EXPECT_FALSE(covered(boxes, c));
    // The third point is straight above the region, 1 below the top of the area: the cut must stop
    // at the region's top and not run through the whole height.
    for (const Eigen::Vector3d& corner : {area.min(), area.max(), Eigen::Vector3d(c.x(), c.y(), area.max().z() - 1)})
        EXPECT_TRUE(covered(boxes, corner)) << corner.transpose();
    {
        // A new simulation cuts the region from the start, not from the empty
        // box it has before its working area is known.
        test::SimulationJob fresh;
        auto* zone = test::addItem(*fresh.frame, std::make_unique<WorkingZone>("inside"));
        zone->type = WorkingZone::allowedRegion;
        zone->box = first->box;
        // The box is set before construction and updateWorkingZones is not called here, so the
        // constructor alone must produce the cut.
        Simulation built(&fresh.project);
        EXPECT_EQ(zoneBoxes(fresh.stationLink()).size(), 6u);
    }

    // A second, disjoint region is cut out as well; running again changes nothing.
    auto* second = test::addItem(*job.frame, std::make_unique<WorkingZone>("corner"));
    second->type = WorkingZone::allowedRegion;
    // A cube of 50 in the area's lowest corner; its middle, 25 in from each side, is probed below.
    second->box = Eigen::AlignedBox3d(area.min(), area.min() + Eigen::Vector3d(50, 50, 50));
    simulation.updateWorkingZones();
    boxes = zoneBoxes(job.stationLink());
    simulation.updateWorkingZones();
    const std::vector<Eigen::AlignedBox3d> again = zoneBoxes(job.stationLink());
    ASSERT_EQ(again.size(), boxes.size());
    // Compared index by index, so a repeated update must also keep the order of the boxes.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        EXPECT_TRUE(again[i].isApprox(boxes[i]));
    EXPECT_FALSE(covered(boxes, c));
    EXPECT_FALSE(covered(boxes, area.min() + Eigen::Vector3d(25, 25, 25)));
    EXPECT_TRUE(covered(boxes, area.max()));
}

// Each row gives a zone and the number of box and sphere bodies it should produce. For type 2 the
// shapes replace the box, which is used only when there are none.
TEST(ItemBodies, blockedZonesShapesAndIgnoredZones)
{
    struct Case
    {
        const char* name;
        std::int32_t type;
        int shapes;
        bool disabled;
        Eigen::AlignedBox3d box;
        std::size_t boxBodies;
        std::size_t shapeBodies;
    };
    const Eigen::AlignedBox3d box(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(10, 20, 30));
    // The lower y of 5 lies above the upper y of 4, which makes the box empty for Eigen, so no
    // body is expected.
    const Eigen::AlignedBox3d inverted(Eigen::Vector3d(0, 5, 0), Eigen::Vector3d(10, 4, 30));
    for (const Case& c :
         {Case{"blocked box", 1, 0, false, box, 1, 0}, Case{"type 2, two shapes", 2, 2, false, box, 0, 2},
          Case{"type 2, one shape", 2, 1, false, box, 0, 1}, Case{"type 2 without shapes", 2, 0, false, box, 1, 0},
          Case{"inverted box", 1, 0, false, inverted, 0, 0}, Case{"disabled", 1, 0, true, box, 0, 0}}) {
        SCOPED_TRACE(c.name);
        // A fresh job for each row, because all zone bodies carry the same uuid and those of an
        // earlier row would be counted too.
        test::SimulationJob job;
        auto* zone = test::addItem(*job.frame, std::make_unique<WorkingZone>("zone"));
        zone->type = c.type;
        zone->box = c.box;
        zone->disabled = c.disabled;
        if (c.shapes > 0)
            zone->setFirstShape(std::make_unique<rm::Sphere>(5.0));
        if (c.shapes > 1)
            zone->setSecondShape(std::make_unique<rm::Sphere>(2.0));
        Simulation simulation(&job.project);
        const std::vector<Eigen::AlignedBox3d> boxes = zoneBoxes(job.stationLink());
        // Counts boxes and spheres together, while the next check counts the boxes alone; together
        // they fix the number of each.
        EXPECT_EQ(test::bodiesWith(job.stationLink(), workingZoneBodyUuid), c.boxBodies + c.shapeBodies);
        ASSERT_EQ(boxes.size(), c.boxBodies);
        if (!boxes.empty()) {
            EXPECT_TRUE(boxes.front().isApprox(c.box));
        }

        // Disabling the zone removes its bodies.
        zone->disabled = true;
        simulation.itemsChanged({zone});
        EXPECT_EQ(test::bodiesWith(job.stationLink(), workingZoneBodyUuid), 0u);
    }
}

TEST(ItemBodies, zonesStayOnTheirOwnStation)
{
    ModelProperties record = test::WeldingJobCell::record();
    WorkStationProps second = test::record<WorkStationProps>("Stand", 8);
    second.tcpLink = "stand_tcp";
    record.stations.push_back(second);
    test::SimulationJob job(record, [](test::WeldingCellModel& model) {
        // Creates the link that the second station's record names as its tcpLink, 1500 along y
        // from the root.
        model.attach(model.world->rootLink, "stand_mount", "stand_tcp", rm::test::at(0, 1500, 0));
    });
    auto* standFrame = test::addItem(job.project, std::make_unique<UserFrame>("stand frame"));
    // The frame decides the station: the zone below it has no station set itself, and its body
    // must land on this station's TCP link and not on the first one's.
    standFrame->setStation(&job.cell().stations[1]);
    auto* zone = test::addItem(*standFrame, std::make_unique<WorkingZone>("zone"));
    zone->box = Eigen::AlignedBox3d(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1));
    Simulation simulation(&job.project);
    EXPECT_EQ(test::bodiesWith(*job.cell().stations[1].tcp, workingZoneBodyUuid), 1u);
    EXPECT_EQ(test::bodiesWith(job.stationLink(), workingZoneBodyUuid), 0u);
}

} // namespace
} // namespace tamsor
