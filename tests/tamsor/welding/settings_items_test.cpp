/*
 * Checks the entries of a calibration table, the copying of the four settings kinds, and the rules
 * by which welds and passes use settings. The table tests build their entries with one helper and
 * keep the UUIDs of entryUuids() as a snapshot, so later lines name an entry by its place in that
 * snapshot. The item tests hold the kinds as SettingsItem pointers and check what a copy takes
 * along. The last test wires project, workcell, frame, weld and pass together, then changes kind,
 * tool or station step by step, so its expectations depend on the state left by the lines before.
 */
#include "welding/settings_items.h"

#include "welding/parts.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "tamsor/welding/welding_test_support.h"

#include <boost/optional/bad_optional_access.hpp>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

using test::uuidNumber;

// Factor from degrees to radians: 20 * degree is about 0.349. The angle expectations below are
// therefore in radians.
constexpr double degree = std::numbers::pi / 180.0;

// Sets no option besides the type, so reading for example the distance of such an entry has to
// fall back to the table's default entry.
CalibrationEntry entry(const char* name, std::optional<std::int32_t> type, bool isDefault = false)
{
    CalibrationEntry result(name);
    result.type = type;
    result.isDefault = isDefault;
    return result;
}

TEST(CalibrationTable, defaultEntriesByType)
{
    struct Case
    {
        std::int32_t type;
        double distance;
        double fourth;
        double fifth;
    };
    // Types 2 and 6 expect a plain 5.0 in the last two values where the others expect angles, so
    // how these two values read depends on the type.
    for (const Case& c :
         {Case{0, 10.0, 90 * degree, 20 * degree}, Case{2, 20.0, 5.0, 5.0}, Case{3, 20.0, 90 * degree, 20 * degree},
          Case{6, 10.0, 5.0, 5.0}, Case{8, 10.0, 120 * degree, 20 * degree}}) {
        const CalibrationEntry defaults = CalibrationEntry::defaults(c.type);
        EXPECT_EQ(defaults.name, "Default");
        EXPECT_EQ(defaults.type, c.type);
        // The options are dereferenced without a check, so these lines rely on defaults() filling
        // each one for every type in the list.
        EXPECT_DOUBLE_EQ(*defaults.firstAngle, 20 * degree);
        EXPECT_DOUBLE_EQ(*defaults.offset, 0.0);
        EXPECT_DOUBLE_EQ(*defaults.distance, c.distance) << c.type;
        EXPECT_DOUBLE_EQ(*defaults.fourthValue, c.fourth) << c.type;
        EXPECT_DOUBLE_EQ(*defaults.fifthValue, c.fifth) << c.type;
    }
    const CalibrationEntry fresh("new");
    // A new entry carries no options of its own, which is what lets the table's default entry show
    // through.
    EXPECT_FALSE(fresh.type || fresh.distance || fresh.firstMode);
    // Entries are looked up by UUID, so two constructions must not share one.
    EXPECT_NE(fresh.uuid, CalibrationEntry("other").uuid);
}

TEST(CalibrationTable, defaultsPerTypeAndEffectiveOptions)
{
    CalibrationTable table;
    table.appendEntry(entry("a", 1));
    table.appendEntry(entry("b", 1, true));
    table.appendEntry(entry("c", 1));
    table.appendEntry(entry("untyped", std::nullopt));
    table.appendEntry(entry("d", 2));
    // The UUIDs come in the order of appending: ids[0] is "a", ids[3] the untyped entry and ids[4]
    // is "d".
    const std::vector<Uuid> ids = table.entryUuids();

    // A flagged entry beats a later unflagged one; without a flag the last wins.
    EXPECT_EQ(table.defaultEntryFor(1), ids[1]);
    // "d" is the sole entry of type 2 and wins without a flag. Type 5 has no entry and gives the
    // nil UUID, which in the other calls stands for the table's default entry.
    EXPECT_EQ(table.defaultEntryFor(2), ids[4]);
    EXPECT_EQ(table.defaultEntryFor(5), Uuid{});
    // The flagged entry comes first and the rest keep their table order: b, then a and c.
    EXPECT_EQ(table.entriesOfType(1), (std::vector<Uuid>{ids[1], ids[0], ids[2]}));
    // An entry without a type has the default entry's.
    EXPECT_EQ(table.entriesOfType(0), (std::vector<Uuid>{ids[3]}));

    // The flag is exclusive within a type: flagging "c" takes it from "b", both of type 1, while
    // flagging "d" of type 2 leaves "c" alone.
    table.setEntryDefault(ids[2], true);
    EXPECT_FALSE(table.entryIsDefault(ids[1]));
    EXPECT_TRUE(table.entryIsDefault(ids[2]));
    table.setEntryDefault(ids[4], true);
    EXPECT_TRUE(table.entryIsDefault(ids[2])) << "other types keep their flag";
    // The nil UUID names the default entry, which does not take the flag; the call changes nothing
    // that can be read back.
    table.setEntryDefault(Uuid{}, true);
    EXPECT_FALSE(table.entryIsDefault(Uuid{}));

    // An entry's own value goes first, so "a" reads 7.0. "b" has no distance and gets 10.0 from
    // the default entry, which the nil UUID reads directly.
    table.entries[0].distance = 7.0;
    EXPECT_DOUBLE_EQ(table.optionValue(ids[0], &CalibrationEntry::distance), 7.0);
    EXPECT_DOUBLE_EQ(table.optionValue(ids[1], &CalibrationEntry::distance), 10.0);
    EXPECT_DOUBLE_EQ(table.optionValue(Uuid{}, &CalibrationEntry::distance), 10.0);
    EXPECT_EQ(table.optionValue(ids[0], &CalibrationEntry::type), 1);
    // With this value gone neither "b" nor the default entry has a distance, so the read has to
    // throw instead of inventing a number.
    table.defaultEntry.distance.reset();
    try {
        table.optionValue(ids[1], &CalibrationEntry::distance);
        ADD_FAILURE() << "an option that neither entry has must not read";
    } catch (const boost::bad_optional_access& e) {
        EXPECT_STREQ(e.what(), "Attempted to access the value of an uninitialized optional object.");
    }

    // An entry that happens to be called "Default" can still be renamed. The nil UUID, not the
    // name, is what protects the real default entry.
    table.entries[0].name = "Default";
    table.renameEntry(ids[0], "renamed");
    table.renameEntry(Uuid{}, "ignored");
    EXPECT_EQ(table.entryName(Uuid{}), "Default");
    EXPECT_EQ(table.entryName(ids[0]), "renamed");
    // Lookups that miss do not fail: an unknown UUID has an empty name, and the indices -1 and 5
    // give the nil UUID in a table of five. indexOf() answers the entry count, so its result must
    // be compared with the size before it is used as an index.
    EXPECT_EQ(table.entryName(uuidNumber(99)), "");
    EXPECT_EQ(table.entryUuid(-1), Uuid{});
    EXPECT_EQ(table.entryUuid(5), Uuid{});
    EXPECT_EQ(table.indexOf(uuidNumber(99)), 5u);
}

TEST(CalibrationTable, moveAddAndRemoveEntries)
{
    CalibrationTable table;
    for (const char* name : {"a", "b", "c", "d"})
        table.appendEntry(entry(name, 0));
    const std::vector<Uuid> ids = table.entryUuids();

    struct Case
    {
        std::size_t from;
        std::size_t to;
        std::vector<std::size_t> order;
        std::size_t answer;
    };
    // The target is an insertion position counted before the entry is taken out, so 4 means behind
    // the last of four, and moving 1 to 2 changes nothing. The answer is the row where the old
    // entry lies once a copy is inserted: 3 to 1 pushes it down to 4, 2 to 2 gives 3, while 0 to 4
    // leaves it at 0.
    for (const Case& c : {Case{3, 1, {0, 3, 1, 2}, 4}, Case{0, 4, {1, 2, 3, 0}, 0}, Case{1, 2, {0, 1, 2, 3}, 1},
                          Case{2, 2, {0, 1, 2, 3}, 3}}) {
        // Each case starts from a copy in the original order. Copying the table keeps the entry
        // UUIDs, so ids is valid for the copy too.
        CalibrationTable moved = table;
        EXPECT_EQ(moved.moveEntry(ids[c.from], c.to), c.answer) << c.from << " to " << c.to;
        std::vector<Uuid> expected;
        for (const std::size_t i : c.order)
            expected.push_back(ids[i]);
        EXPECT_EQ(moved.entryUuids(), expected) << c.from << " to " << c.to;
    }

    const Uuid added = table.addEntry();
    EXPECT_EQ(table.entries.back().name, "");
    EXPECT_TRUE(table.hasEntry(added));
    table.removeEntry(added);
    // Removing an unknown UUID is ignored. The std::size_t in the next call selects the overload
    // by position, which takes out "a".
    table.removeEntry(uuidNumber(42));
    table.removeEntry(std::size_t{0});
    EXPECT_EQ(table.entryUuids(), (std::vector<Uuid>{ids[1], ids[2], ids[3]}));
}

TEST(SettingsItems, defaultsCopiesAndJointSelections)
{
    const ProcessSettings process;
    EXPECT_DOUBLE_EQ(process.values.travelAngleRange.minimum, -35 * degree);
    EXPECT_DOUBLE_EQ(process.values.contactAngleRange.maximum, 180 * degree);
    EXPECT_DOUBLE_EQ(process.values.stickOutRange.maximum, 10.0);
    const CalibrationSettings calibration;
    EXPECT_DOUBLE_EQ(calibration.values.touchOptions.angle, 30 * degree);
    // The default entry is kept apart from the list, so a table without entries can still answer
    // for its options.
    EXPECT_TRUE(calibration.values.entries.entries.empty());

    ManipulatorPositionerSettings manipulator("m");
    manipulator.jointSettings["p1"] = {1, 0.5};
    EXPECT_EQ(manipulator.jointSetting("p1").mode, 1);
    // A joint without a stored setting reads as mode 0 and value 0.0, so callers need no check of
    // their own.
    EXPECT_EQ(manipulator.jointSetting("p2").mode, 0);
    EXPECT_EQ(manipulator.jointSetting("p2").value, 0.0);

    WorkpiecePositionerSettings workpiece("w");
    // Modes belong to joints by position and mode 1 selects. Positions 0 and 2 give 10 and 30; the
    // values 40 and 50 have no mode and are left out.
    workpiece.jointModes = {{1, 0}, {0, 0}, {1, 0}};
    EXPECT_EQ(workpiece.selectJoints({10, 20, 30, 40, 50}), (std::vector<double>{10, 30}));
    EXPECT_FALSE(workpiece.allJointsSelected());
    workpiece.jointModes[1].mode = 1;
    EXPECT_TRUE(workpiece.allJointsSelected());
    EXPECT_TRUE(WorkpiecePositionerSettings().allJointsSelected());

    // Every kind: a duplicate keeps name and default flag, not the UUID; a
    // clone keeps all three.
    std::vector<std::unique_ptr<SettingsItem>> items;
    items.push_back(std::make_unique<ProcessSettings>("process"));
    items.push_back(std::make_unique<CalibrationSettings>("calibration"));
    items.push_back(std::make_unique<ManipulatorPositionerSettings>("manipulator"));
    items.push_back(std::make_unique<WorkpiecePositionerSettings>("workpiece"));
    for (const auto& item : items) {
        // Set before copying, so that both copies have a flag to carry over.
        item->setDefault(true);
        const std::unique_ptr<ProjectItem> duplicate = item->duplicate();
        const std::unique_ptr<ProjectItem> clone = item->clone();
        for (const ProjectItem* copy : {duplicate.get(), clone.get()}) {
            const auto* settings = dynamic_cast<const SettingsItem*>(copy);
            ASSERT_NE(settings, nullptr) << item->name();
            const ProjectItem& copied = *settings;
            const ProjectItem& original = *item;
            // typeid on a reference to a polymorphic object gives its dynamic type, so a copy that
            // came back as another settings kind fails here.
            EXPECT_EQ(typeid(copied), typeid(original));
            EXPECT_EQ(settings->name(), item->name());
            EXPECT_TRUE(settings->isDefault());
        }
        EXPECT_NE(duplicate->uuid(), item->uuid());
        EXPECT_EQ(clone->uuid(), item->uuid());
    }
    // The cast relies on the order above, where the calibration settings were pushed second.
    auto* original = static_cast<CalibrationSettings*>(items[1].get());
    original->values.kind = 2;
    original->values.entries.appendEntry(entry("e", 2));
    const auto copy = original->duplicate();
    EXPECT_EQ(static_cast<CalibrationSettings&>(*copy).values.kind, 2);
    // The duplicate has a new UUID but its entries keep theirs, so an entry UUID stored elsewhere
    // can be looked up in the copy as well.
    EXPECT_EQ(static_cast<CalibrationSettings&>(*copy).values.entries.entryUuids(),
              original->values.entries.entryUuids());
}

TEST(SettingsItems, usedByAndAppliesTo)
{
    ModelProperties record;
    record.robots.push_back(test::armRecord());
    record.robots[0].tools.push_back(test::torchRecord(5));
    record.stations.push_back(test::record<WorkStationProps>("a", 3));
    record.stations.push_back(test::record<WorkStationProps>("b", 6));
    Project project("job");
    project.setWorkcell(test::boundWorkcell(record));
    Workcell& cell = *project.workcell();
    cell.robots[0].tools[1].laserSensor = WorkcellLaserSensor{};
    // Station "b" (UUID 6) takes its settings type from station "a" (UUID 3), which lets
    // positioner settings made for "a" reach a weld on "b".
    cell.stations[1].settingsTypeSource = &cell.stations[0];

    // The project owns the tree through the unique_ptrs; the raw pointers stay usable as long as
    // the project lives.
    auto* frame = new UserFrame("frame");
    project.addChild(std::unique_ptr<ProjectItem>(frame));
    frame->setStation(&cell.stations[1]);
    auto* weld = new Weld("weld");
    frame->addChild(std::unique_ptr<ProjectItem>(weld));
    auto* pass = new WeldPass(weld, "pass");
    weld->addChild(std::unique_ptr<ProjectItem>(pass));
    weld->setPasses({pass});
    // Without a weld there is nowhere to get calibration settings from.
    const WeldPass orphan(nullptr);

    auto* main = static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("main")));
    auto* own = static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("own")));
    auto* calibration =
        static_cast<CalibrationSettings*>(project.addSettingsItem(std::make_unique<CalibrationSettings>("cal")));
    weld->setProcessSettings(main);
    weld->setCalibrationSettings(calibration);
    pass->processSettingsId = own->uuid();
    EXPECT_TRUE(main->usedBy(weld));
    EXPECT_TRUE(own->usedBy(pass));
    EXPECT_FALSE(own->usedBy(weld)) << "a pass's own settings are not its weld's";
    // The pass was given no calibration settings; they are found through its weld.
    EXPECT_TRUE(calibration->usedBy(pass));
    EXPECT_FALSE(calibration->usedBy(&orphan));
    EXPECT_FALSE(main->usedBy(nullptr));

    // Calibration kinds by the tool's sensors.
    for (const auto& [kind, withTorch, withLaser] :
         {std::tuple{0, true, true}, std::tuple{1, false, true}, std::tuple{2, false, false},
          std::tuple{3, false, false}, std::tuple{7, false, false}}) {
        // Kind 0 suits both tools and kind 1 just tool 5, which was given a laser sensor above.
        // Kinds 2 and 3 suit neither, and 7 shows that an unknown kind is refused.
        calibration->values.kind = kind;
        weld->setRobotUuid(uuidNumber(1));
        weld->setToolUuid(uuidNumber(2));
        EXPECT_EQ(calibration->appliesTo(weld), withTorch) << kind;
        weld->setToolUuid(uuidNumber(5));
        EXPECT_EQ(calibration->appliesTo(weld), withLaser) << kind;
    }
    weld->setToolUuid(uuidNumber(77));
    // Kind 0 applied to both tools above, so the refusal can only come from the unknown tool UUID.
    calibration->values.kind = 0;
    EXPECT_FALSE(calibration->appliesTo(weld)) << "no tool";

    // Workpiece positioners by station, through the shared settings type.
    WorkpiecePositionerSettings positioner;
    EXPECT_TRUE(positioner.appliesTo(weld)) << "nil station";
    positioner.stationUuid = uuidNumber(3);
    EXPECT_TRUE(positioner.appliesTo(weld)) << "through the settings type";
    positioner.stationUuid = uuidNumber(6);
    EXPECT_TRUE(positioner.appliesTo(weld));
    positioner.stationUuid = uuidNumber(88);
    EXPECT_TRUE(positioner.appliesTo(weld)) << "a station the workcell lacks";
    // Sharing a settings type works in one direction: settings for "b" do not apply to a weld on
    // "a", which has no type source.
    frame->setStation(&cell.stations[0]);
    positioner.stationUuid = uuidNumber(6);
    EXPECT_FALSE(positioner.appliesTo(weld));
    Weld loose("loose");
    // Has to be a station of the workcell: a nil or unknown one applied above and would hide that
    // the weld has no station.
    positioner.stationUuid = uuidNumber(3);
    loose.setProject(&project);
    EXPECT_FALSE(positioner.appliesTo(&loose)) << "no station";
    loose.setProject(nullptr);
}

} // namespace
} // namespace tamsor
