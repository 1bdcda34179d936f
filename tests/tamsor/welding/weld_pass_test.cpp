/*
 * Checks that a pass derives its targets from those of its parent weld by offsetting, rotating,
 * reversing and trimming them, and that it derives them again when the parent changes. It also
 * covers which answers a pass gives itself and which it forwards to the parent, what its copies
 * keep, and what it returns with no parent. The fixture's addPass leaves earlier passes on the
 * weld, so list positions are meaningful in the checks.
 */
#include "welding/weld_pass.h"

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"

#include "tamsor/welding/welding_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

using test::straightTargets;

// A straight parent along +x, 100 long, wire pointing down, in a project.
struct PassFixture : testing::Test
{
    PassFixture()
    {
        auto owned = std::make_unique<Weld>("parent");
        weld = owned.get();
        project.addChild(std::move(owned));
        weld->setTargets(straightTargets(11, 10));
        weld->setProcessSettings(&main);
    }

    // The settings are applied before the targets are computed, since writing the plain fields
    // does not recompute them by itself. The weld owns the pass as a child, but its list of passes
    // is separate: setPasses takes the full list, so the existing passes are read and the new one
    // is appended.
    WeldPass* addPass(std::function<void(WeldPass&)> settings)
    {
        auto pass = WeldPass::create(weld, "pass");
        settings(*pass);
        WeldPass* raw = pass.get();
        weld->addChild(std::move(pass));
        std::vector<WeldPass*> passes = weld->passes();
        passes.push_back(raw);
        weld->setPasses(passes);
        raw->updateTargets();
        return raw;
    }

    Project project{"job"};
    ProcessSettings main{"main"};
    Weld* weld = nullptr;
};

TEST_F(PassFixture, offsetsRotationsAndTrims)
{
    const double angle = std::numbers::pi / 6.0;
    struct Case
    {
        const char* name;
        std::function<void(WeldPass&)> settings;
        Eigen::Vector3d firstPosition;
        Eigen::Vector3d direction;
        std::size_t count;
    };
    // With the path along +x and the wire along -z, a z offset of 3 moves along the wire to z = -3
    // and a y offset of 2 moves to y = -2. Thirty degrees gives the components 0.5 and sqrt(0.75).
    // The y rotation tips the wire against the travel, so reversing flips its x sign. A start trim
    // of -5 lengthens the path by an extra target at x = -5, hence 12; an end trim of 5 pulls the
    // last target from 100 to 95 and the count stays 11.
    const Case cases[] = {
        {"defaults", [](WeldPass&) {}, {0, 0, 0}, {0, 0, -1}, 11},
        {"offsets", [](WeldPass& p) { p.yOffset = 2, p.zOffset = 3; }, {0, -2, -3}, {0, 0, -1}, 11},
        {"xRotation", [=](WeldPass& p) { p.xRotation = angle; }, {0, 0, 0}, {0, 0.5, -std::sqrt(0.75)}, 11},
        {"yRotation", [=](WeldPass& p) { p.yRotation = angle; }, {0, 0, 0}, {-0.5, 0, -std::sqrt(0.75)}, 11},
        {"yRotationReversed",
         [=](WeldPass& p) {
             p.yRotation = angle;
             p.reversed = true;
         },
         {100, 0, 0},
         {0.5, 0, -std::sqrt(0.75)},
         11},
        {"negativeStartTrim", [](WeldPass& p) { p.startTrim = -5; }, {-5, 0, 0}, {0, 0, -1}, 12},
        {"endTrim", [](WeldPass& p) { p.endTrim = 5; }, {0, 0, 0}, {0, 0, -1}, 11},
    };
    for (const Case& c : cases) {
        const WeldPass* pass = addPass(c.settings);
        ASSERT_EQ(pass->targets().size(), c.count) << c.name;
        EXPECT_TRUE(pass->targets().front().position.isApprox(c.firstPosition)) << c.name;
        for (const WeldTarget& t : pass->targets())
            EXPECT_TRUE(t.direction.isApprox(c.direction)) << c.name << ": " << t.direction.transpose();
    }
    // The loop added one pass per case in table order, so the last one is the endTrim pass.
    const WeldPass* trimmed = weld->passes().back();
    EXPECT_TRUE(trimmed->targets().back().position.isApprox(Eigen::Vector3d(95, 0, 0)));
    EXPECT_DOUBLE_EQ(trimmed->pathLength(), 95.0);
    EXPECT_DOUBLE_EQ(trimmed->weldedLength(), 95.0);

    // The passes follow when the parent's targets move.
    WeldTargets moved = straightTargets(11, 10);
    for (WeldTarget& t : moved)
        t.position.y() += 50;
    weld->setTargets(moved);
    // Pass 1 has the offsets, giving y = 50 - 2 = 48 and z = -3. Pass 4 is reversed and still
    // starts at x = 100. Nobody calls updateTargets here: setting the parent's targets is enough.
    EXPECT_TRUE(weld->passes()[1]->targets().front().position.isApprox(Eigen::Vector3d(0, 48, -3)));
    EXPECT_TRUE(weld->passes()[4]->targets().front().position.isApprox(Eigen::Vector3d(100, 50, 0)));
}

TEST_F(PassFixture, settingsTrajectoriesAndCopies)
{
    ProcessSettings* own =
        static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("own")));
    ProcessSettings* start =
        static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("start")));
    WeldPass* first = addPass([](WeldPass&) {});
    WeldPass* second = addPass([&](WeldPass& p) {
        p.processSettingsId = own->uuid();
        p.startProcessSettingsId = start->uuid();
        p.yOffset = 4;
    });
    WeldPass* third = addPass([](WeldPass&) {});

    EXPECT_EQ(first->passProcessSettings(), &main) << "the parent's settings";
    EXPECT_EQ(first->processSettings(), &main);
    EXPECT_EQ(second->passProcessSettings(), own);
    // processSettings answers for the parent even when the pass has settings of its own; only
    // passProcessSettings resolves the pass's id and falls back to the parent's settings.
    EXPECT_EQ(second->processSettings(), &main) << "forwarded";
    EXPECT_EQ(second->startProcessSettings(), start);
    EXPECT_TRUE(second->hasStartSettings());
    EXPECT_FALSE(second->hasEndSettings());

    EXPECT_EQ(third->passTrajectories(), nullptr) << "no touch-sensing record";
    auto record = std::make_unique<TouchSensing>(weld);
    // A pass finds its entry by its index in the parent's list. Index 2 needs three entries, so
    // two give null instead of reading past the end.
    record->passEntries.resize(2);
    weld->setTouchSensing(std::move(record));
    EXPECT_EQ(third->passIndex(), 2);
    EXPECT_EQ(third->passTrajectories(), nullptr) << "only two entries";
    weld->touchSensing()->passEntries.resize(3);
    EXPECT_EQ(third->passTrajectories(), &weld->touchSensing()->passEntries[2]);

    const std::unique_ptr<ProjectItem> duplicate = second->duplicate();
    const auto& twin = static_cast<const WeldPass&>(*duplicate);
    EXPECT_NE(twin.uuid(), second->uuid());
    EXPECT_EQ(twin.yOffset, 4);
    EXPECT_EQ(twin.processSettingsId, own->uuid());
    EXPECT_EQ(twin.targets(), second->targets());
    EXPECT_EQ(twin.parentWeld(), weld);
    // A duplicate keeps its parent, settings and targets but gets a new uuid and is not in the
    // parent's list, hence -1. A clone, below, keeps the uuid.
    EXPECT_EQ(twin.passIndex(), -1);

    second->setSmoothingDistance(7);
    const std::unique_ptr<WeldOperation> clone = second->clone();
    EXPECT_EQ(clone->uuid(), second->uuid());
    EXPECT_EQ(clone->smoothingDistance(), 7);
    EXPECT_EQ(clone->targets(), second->targets());
    EXPECT_DOUBLE_EQ(clone->pathLength(), second->pathLength());
}

TEST(WeldPass, withoutParentAnswersNothingUntilOneIsSet)
{
    WeldPass pass(nullptr, "orphan");
    pass.updateTargets();
    EXPECT_TRUE(pass.targets().empty());
    EXPECT_EQ(pass.robot(), nullptr);
    EXPECT_EQ(pass.userFrame(), nullptr);
    EXPECT_FALSE(pass.isEnabled());
    EXPECT_EQ(pass.processSettings(), nullptr);
    EXPECT_EQ(pass.passProcessSettings(), nullptr);
    EXPECT_FALSE(pass.usesTouchSensing());
    EXPECT_EQ(pass.touchSensingState(), 0);
    EXPECT_EQ(pass.passIndex(), -1);
    EXPECT_EQ(pass.passTrajectories(), nullptr);

    Weld weld("parent");
    weld.setTargets(straightTargets(3, 10));
    ProcessSettings settings("main");
    weld.setProcessSettings(&settings);
    // Setting a parent computes the targets at once, without a call to updateTargets.
    pass.setParentWeld(&weld);
    EXPECT_EQ(pass.targets().size(), 3u);
    EXPECT_TRUE(pass.isEnabled());
    EXPECT_EQ(pass.passProcessSettings(), &settings);
}

} // namespace
} // namespace tamsor
