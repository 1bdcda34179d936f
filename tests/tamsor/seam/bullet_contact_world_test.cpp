// Contact probes against parts: indices, switching objects off and on,
// touching and overlapping spheres, temporary shapes, resized spheres, errors,
// and a world used from several threads.

#include "tamsor/seam/seam_test_support.h"

#include "seam/bullet_contact_world.h"
#include "seam/sphere_probe.h"

#include "rm/geometry/shapes.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace tamsor {
namespace {

// A plate 100 x 100, 6 thick, its top face at z = 0.
rm::Mesh contactPlate()
{
    return test::seamBoxMesh(Eigen::Vector3d(-50, -50, -6), Eigen::Vector3d(50, 50, 0));
}

// Expects an out-of-range error whose message holds `text` (the index).
template <typename F>
void contactExpectIndexError(F&& call, const std::string& text)
{
    // Only std::out_of_range is caught, so another exception type escapes and fails the test. The
    // text is searched as a substring: "index 2" would also be found in a message about index 20.
    try {
        call();
        ADD_FAILURE() << "no error for " << text;
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
    }
}

TEST(BulletContactWorld, indicesCountUpInOrderOfAddition)
{
    BulletContactWorld world;
    const rm::Mesh plate = contactPlate();
    // Spheres, shapes and meshes share one sequence of indices, starting at 0, whichever method
    // adds them.
    EXPECT_EQ(world.addSphere(Eigen::Vector3d(0, 0, 100), 1, nullptr), 0);
    EXPECT_EQ(world.addShape(rm::Box(Eigen::Vector3d(1, 1, 1)), Eigen::Isometry3d::Identity(), nullptr), 1);
    EXPECT_EQ(world.addShape(plate, Eigen::Isometry3d::Identity(), nullptr), 2) << "a mesh through addShape";
    EXPECT_EQ(world.addMesh(plate, Eigen::Isometry3d::Identity(), nullptr), 3);
    EXPECT_EQ(world.objectCount(), 4u);
}

TEST(BulletContactWorld, aSphereOnAMeshReportsTheTrianglesNormalAndBothTags)
{
    Part plate("plate");
    Part probe("probe");
    BulletContactWorld world;
    const int plateIndex = world.addMesh(contactPlate(), Eigen::Isometry3d::Identity(), &plate);
    // With centre height 1.5 and radius 2 the sphere's lowest point is at z = -0.5, half a unit
    // below the plate's top. That is where the depth window checked below comes from.
    const int sphere = world.addSphere(Eigen::Vector3d(3, 4, 1.5), 2.0, &probe);

    const PartContacts contacts = world.contacts(sphere);
    // Without this stop, a query that found nothing would skip the loop and its checks.
    ASSERT_FALSE(contacts.distances.empty());
    // Parts come in pairs, two for each contact: entry 2i is the object that asked and entry 2i +
    // 1 the one it touched.
    ASSERT_EQ(contacts.parts.size(), 2 * contacts.distances.size());
    for (std::size_t i = 0; i < contacts.distances.size(); ++i) {
        // The sphere meets each triangle through GJK: the depth is not exact.
        EXPECT_LT(contacts.distances[i], -0.2);
        EXPECT_GT(contacts.distances[i], -0.501);
        EXPECT_NEAR(contacts.points[i].z(), 0.0, 1e-3) << "on the touched plate";
        EXPECT_TRUE(contacts.normals[i].isApprox(Eigen::Vector3d::UnitZ(), 1e-6));
        EXPECT_EQ(contacts.parts[2 * i], &probe);
        EXPECT_EQ(contacts.parts[2 * i + 1], &plate);
    }

    // Asked from the plate's side, the sphere is the touched object.
    const PartContacts reverse = world.contacts(plateIndex);
    ASSERT_FALSE(reverse.distances.empty());
    EXPECT_EQ(reverse.parts[0], &plate);
    EXPECT_EQ(reverse.parts[1], &probe);
    // Contact points lie on the touched object. That is now the sphere, so the point is one
    // radius, 2, away from its centre.
    EXPECT_NEAR((reverse.points[0] - Eigen::Vector3d(3, 4, 1.5)).norm(), 2.0, 1e-3) << "on the sphere";
    EXPECT_NEAR(reverse.normals[0].norm(), 1.0, 1e-6);
    EXPECT_LT(reverse.normals[0].z(), -0.8) << "out of the sphere, from the contact";
}

TEST(BulletContactWorld, disabledObjectsAreNotTouched)
{
    BulletContactWorld world;
    const int plate = world.addMesh(contactPlate(), Eigen::Isometry3d::Identity(), nullptr);
    const int sphere = world.addSphere(Eigen::Vector3d(0, 0, 1), 2.0, nullptr);
    const btSphereShape probe(2.0f);
    // The two spheres are 10 apart and their radii add up to only 4, so the temporary probe can
    // touch nothing but the plate. An empty result therefore depends on the plate alone.
    const Eigen::Isometry3d probePose(Eigen::Translation3d(10, 0, 1));

    world.disable(plate);
    world.disable(plate);
    EXPECT_FALSE(world.isEnabled(plate));
    EXPECT_TRUE(world.contacts(sphere).distances.empty());
    EXPECT_TRUE(world.contacts(probe, probePose).distances.empty());
    // Being disabled hides an object from the queries of others; it can still be the one that
    // asks, and finds the enabled sphere.
    EXPECT_FALSE(world.contacts(plate).distances.empty()) << "a disabled object still asks";

    world.enable(plate);
    world.enable(plate);
    EXPECT_TRUE(world.isEnabled(plate));
    // Disabling is a state and not a count, so a single enable undoes both calls.
    EXPECT_FALSE(world.contacts(sphere).distances.empty()) << "one enable after two disables";
    const PartContacts temporary = world.contacts(probe, probePose);
    ASSERT_FALSE(temporary.distances.empty());
    for (std::size_t i = 0; i < temporary.distances.size(); ++i)
        EXPECT_EQ(temporary.parts[2 * i], nullptr) << "a temporary shape has no tag";
}

TEST(BulletContactWorld, touchingSpheresMeetAtZeroAndOverlappingOnesBelowIt)
{
    Part other("other");
    BulletContactWorld world;
    const int sphere = world.addSphere(Eigen::Vector3d::Zero(), 1.0, nullptr);
    const int touching = world.addSphere(Eigen::Vector3d(2, 0, 0), 1.0, &other);
    const PartContacts touch = world.contacts(sphere);
    // The centres are 2 apart and the radii add up to 2, so the gap is exactly 0. That still
    // counts as a contact.
    ASSERT_EQ(touch.distances.size(), 1u);
    EXPECT_NEAR(touch.distances[0], 0.0, 1e-6);
    EXPECT_TRUE(touch.points[0].isApprox(Eigen::Vector3d(1, 0, 0), 1e-6));
    EXPECT_TRUE(touch.normals[0].isApprox(-Eigen::Vector3d::UnitX(), 1e-6)) << "out of the touched sphere";
    EXPECT_EQ(touch.parts[1], &other);

    world.setSphere(touching, 1.0, Eigen::Vector3d(1.5, 0, 0));
    const PartContacts overlap = world.contacts(sphere);
    ASSERT_EQ(overlap.distances.size(), 1u);
    // The centres are now 1.5 apart: 1.5 - 2 = -0.5, negative because the spheres overlap.
    EXPECT_NEAR(overlap.distances[0], -0.5, 1e-6);
}

TEST(BulletContactWorld, setSphereThenContactsUsesTheNewRadiusAndCentre)
{
    BulletContactWorld world;
    // The box takes full edge lengths, so its face towards the sphere lies at x = 5.
    world.addShape(rm::Box(Eigen::Vector3d(10, 10, 10)), Eigen::Isometry3d::Identity(), nullptr);
    const int sphere = world.addSphere(Eigen::Vector3d(20, 0, 0), 1.0, nullptr);
    EXPECT_TRUE(world.contacts(sphere).distances.empty());

    // The sphere now reaches back to x = 7 - 3 = 4, one unit inside the face at x = 5, which gives
    // the distance of -1 below.
    world.setSphere(sphere, 3.0, Eigen::Vector3d(7, 0, 0));
    const PartContacts contacts = world.contacts(sphere);
    ASSERT_EQ(contacts.distances.size(), 1u);
    EXPECT_NEAR(contacts.distances[0], -1.0, 1e-4);
    EXPECT_NEAR(contacts.points[0].x(), 5.0, 1e-4) << "on the box";
    // A primitive's normal comes from the contact: out of the box.
    EXPECT_TRUE(contacts.normals[0].isApprox(Eigen::Vector3d::UnitX(), 1e-4)) << contacts.normals[0].transpose();

    // A disabled sphere comes back into the world with its new size.
    world.disable(sphere);
    // Resizing also enables the sphere again, without a call to enable. It reaches x = 4.5, so the
    // depth is 0.5.
    world.setSphere(sphere, 1.0, Eigen::Vector3d(5.5, 0, 0));
    EXPECT_TRUE(world.isEnabled(sphere));
    ASSERT_EQ(world.contacts(sphere).distances.size(), 1u);
    EXPECT_NEAR(world.contacts(sphere).distances[0], -0.5, 1e-4);
}

TEST(BulletContactWorld, badIndicesAndNonSpheresLeaveTheWorldAsItWas)
{
    BulletContactWorld world;
    const int plate = world.addMesh(contactPlate(), Eigen::Isometry3d::Identity(), nullptr);
    const int sphere = world.addSphere(Eigen::Vector3d(0, 0, 1), 2.0, nullptr);
    // Two objects were added, so 0 and 1 are valid and 2 is the first index past the end.
    contactExpectIndexError([&] { world.contacts(2); }, "index 2");
    contactExpectIndexError([&] { world.disable(-1); }, "index -1");
    contactExpectIndexError([&] { world.enable(7); }, "index 7");
    contactExpectIndexError([&] { world.setSphere(2, 1.0, Eigen::Vector3d::Zero()); }, "index 2");
    contactExpectIndexError([&] { world.setTransform(3, Eigen::Isometry3d::Identity()); }, "index 3");
    // The index is valid but names a mesh, so the error differs from the one for a bad index.
    EXPECT_THROW(world.setSphere(plate, 1.0, Eigen::Vector3d::Zero()), std::invalid_argument);

    // Nothing changed, and every lock was released.
    EXPECT_EQ(world.objectCount(), 2u);
    EXPECT_TRUE(world.isEnabled(plate));
    EXPECT_FALSE(world.contacts(sphere).distances.empty());
}

TEST(BulletContactWorld, setTransformMovesAnObject)
{
    BulletContactWorld world;
    const int box = world.addShape(rm::Box(Eigen::Vector3d(2, 2, 2)), Eigen::Isometry3d::Identity(), nullptr);
    const int sphere = world.addSphere(Eigen::Vector3d(20, 0, 0), 1.5, nullptr);
    world.setTransform(box, Eigen::Isometry3d(Eigen::Translation3d(18, 0, 0)));
    // The broad phase takes the new bounds once the object is put back.
    world.disable(box);
    world.enable(box);
    // The moved box spans x = 17 to 19 and the sphere begins at 20 - 1.5 = 18.5, so they overlap
    // by 0.5. At its old place the box ended at x = 1, far from the sphere.
    ASSERT_EQ(world.contacts(sphere).distances.size(), 1u);
    EXPECT_NEAR(world.contacts(sphere).distances[0], -0.5, 1e-4);
}

TEST(SphereProbe, inAnEmptyWorldTheSphereGrowsToTheLimitAndTouchesNothing)
{
    BulletContactWorld world;
    SphereProbe probe;
    probe.world = &world;
    // The probe does not create its sphere: it resizes and moves one that must already be in the
    // same world, named by its index.
    probe.probeIndex = static_cast<unsigned int>(world.addSphere(Eigen::Vector3d::Zero(), 1.0, nullptr));
    probe.step = 2.0;
    probe.maxRadius = 9.0;
    // The radius starts at the step and grows by it: 2, 4, 6, 8. The next, 10, would exceed the
    // limit of 9. A reach of -1 stands for no contact.
    EXPECT_EQ(probe.reach(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d::UnitX()), -1.0);
    // The last sphere tried had radius 8, its near side 0.1 in front of the origin.
    const int marker = world.addSphere(Eigen::Vector3d(1 + 0.1 + 16 + 0.5, 2, 3), 0.6, nullptr);
    // The probe leaves its sphere as last tried: centre x = 1 + 0.1 + 8 = 9.1, far side 17.1. The
    // marker begins at 17.6 - 0.6 = 17.0, so it touches the sphere at radius 8 but would miss it
    // at radius 6, whose far side is 13.1.
    EXPECT_EQ(world.contacts(marker).distances.size(), 1u);

    probe.probeIndex = 99;
    EXPECT_THROW(probe.reach(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX()), std::out_of_range);
    // The index is still 99 here, so a missing world is reported before the index is looked up.
    probe.world = nullptr;
    EXPECT_THROW(probe.reach(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitX()), std::invalid_argument);
}

TEST(SphereProbe, aSphereBlockedByAFloorBisectsTowardsIt)
{
    BulletContactWorld world;
    world.addMesh(contactPlate(), Eigen::Isometry3d::Identity(), nullptr);
    SphereProbe probe;
    probe.world = &world;
    probe.probeIndex = static_cast<unsigned int>(world.addSphere(Eigen::Vector3d(0, 0, 50), 1.0, nullptr));
    probe.step = 1.0;
    // After the first block the change in radius halves each time: 0.5, 0.25, 0.125, 0.0625,
    // 0.03125, 0.015625. The next would be 0.0078125, below this tolerance, and the search stops.
    probe.tolerance = 0.01;
    probe.maxRadius = 50.0;
    probe.angleLimit = 0.5;
    // Along the floor, 2.6 above it: the floor's normal is square to the way
    // back and blocks the sphere once it reaches down. Radii 1, 2, 3 (blocked),
    // 2.5, 2.75 (blocked), 2.625 (blocked), 2.5625, 2.59375, 2.609375 (blocked);
    // the next change would be below the tolerance, so the last contacts are
    // those of radius 2.609375, on the floor below the sphere's centre.
    const Eigen::Vector3d origin(0, 0, 2.6);
    const double reach = probe.reach(origin, Eigen::Vector3d::UnitX());
    // The reach is the distance from the origin to the contact point. The sphere's centre is 0.1 +
    // 2.609375 along x and the floor lies 2.6 below, which gives about 3.755.
    EXPECT_NEAR(reach, std::hypot(2.609375 + 0.1, 2.6), 0.02);
}

TEST(ValueGrid, cellsCoordinatesAndTheLargestValue)
{
    ValueGrid grid;
    // Two rows of three values. The checks below show that x runs over the rows and y over the
    // columns.
    grid.values = {{1, 2, 3}, {4, 5, 6}};
    grid.xMin = 10;
    grid.xMax = 20;
    grid.yMin = 0;
    grid.yMax = 3;
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.at(1, 2), 6);
    EXPECT_EQ(grid.cellValue(0.0, 0.0), 1);
    // The fractions are scaled by the number of rows and columns: 0.25 * 2 = 0.5 rounds to row 1,
    // and 0.5 * 3 = 1.5 rounds to column 2, which holds 6.
    EXPECT_EQ(grid.cellValue(0.25, 0.5), 6) << "halves round away from zero";
    // 0.48 rounds to row 0 and 1.47 to column 1, which holds 2.
    EXPECT_EQ(grid.cellValue(0.24, 0.49), 2);
    // The full fractions would give row 2 and column 3, each one past the end, so they are pulled
    // back to the last cell.
    EXPECT_EQ(grid.valueAt(20, 3), 6) << "the far edge reads the last row and column";
    EXPECT_EQ(grid.valueAt(15, 1), 5);
    EXPECT_EQ(grid.maxValue(), 6);
    contactExpectIndexError([&] { grid.at(2, 0); }, "row 2");
    contactExpectIndexError([&] { grid.at(1, -1); }, "column -1");
    EXPECT_THROW(grid.at(0, 3), std::out_of_range);
    EXPECT_EQ(grid.valueAt(19.9, 2.9), 6) << "the upper half of the last cell";
    // x = 21 scales to 2.2, which rounds to the same row 2 as the far edge. The rounded row alone
    // could not tell the two apart.
    EXPECT_THROW(grid.valueAt(21, 0), std::out_of_range) << "beyond the far edge";
    EXPECT_THROW(grid.valueAt(10, -1.5), std::out_of_range);

    // Rows may differ in length and may be empty; the empty one is skipped in the search for the
    // maximum.
    grid.values = {{-3, -1}, {}, {-2, -7}};
    EXPECT_EQ(grid.maxValue(), 0.0) << "never below 0";
    grid.values = {{0.1, 0.3}};
    // The values are held as float, so 0.3 comes back as the nearest float widened to double,
    // which is not equal to the double 0.3.
    EXPECT_EQ(grid.maxValue(), static_cast<double>(0.3f));
    // A grid without rows has no first row to measure and reports 0 columns.
    EXPECT_EQ(ValueGrid().columnCount(), 0);
}

TEST(BulletContactWorldThreads, queriesRunAgainstDisableEnableAndAdditions)
{
    BulletContactWorld world;
    const int plate = world.addMesh(contactPlate(), Eigen::Isometry3d::Identity(), nullptr);
    const int sphere = world.addSphere(Eigen::Vector3d(0, 0, 1), 2.0, nullptr);
    // The writers run for as long as the queries do.
    std::atomic<int> querying{2};
    std::atomic<int> toggles{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            const btSphereShape shape(1.5f);
            for (int i = 0; i < 300; ++i) {
                const PartContacts contacts = world.contacts(sphere);
                // The plate is either in the world or not; a contact is always whole.
                if (contacts.parts.size() != 2 * contacts.distances.size())
                    ADD_FAILURE();
                // The result is dropped: this call only adds a second kind of query to run against
                // the writers.
                world.contacts(shape, Eigen::Isometry3d(Eigen::Translation3d(5, 5, 0.5)));
            }
            // Tells the toggling thread that one query thread has finished; it stops once both
            // have.
            --querying;
        });
    threads.emplace_back([&] {
        // The cap on toggles bounds the loop even if the queries are still running. Each pass ends
        // with an enable, so the plate is in the world when the thread leaves.
        while (querying.load() > 0 && toggles.load() < 1000000) {
            world.disable(plate);
            world.enable(plate);
            ++toggles;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
            // The additions start 500 units out on either side, far beyond the plate's edge at 50,
            // so they cannot change what the queries find.
            world.addSphere(Eigen::Vector3d(500 + 3 * i, 0, 0), 1.0, nullptr);
            world.addMesh(test::seamBoxMesh(Eigen::Vector3d(-500 - 3 * i, 0, 0), Eigen::Vector3d(-499 - 3 * i, 1, 1)),
                          Eigen::Isometry3d::Identity(), nullptr);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // The plate and the sphere, plus 40 spheres and 40 meshes: 82. An addition lost to a race
    // would lower the count.
    EXPECT_EQ(world.objectCount(), 82u);
    EXPECT_TRUE(world.isEnabled(plate));
    EXPECT_FALSE(world.contacts(sphere).distances.empty());
}

} // namespace
} // namespace tamsor
