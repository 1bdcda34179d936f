/*
 * Checks how a project answers questions about the items it owns and the workcell it is given, and
 * how it copies itself. Items are looked up by UUID in an index of the tree, tasks by the UUIDs
 * the job lists, and settings fall back to the project's defaults when a robot has none of its
 * own. Many checks compare addresses, because the answers are pointers or references into the
 * project or its workcell. Cloning must replace such links by ones into the copy, and the log is
 * captured to show whether it did.
 */
#include "welding/project.h"

#include "welding/parts.h"
#include "welding/settings_items.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "tamsor/support/log_capture.h"
#include "tamsor/welding/welding_test_support.h"

#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>

namespace tamsor {
namespace {

using test::add;
using test::LogCapture;
using test::uuidNumber;

// Robots 1 and 2 (2 the workcell's default), stations 3 (positioner) and 4
// (none) and 5 (positioner); tasks 10: 2 at 3, 11: 1 at 3, 12: 2 at 5.
std::unique_ptr<Workcell> threeTaskCell()
{
    ModelProperties record;
    record.robots.push_back(test::robotRecord("one", 1));
    record.robots.push_back(test::robotRecord("two", 2, true));
    record.robots[0].tools.push_back(test::toolRecord("torch", 7));
    for (const unsigned char station : {3, 4, 5})
        record.stations.push_back(test::record<WorkStationProps>("station", station));
    record.tasks = {test::taskRecord(10, 2, 3), test::taskRecord(11, 1, 3), test::taskRecord(12, 2, 5)};
    auto cell = test::boundWorkcell(record);
    // The stations keep a bare pointer to the group and leave this function with the cell, so the
    // group must be static. It is set after binding, on the workcell's own stations.
    static rm::JointGroup positioner("positioner");
    cell->stations[0].positionerGroup = &positioner;
    cell->stations[2].positionerGroup = &positioner;
    return cell;
}

std::string uuidText(const ProjectItem& item)
{
    return boost::uuids::to_string(item.uuid());
}

TEST(Project, itemLookupByUuid)
{
    Project project("job");
    auto* frame = add(project, std::make_unique<UserFrame>("frame"));
    auto* part = add(*frame, std::make_unique<Part>("plate"));
    auto* weld = add(*frame, std::make_unique<Weld>("seam"));
    Part stranger("stranger");
    Weld sameUuidAsProject("twin");
    sameUuidAsProject.setUuid(project.uuid());
    auto* hidden = add(*frame, std::make_unique<Weld>("hidden"));
    // This one is in the tree and shares the project's UUID, so the lookup further down has an
    // item it could wrongly return.
    hidden->setUuid(project.uuid());
    LogCapture log(true);

    Part partCopy("copy");
    partCopy.setUuid(part->uuid());
    // The match is by UUID, not by address: the copy is in no tree, yet it leads to the real part.
    EXPECT_EQ(project.item<Part>(&partCopy), part);
    EXPECT_EQ(project.item<WeldOperation>(weld), weld);
    EXPECT_EQ(project.item<Part>(nullptr), nullptr);
    // The project's own UUID answers the project, never an item of the tree.
    EXPECT_EQ(project.item<Weld>(&sameUuidAsProject), nullptr);
    EXPECT_EQ(log.text(), "");

    // The weld exists but is not a Part; a wrong type is logged in the same words as a missing
    // item.
    EXPECT_EQ(project.item<Part>(weld), nullptr);
    EXPECT_EQ(project.item<Part>(&stranger), nullptr);
    EXPECT_EQ(log.text(), "2: Could not find item 'seam' with UUID '" + uuidText(*weld) + "' in project\n"
                              + "2: Could not find item 'stranger' with UUID '" + uuidText(stranger)
                              + "' in project\n");

    // The index follows items that leave, come back and change their UUID.
    std::unique_ptr<ProjectItem> taken = frame->takeChild(0);
    // With the part out of the tree its UUID must lead nowhere; a stale index entry would return
    // an item the project no longer owns.
    EXPECT_EQ(project.item<Part>(&partCopy), nullptr);
    frame->addChild(std::move(taken));
    EXPECT_EQ(project.item<Part>(&partCopy), part);
    part->regenerateUuid();
    EXPECT_EQ(project.item<Part>(part), part);
    // An item that points to the project without being in its tree is not found.
    Part loose("loose");
    loose.setProject(&project);
    EXPECT_EQ(project.item<Part>(&loose), nullptr);
}

TEST(Project, workcellQueriesFollowTheTasksTheJobUses)
{
    Project project("job");
    EXPECT_TRUE(project.tasks().empty()) << "no workcell";
    EXPECT_FALSE(project.usesStation(nullptr));
    project.setWorkcell(threeTaskCell());
    const Workcell& cell = *project.workcell();
    const WorkcellRobot* one = &cell.robots[0];
    const WorkcellRobot* two = &cell.robots[1];
    const WorkcellStation* s3 = &cell.stations[0];
    const WorkcellStation* s4 = &cell.stations[1];
    const WorkcellStation* s5 = &cell.stations[2];

    // Task 99 is not in the workcell; robots come in the workcell's order.
    project.taskUuids = {uuidNumber(11), uuidNumber(99), uuidNumber(10)};
    // Tasks follow the order of taskUuids, so 11 comes before 10, and 99 is skipped.
    EXPECT_EQ(project.tasks(), (std::vector<const WorkcellTask*>{&cell.tasks[1], &cell.tasks[0]}));
    EXPECT_EQ(project.robots(), (std::vector<const WorkcellRobot*>{one, two}));
    EXPECT_EQ(project.stations(), (std::vector<const WorkcellStation*>{s3}));
    EXPECT_EQ(project.taskForRobot(two), &cell.tasks[0]);
    // Tasks 11 and 10 both stand at station 3; the first in the job's order is returned.
    EXPECT_EQ(project.taskForStation(s3), &cell.tasks[1]);
    EXPECT_EQ(project.taskForStation(s5), nullptr);
    // No task is at station 4, but without a positioner it counts as used. Station 5 has one and
    // needs a task, and 12 is not in the job.
    EXPECT_TRUE(project.usesStation(s4)) << "a station without positioner";
    EXPECT_FALSE(project.usesStation(s5));
    // Asked by UUID, only the job's list counts, so a task that is not in the workcell is still
    // used.
    EXPECT_TRUE(project.usesTask(uuidNumber(99)));
    EXPECT_TRUE(project.usesTask(&cell.tasks[0]));
    EXPECT_FALSE(project.usesTask(&cell.tasks[2]));
    EXPECT_FALSE(project.usesTask(static_cast<const WorkcellTask*>(nullptr)));

    project.taskUuids = {uuidNumber(12), uuidNumber(10)};
    EXPECT_EQ(project.robots(), (std::vector<const WorkcellRobot*>{two})) << "each robot once";
    // Stations follow the workcell, not the tasks: 12 at station 5 is listed first, yet station 3
    // leads.
    EXPECT_EQ(project.stations(), (std::vector<const WorkcellStation*>{s3, s5}));
    EXPECT_FALSE(project.usesRobot(one));
    EXPECT_FALSE(project.usesRobot(nullptr));
    EXPECT_EQ(project.taskForRobot(nullptr), nullptr);
}

TEST(Project, robotSettingsAndTransformsFallBackToTheDefaults)
{
    Project project("job");
    project.setWorkcell(threeTaskCell());
    const Workcell& cell = *project.workcell();
    const WorkcellRobot* one = &cell.robots[0];
    const WorkcellRobot* two = &cell.robots[1];
    const WorkcellTool* torch = &one->tools[0];

    const RobotSettings& defaults = project.defaultRobotSettings;
    EXPECT_DOUBLE_EQ(defaults.jointSpeedsA.manipulatorFactor, 0.25);
    EXPECT_DOUBLE_EQ(defaults.jointSpeedsB.stationPositionerFactor, 0.5);
    EXPECT_DOUBLE_EQ(defaults.cartesianSpeedsA.linearSpeed, 50.0);
    EXPECT_DOUBLE_EQ(defaults.cartesianSpeedsB.linearSpeed, 10.0);
    // Angular speeds are kept in radians: 500 degrees become about 8.73.
    EXPECT_DOUBLE_EQ(defaults.cartesianSpeedsA.angularSpeed, 500.0 * std::numbers::pi / 180.0);
    EXPECT_DOUBLE_EQ(defaults.cartesianSpeedsB.stationPositionerFactor, 0.25);
    // A default-built struct does not slow anything: factor 1 and the largest double. The lower
    // values above come from the project.
    EXPECT_EQ(JointSpeedFactors{}.manipulatorFactor, 1.0);
    EXPECT_EQ(CartesianSpeeds{}.linearSpeed, std::numeric_limits<double>::max());

    EXPECT_EQ(&project.robotSettings(one), &defaults);
    EXPECT_EQ(&project.robotSettings(nullptr), &defaults);
    EXPECT_FALSE(project.hasRobotSettings(one));
    // Robot two counts without an entry in robotSettingsList, which is still empty.
    EXPECT_TRUE(project.hasRobotSettings(two)) << "the workcell's active robot";
    EXPECT_FALSE(project.hasRobotToolSettings(one, torch));
    EXPECT_FALSE(project.hasRobotToolSettings(one, nullptr));

    RobotSettings own;
    own.robotUuid = uuidNumber(1);
    RobotToolSettings toolSettings;
    toolSettings.toolUuid = uuidNumber(7);
    toolSettings.customTcp = true;
    own.toolSettings.push_back(toolSettings);
    project.robotSettingsList.push_back(own);
    EXPECT_EQ(&project.robotSettings(one), &project.robotSettingsList[0]);
    EXPECT_TRUE(project.hasRobotSettings(one));
    EXPECT_TRUE(project.robotToolSettings(one, torch).customTcp);
    EXPECT_TRUE(project.hasRobotToolSettings(one, torch));
    // Robot two has no entry with this tool, so the shared none() settings are returned.
    EXPECT_EQ(&project.robotToolSettings(two, torch), &RobotToolSettings::none());

    const Eigen::Isometry3d shifted(Eigen::Translation3d(1, 2, 3));
    project.firstTransforms[uuidNumber(3)] = shifted;
    EXPECT_TRUE(project.firstTransformFor(&cell.stations[0]).isApprox(shifted));
    // Station 4 has no entry, station 3 only a first transform, and null no UUID; each gives
    // identity.
    EXPECT_TRUE(project.firstTransformFor(&cell.stations[1]).isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_TRUE(project.secondTransformFor(&cell.stations[0]).isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_TRUE(project.firstTransformFor(static_cast<const WorkcellStation*>(nullptr))
                    .isApprox(Eigen::Isometry3d::Identity()));
}

// The flag goes to one sensor by rank: Laser 2D before Laser 1D, then Touch Sense, then Touch
// Sense Nozzle. The items themselves keep a fixed order whichever is flagged, with the process
// settings first.
TEST(Project, createDefaultSettingsFlagsOneCalibrationByPreference)
{
    struct Case
    {
        const char* name;
        bool touch;
        bool nozzle;
        bool laser1d;
        bool laser2d;
        std::vector<std::string> items;
        std::string flagged;
    };
    const Case cases[] = {
        {"noSensors", false, false, false, false, {"Default Process Settings"}, ""},
        {"touchOnly", true, false, false, false, {"Default Process Settings", "Touch Sense"}, "Touch Sense"},
        {"nozzleOnly",
         false,
         true,
         false,
         false,
         {"Default Process Settings", "Touch Sense Nozzle"},
         "Touch Sense Nozzle"},
        {"touchAndNozzle",
         true,
         true,
         false,
         false,
         {"Default Process Settings", "Touch Sense", "Touch Sense Nozzle"},
         "Touch Sense"},
        {"touchAndLaser1d",
         true,
         false,
         true,
         false,
         {"Default Process Settings", "Touch Sense", "Laser 1D"},
         "Laser 1D"},
        {"everything",
         true,
         true,
         true,
         true,
         {"Default Process Settings", "Touch Sense", "Touch Sense Nozzle", "Laser 1D", "Laser 2D"},
         "Laser 2D"},
    };
    // The tools point to this, so it has to outlive every project made in the loop.
    const NozzleTouchProps nozzle;
    for (const Case& c : cases) {
        ModelProperties record;
        record.robots.push_back(test::robotRecord("arm", 1));
        for (int i = 0; i < 3; ++i) {
            record.robots[0].tools.push_back(test::toolRecord("tool", static_cast<unsigned char>(20 + i)));
            record.robots[0].tools.back().touchSenseAvailable = c.touch && i == 0;
        }
        Project project("job");
        project.setWorkcell(test::boundWorkcell(record));
        // These sensors are put on the bound workcell, after setWorkcell and before
        // createDefaultSettings looks at the tools.
        auto& tools = project.workcell()->robots[0].tools;
        if (c.nozzle)
            tools[1].nozzleTouchSense = &nozzle;
        if (c.laser1d)
            tools[1].laserSensor = WorkcellLaserSensor{};
        if (c.laser2d) {
            tools[2].laserSensor = WorkcellLaserSensor{};
            tools[2].laserSensor->laser2d = true;
        }
        project.createDefaultSettings();

        std::vector<std::string> names;
        std::string flagged;
        for (const SettingsItem* item : project.settingsItems()) {
            names.push_back(item->name());
            EXPECT_EQ(item->parent(), &project);
            if (const auto* calibration = dynamic_cast<const CalibrationSettings*>(item); calibration) {
                if (calibration->isDefault()) {
                    // Checked before the name is stored; otherwise a second flagged calibration
                    // would just overwrite the first.
                    EXPECT_EQ(flagged, "") << c.name << ": one flagged calibration at most";
                    flagged = item->name();
                }
                const std::int32_t kind = calibration->values.kind;
                // The last value, 3, is left for Touch Sense Nozzle.
                EXPECT_EQ(kind, item->name() == "Touch Sense" ? 0
                                : item->name() == "Laser 1D"  ? 1
                                : item->name() == "Laser 2D"  ? 2
                                                              : 3);
            } else {
                EXPECT_TRUE(item->isDefault());
            }
        }
        EXPECT_EQ(names, c.items) << c.name;
        EXPECT_EQ(flagged, c.flagged) << c.name;
    }
}

// A project with one item of each kind that refers to others.
struct SmallJob
{
    // The weld sits in a group inside a frame and is linked to a part, process settings, a pass
    // and the operation list, so a clone has to redirect each of these.
    SmallJob()
    {
        auto* frame = add(project, std::make_unique<UserFrame>("frame"));
        auto* assembly = add(*frame, std::make_unique<Assembly>("assembly"));
        part = add(*assembly, std::make_unique<Part>("plate"));
        auto* group = add(*frame, std::make_unique<WeldGroup>("group"));
        weld = add(*group, std::make_unique<Weld>("seam"));
        process = static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("p")));
        weld->setParts({part});
        weld->setProcessSettings(process);
        weld->setTargets(test::straightTargets(3, 10));
        auto* pass = add(*weld, WeldPass::create(weld, "pass"));
        weld->setPasses({pass});
        project.addOperation(weld);
        project.addOperation(pass);
        project.extras.counter = 7;
        project.taskUuids = {uuidNumber(4)};
    }

    Project project{"job"};
    // Borrowed pointers: the project owns these items, so they last as long as it keeps them.
    Part* part = nullptr;
    Weld* weld = nullptr;
    ProcessSettings* process = nullptr;
};

TEST(Project, aCleanCloneRelinksIntoItselfAndLogsNothing)
{
    SmallJob job;
    LogCapture log;
    const std::unique_ptr<Project> copy = job.project.clone();
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(copy->uuid(), job.project.uuid());
    EXPECT_EQ(copy->workcell(), nullptr);
    EXPECT_EQ(copy->extras.counter, 7);
    EXPECT_EQ(copy->taskUuids, job.project.taskUuids);
    ASSERT_EQ(copy->operations().size(), 2u);
    // The list holds links, not items, so the entry must be the copy's weld and not the one in the
    // source.
    auto* weld = dynamic_cast<Weld*>(copy->operations()[0]);
    ASSERT_NE(weld, nullptr);
    EXPECT_NE(weld, job.weld);
    EXPECT_EQ(weld->project(), copy.get());
    EXPECT_TRUE(copy->isAncestorOf(weld));
    EXPECT_EQ(copy->operations()[1], weld->passes()[0]);
    EXPECT_EQ(weld->passes()[0]->parent(), weld);
    EXPECT_EQ(static_cast<WeldPass*>(weld->passes()[0])->parentWeld(), weld);
    EXPECT_EQ(copy->settingsItems()[0], weld->processSettings());
    EXPECT_TRUE(copy->isAncestorOf(weld->processSettings()));
    EXPECT_TRUE(copy->isAncestorOf(weld->parts()[0]));
    EXPECT_EQ(findParts(copy.get()), weld->parts());
    // The source is left as it was.
    EXPECT_EQ(job.project.operations()[0], job.weld);
    EXPECT_EQ(job.weld->parts()[0], job.part);
}

// A kind whose copy keeps a parent of its own, as a faulty clone would.
class StrayItem : public ProjectItem
{
public:
    explicit StrayItem(ProjectItem* strayParent) : ProjectItem("stray"), strayParent_(strayParent) {}
    std::unique_ptr<ProjectItem> duplicate() const override
    {
        auto copy = std::make_unique<StrayItem>(strayParent_);
        copyTo(*copy);
        // The child is added only to a copy, so the source holds no faulty item and the wrong link
        // arises during cloning.
        copy->addChild(std::make_unique<StrayChild>(strayParent_));
        return copy;
    }

private:
    class StrayChild : public ProjectItem
    {
    public:
        explicit StrayChild(ProjectItem* parent) : ProjectItem("child"), parent_(parent) {}
        std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }
        // A parent given in the constructor would be replaced on adding the child, so the wrong
        // one is put in after the base has set the project.
        void setProject(ProjectItem* project) override
        {
            ProjectItem::setProject(project);
            setParent(parent_);
        }

    private:
        ProjectItem* parent_;
    };
    ProjectItem* strayParent_;
};

TEST(Project, aTamperedCloneLogsTheWrongParentWithItsText)
{
    SmallJob job;
    ProjectItem* elsewhere = job.part;
    auto* stray = add(job.project, std::make_unique<StrayItem>(elsewhere));
    (void)stray;
    LogCapture log(true);
    const std::unique_ptr<Project> copy = job.project.clone();
    // The stray was the last child added, so its copy is the last child too.
    const ProjectItem* clonedStray = copy->children().back();
    ASSERT_EQ(clonedStray->children().size(), 1u);
    std::ostringstream expected;
    // The printed form of an address depends on the platform, so the expected text is built at run
    // time. The blank after child is part of the message.
    expected << "3: The cloned item 'child ' points to the wrong parent (got " << static_cast<const void*>(elsewhere)
             << ", expected " << static_cast<const void*>(clonedStray) << ")\n";
    EXPECT_EQ(log.text(), expected.str());
}

TEST(Project, operationListEdits)
{
    SmallJob job;
    Project& project = job.project;
    // Returns a plain pointer: the pass leaves the list but stays in the tree under its weld, so
    // it can be put back at another place.
    WeldOperation* pass = project.takeOperation(1);
    EXPECT_EQ(project.operations().size(), 1u);
    project.insertOperation(0, pass);
    EXPECT_EQ(project.operations()[0], pass);
    EXPECT_EQ(project.findProcessSettings(job.process->uuid()), job.process);
    EXPECT_EQ(project.findProcessSettings(Uuid{}), nullptr);
}

} // namespace
} // namespace tamsor
