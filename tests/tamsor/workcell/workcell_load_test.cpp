/*
 * Writes a small signed or unsigned cell directory to a temporary folder, loads it with
 * Workcell::load through a CellLoader, and checks the cell, the error text and the log. The
 * fixture lays down a good unsigned cell before each test; a test then edits or breaks files,
 * signs them, or plants leftovers of a save before it loads. The later tests cover the save
 * protocol: a CellLoader deals with staging folders and the lock file when it is constructed and
 * keeps any failure in recoveryError(), which load then reports. Where time is measured, the
 * limits tell one wait from two, or a cancelled wait from a full one.
 */
#include "workcell/workcell.h"

#include "model/cell_loader.h"
#include "model/cell_transaction.h"
#include "rm/io/description_test_support.h"
#include "model/model_json.h"
#include "support/late_cancel.h"
#include "support/lock_holder.h"
#include "support/planted_saves.h"
#include "support/private_mounts.h"
#include "support/rsa_test_keys.h"
#include "tamsor/support/log_capture.h"
#include "tamsor/workcell/welding_cell.h"
#include "crypto/base64.h"
#include "crypto/digest.h"

#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/model/state.h"
#include "rm/planning/planning_context.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/json/serialize.hpp>

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tamsor {
namespace {

using namespace test;

// The cell of welding_cell.h written out as a cell directory stores it: lengths
// in millimetres, `rpy` and default axes in the cell convention.
std::string cellUrdf()
{
    // The failure cases further down search this text for exact substrings, such as the child link
    // "plate" and the torch cylinder, so a change of spacing or attribute order here must be
    // repeated there.
    std::string urdf = R"(<?xml version="1.0"?>
<robot name="cell">
  <link name="base_link">
    <visual><geometry><box size="300 300 200"/></geometry></visual>
    <collision><geometry><box size="300 300 200"/></geometry></collision>
  </link>
  <joint name="mount" type="fixed"><parent link="world"/><child link="base_link"/></joint>
)";
    // One row per revolute joint. The limits are ready-made attribute text, pasted into the limit
    // element as they stand.
    struct Axis
    {
        const char* name;
        const char* origin;
        const char* axis;
        const char* limits;
    };
    // Row order is the kinematic order, because the loop hangs each link on the one built before
    // it. With all joints at zero the offsets simply add up, which the locale test relies on.
    const Axis axes[] = {
        {"j1", "0 0 0", "0 0 1", "lower=\"-3.1\" upper=\"3.1\" velocity=\"2\""},
        {"j2", "150 0 445", "0 1 0", "lower=\"-1.6\" upper=\"2.7\" velocity=\"2\""},
        {"j3", "0 0 700", "0 1 0", "lower=\"-3.1\" upper=\"1.3\" velocity=\"2\""},
        {"j4", "313 0 115", "1 0 0", "lower=\"-6.9\" upper=\"6.9\" velocity=\"2\""},
        {"j5", "482 0 0", "0 1 0", "lower=\"-2.0\" upper=\"2.0\" velocity=\"2\""},
        {"j6", "85 0 0", "1 0 0", "lower=\"-6.9\" upper=\"6.9\" velocity=\"2\""},
    };
    std::string parent = "base_link";
    for (const Axis& a : axes) {
        const std::string link = std::string(a.name) + "_link";
        urdf += "  <link name=\"" + link + "\"/>\n  <joint name=\"" + a.name + "\" type=\"revolute\"><parent link=\""
                + parent + "\"/><child link=\"" + link + "\"/><origin xyz=\"" + a.origin + "\"/><axis xyz=\"" + a.axis
                + "\"/><limit " + a.limits + "/></joint>\n";
        // Carries the chain on: j1_link hangs on base_link, j2_link on j1_link, and so on up to
        // j6_link, which the torch mount below names as its parent.
        parent = link;
    }
    // The joint p1 gives neither origin nor axis, so loading this cell also exercises the defaults
    // for both. The table and the station hang on the world, not on the arm.
    urdf +=
        R"(  <link name="torch_link"><collision><geometry><cylinder radius="20" length="100"/></geometry></collision></link>
  <joint name="torch_mount" type="fixed"><parent link="j6_link"/><child link="torch_link"/><origin xyz="0 0 50"/></joint>
  <link name="tcp"/>
  <joint name="tcp_mount" type="fixed"><parent link="torch_link"/><child link="tcp"/><origin xyz="0 0 150"/></joint>
  <link name="table"><collision><geometry><box size="800 800 700"/></geometry></collision></link>
  <joint name="table_mount" type="fixed"><parent link="world"/><child link="table"/><origin xyz="1500 0 0"/></joint>
  <link name="plate"/>
  <joint name="p1" type="revolute"><parent link="table"/><child link="plate"/><limit lower="-3" upper="3" velocity="1"/></joint>
  <link name="station_tcp"/>
  <joint name="station_mount" type="fixed"><parent link="table"/><child link="station_tcp"/><origin xyz="0 0 400"/></joint>
</robot>
)";
    return urdf;
}

// The build needs the state named "home"; one failure case renames it to provoke that error. The
// two disabled pairs differ in reason and in the automatic attribute, so that the collision test
// sees both kinds.
const std::string cellSrdf = R"(<?xml version="1.0"?>
<robot name="cell">
  <group name="manipulator"><chain base_link="base_link" tip_link="j6_link"/></group>
  <group name="positioner"><joint name="p1"/></group>
  <group_state name="home" group="manipulator"><joint name="j2" value="0.3"/><joint name="j3" value="-0.4"/></group_state>
  <group_state name="active" group="positioner"/>
  <disable_collisions link1="base_link" link2="j1_link" reason="Adjacent"/>
  <disable_collisions link1="torch_link" link2="table" reason="Never" automatic="true"/>
</robot>
)";

// Gives each test a fresh folder holding a complete unsigned cell, so that a test may damage its
// files freely. The RSA key is made once per suite rather than once per test.
class WorkcellLoad : public ::testing::Test
{
protected:
    // release() hands the key to the raw static pointer, and TearDownTestSuite frees it. The
    // parameterized suite inherits both functions and the same pointer; suites run one after the
    // other, so each makes its key after the previous suite has freed its own.
    static void SetUpTestSuite() { key_ = rw::test::generateRsaKey().release(); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    void SetUp() override
    {
        write("model.urdf", cellUrdf());
        write("model.srdf", cellSrdf);
        writeModel(weldingCellRecord());
    }

    std::string dir() const { return directory_.path().toStdString(); }

    // The stream is a temporary, so it is flushed and closed when the statement ends and the file
    // is complete before anything reads it. Binary mode keeps the bytes as given. An existing file
    // is overwritten.
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(dir() + "/" + name, std::ios::binary) << content;
    }

    void writeModel(const ModelProperties& model) const
    {
        write("model.json", boost::json::serialize(modelPropertiesToJson(model, 2)));
    }

    // "signature.json" over the three cell files, signed by the test key.
    void sign() const
    {
        // Hashes the files as they are at the time of the call, so a test must sign after its last
        // write; a later change would leave a hash that no longer matches.
        boost::json::object files;
        std::string text;
        for (const char* name : {"model.json", "model.srdf", "model.urdf"}) {
            const std::string hash = toHex(sha1File(dir() + "/" + name));
            files[name] = hash;
            // The signed text holds two lines per file, the name and then the hex hash, six lines
            // in all. The order of the names is part of the signed bytes.
            text += std::string(name) + '\n' + hash + '\n';
        }
        const std::string signature = rw::test::signSha512(key_, text);
        write(
            "signature.json",
            boost::json::serialize(boost::json::object{
                {"version", 2}, {"files", files}, {"signature", base64Encode(QByteArray::fromStdString(signature))}}));
    }

    // Replaces loader_ on each call. A loaded cell keeps a plain pointer to its loader, so a cell
    // from an earlier call must not be used after the next one.
    std::unique_ptr<Workcell> load(std::string& error, bool loadVisuals = false)
    {
        loader_ = std::make_unique<CellLoader>(dir());
        // The verifying key has to be set before the load, since the signature is checked during
        // it.
        loader_->setVerifyingKey(rw::test::publicKeyPem(key_));
        // Drops what the load prints. Google Test allows one stdout capture at a time, so a test
        // that calls this helper must not have a capture of its own open around it.
        testing::internal::CaptureStdout();
        auto cell = Workcell::load(loader_.get(), error, loadVisuals, true);
        testing::internal::GetCapturedStdout();
        return cell;
    }

    static inline EVP_PKEY* key_ = nullptr;
    QTemporaryDir directory_;
    // Declared after directory_ and therefore destroyed first, while the folder still exists.
    std::unique_ptr<CellLoader> loader_;
};

TEST_F(WorkcellLoad, withoutLoaderThereIsNothingToLoadAndNothingIsLogged)
{
    // Set up before the call, so that a line logged during it would show up in the text compared
    // below.
    LogCapture log;
    std::string error;
    EXPECT_EQ(Workcell::load(nullptr, error, true, true), nullptr);
    EXPECT_EQ(error, "No cell model specified");
    EXPECT_EQ(log.text(), "");
}

TEST_F(WorkcellLoad, anUnsignedCellLoadsUnverifiedAndSaysWhy)
{
    LogCapture log(true);
    std::string error;
    const std::unique_ptr<Workcell> cell = load(error);
    ASSERT_NE(cell, nullptr) << error;
    // A failed check does not stop the load. The caller gets a cell together with a non-empty
    // error, so error text alone does not mean failure; a null result does.
    EXPECT_FALSE(cell->verified);
    EXPECT_EQ(error, "Could not verify cell contents (error reading signature)");
    EXPECT_EQ(cell->loader, loader_.get());
    EXPECT_EQ(cell->cellName(), "cell");
    // Compared as one string, which fixes the order too: the signature is judged before the URDF
    // and the SRDF are read.
    EXPECT_EQ(log.text(), "1: Loading world 00000000-0000-0000-0000-000000000064\n"
                          "0: Could not verify cell: Could not verify cell contents (error reading signature)\n"
                          "0: Loading URDF from '"
                              + dir() + "/model.urdf'\n0: Loading SRDF from '" + dir() + "/model.srdf'\n");

    // The workcell owns the robot model it was built on, generated links included.
    ASSERT_NE(cell->world, nullptr);
    ASSERT_NE(cell->context, nullptr);
    const WorkcellTool& tool = cell->robots[0].tools[0];
    EXPECT_EQ(tool.tcp, cell->world->linkByName("tcp"));
    ASSERT_NE(tool.wireLink, nullptr);
    // The state holds one position per variable of the whole world, so the positioner's joint and
    // the generated wire joint count as well as the arm's six.
    EXPECT_EQ(cell->context->state.positions.size(), static_cast<Eigen::Index>(cell->world->variableCount));
    EXPECT_EQ(cell->context->stateValidators.size(), 1u);

    // Collisions are read either way, visuals only when asked for; pairs the
    // analysis disabled count as well.
    const rm::Link* base = cell->world->linkByName("base_link");
    // base_link has both a visual and a collision box in the URDF, so an empty visual list shows
    // that the flag was obeyed and not that the file lacked one.
    EXPECT_TRUE(base->visuals.empty());
    EXPECT_EQ(base->collisions.size(), 1u);
    const rm::AllowedCollisionMatrix& matrix = cell->context->collisionMatrix;
    EXPECT_FALSE(matrix.isEnabled(cell->world->linkByName("torch_link"), cell->world->linkByName("table")));
    EXPECT_FALSE(matrix.isEnabled(base, cell->world->linkByName("j1_link")));
    // The control for the two checks above: no SRDF entry names this pair, so it must stay
    // enabled. A matrix that disabled everything would pass without it.
    EXPECT_TRUE(matrix.isEnabled(base, cell->world->linkByName("table")));
}

TEST_F(WorkcellLoad, aSignedCellLoadsVerifiedWithItsVisuals)
{
    sign();
    // A marker value: if it is still there after the load, a verified load wrote nothing to the
    // caller's string.
    std::string error = "untouched";
    const std::unique_ptr<Workcell> cell = load(error, true);
    ASSERT_NE(cell, nullptr) << error;
    EXPECT_TRUE(cell->verified);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(cell->world->linkByName("base_link")->visuals.size(), 1u);
}

TEST_F(WorkcellLoad, numbersReadTheSameUnderACommaDecimalLocale)
{
    // Set before the model is written, so that both writing and reading the numbers happen under
    // the comma locale. A reader that followed the locale would stop at the point and turn 1.25
    // into 1.
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ModelProperties model = weldingCellRecord();
    // 1.25 has an exact binary form, so the comparison below can ask for equality.
    model.robots[0].tools[0].planningParameters.senseSmallError = 1.25;
    writeModel(model);
    std::string error;
    const std::unique_ptr<Workcell> cell = load(error);
    ASSERT_NE(cell, nullptr) << error;
    const WorkcellTool& tool = cell->robots[0].tools[0];
    EXPECT_EQ(tool.planningParameters.senseSmallError, 1.25);
    const rm::State state(cell->world.get());
    // The sum of the URDF offsets with the joints at zero. In x: 150 + 313 + 482 + 85 = 1030. In
    // z: 445 + 700 + 115 + 50 + 150 = 1460. Lengths stay in millimetres.
    EXPECT_TRUE(state.linkTransform(tool.tcp).translation().isApprox(Eigen::Vector3d(1030, 0, 1460)));
    EXPECT_EQ(tool.wireJoint->upperLimits[0], 50.0);
}

// One way to break the good cell. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct LoadFailure
{
    const char* name;
    const char* file;
    std::string from; // replaced in the file as written; empty: the file is removed
    std::string to;
    std::string error; // the whole text, or its start when it ends in ": "
};

// Google Test finds this by argument-dependent lookup and shows the case name in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const LoadFailure& c, std::ostream* os)
{
    *os << c.name;
}

class WorkcellLoadFailure : public WorkcellLoad, public testing::WithParamInterface<LoadFailure>
{};

TEST_P(WorkcellLoadFailure, returnsNullWithTheStepThatFailed)
{
    const LoadFailure& c = GetParam();
    const std::string path = dir() + "/" + c.file;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the file is removed or rewritten, as some platforms refuse to remove a file
    // that is open.
    in.close();
    if (c.from.empty()) {
        std::filesystem::remove(path);
    } else {
        // Guards the case itself: if the cell text changes and the substring is gone, the
        // replacement would do nothing and the test would load an unbroken cell.
        ASSERT_NE(content.find(c.from), std::string::npos) << c.from;
        // Replaces each occurrence, so the case without a UUID strips that key from all records of
        // model.json and not just from the first.
        boost::algorithm::replace_all(content, c.from, c.to);
        write(c.file, content);
    }

    std::string error;
    EXPECT_EQ(load(error), nullptr);
    // The detail after such a prefix may vary, but the size comparison demands that there is one.
    if (c.error.ends_with(": "))
        EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
    else
        EXPECT_EQ(error, c.error);
}

// The cases follow the steps of a load: model, URDF, SRDF, build. The last one leaves an SRDF that
// still parses, so its error comes from the build and is compared in full.
INSTANTIATE_TEST_SUITE_P(
    Steps, WorkcellLoadFailure,
    testing::Values(LoadFailure{"modelWithoutUuid", "model.json",
                                "\"uuid\":", "\"id\":", "Error loading model properties: "},
                    LoadFailure{"modelMissing", "model.json", "", "", "Error loading model properties: "},
                    // The editor keeps such a joint; the workcell does not.
                    LoadFailure{"urdfJointWithoutChildLink", "model.urdf", "<child link=\"plate\"/>",
                                "<child link=\"disc\"/>", "Error loading model URDF: "},
                    LoadFailure{"urdfBodyWithoutShape", "model.urdf", "<cylinder radius=\"20\" length=\"100\"/>", "",
                                "Error loading model URDF: "},
                    LoadFailure{"srdfNamesAMissingJoint", "model.srdf", "<joint name=\"p1\"/>", "<joint name=\"p2\"/>",
                                "Error loading model SRDF: "},
                    LoadFailure{"srdfMissing", "model.srdf", "", "", "Error loading model SRDF: "},
                    LoadFailure{"buildFails", "model.srdf", "group_state name=\"home\"", "group_state name=\"park\"",
                                "Could not find the robot home state"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkcellLoad, aModelWithoutTaskIsRejectedByTheBuild)
{
    ModelProperties model = weldingCellRecord();
    // The file stays well formed and readable; the rule of at least one task belongs to the build,
    // so the message carries no "Error loading" prefix.
    model.tasks.clear();
    writeModel(model);
    std::string error;
    EXPECT_EQ(load(error), nullptr);
    EXPECT_EQ(error, "The workcell model must have at least one task");
}

// A save killed half way leaves new files in a staging folder and a record of
// what goes where; the core library finishes or undoes it as the editor does
// before it reads anything, never reading the old and the new cell mixed.
TEST_F(WorkcellLoad, aHalfCommittedSaveIsFinishedOrUndoneBeforeTheCellIsRead)
{
    const ModelProperties old = weldingCellRecord();
    ModelProperties renamed = old;
    renamed.name = "renamed cell";
    const std::string newModel = boost::json::serialize(modelPropertiesToJson(renamed, 2));
    const std::filesystem::path root(dir());
    // The record decides the outcome. Without it the staged files are discarded and the old name
    // "cell" stays; with it the save is completed and the name becomes "renamed cell".
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "with its record" : "without a record");
        // Puts the old model back, so a round does not depend on what the one before it left in
        // place.
        writeModel(old);
        const std::filesystem::path staging = createStagingFolder(root);
        std::ofstream(staging / "model.json", std::ios::binary) << newModel;
        std::ofstream(staging / "model.urdf", std::ios::binary) << cellUrdf();
        if (recorded)
            writeCommitRecord(staging, {{"model.json", "model.urdf"}, {}});
        // What a kill between creating the lock file and writing it leaves.
        std::ofstream(root / "saving.lock").close();

        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<Workcell> cell = load(error);
        // Nobody holds the empty lock file, so the load must take it over at once and not sit out
        // the loader's default wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_NE(cell, nullptr) << error;
        EXPECT_EQ(cell->cellName(), recorded ? "renamed cell" : "cell");
        // Both outcomes clean up: neither the staging folder nor the lock file may remain.
        EXPECT_TRUE(stagingFolders(root).empty());
        EXPECT_FALSE(std::filesystem::exists(root / "saving.lock"));
    }
}

TEST_F(WorkcellLoad, aCellThatALiveSaveHoldsIsNotReadWhileTheSaveRuns)
{
    const std::filesystem::path root(dir());
    const std::filesystem::path staging = createStagingFolder(root);
    // Staged without a commit record, which is what recovery would discard if no save were alive.
    // That makes the last check of this test meaningful.
    std::ofstream(staging / "model.json", std::ios::binary) << "{}";
    rw::test::LockHolder saver((root / "saving.lock").string());
    ASSERT_TRUE(saver.holds());

    const auto start = std::chrono::steady_clock::now();
    // The constructor does the waiting and does not throw when it runs out of time; the reason is
    // kept in recoveryError(), and the first read throws.
    CellLoader loader(dir(), std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::string busy = "The cell is being saved by another program (process " + std::to_string(saver.pid()) + ")";
    EXPECT_EQ(loader.recoveryError(), busy);
    EXPECT_THROW(loader.readModel(), std::runtime_error);
    std::string error;
    testing::internal::CaptureStdout();
    // The load reports the loader's own text as it is, without the "Error loading model
    // properties" prefix that other read failures get.
    EXPECT_EQ(Workcell::load(&loader, error, false, false), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, busy);
    EXPECT_TRUE(std::filesystem::exists(staging)) << "nothing is taken from a live save";
}

// Opening a cell is a loader and a load: together they wait once for a live
// save, within the bound the caller gave, and then both say why.
TEST_F(WorkcellLoad, anOpenOfACellALiveSaveHoldsWaitsOnceForTheBound)
{
    rw::test::LockHolder saver(dir() + "/saving.lock");
    ASSERT_TRUE(saver.holds());
    const std::string busy = "The cell is being saved by another program (process " + std::to_string(saver.pid()) + ")";
    constexpr std::chrono::milliseconds bound(1000);

    const auto start = std::chrono::steady_clock::now();
    CellLoader loader(dir(), bound);
    std::string error;
    testing::internal::CaptureStdout();
    const std::unique_ptr<Workcell> cell = Workcell::load(&loader, error, false, false);
    testing::internal::GetCapturedStdout();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(error, busy);
    EXPECT_EQ(loader.recoveryError(), busy);
    // With a bound of 1000 ms the accepted range is 900 to 1700 ms. The lower limit shows that the
    // open really waited; a second wait in the load would bring the total to about 2000 ms and
    // break the upper one.
    EXPECT_GE(waited, bound * 9 / 10);
    EXPECT_LT(waited, bound * 17 / 10) << "waited "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                                       << " ms";

    // A loader that failed is opened again on purpose, with a wait of its own.
    saver.release();
    // Tries again once the lock is free. Success clears the stored recovery error, and only then
    // can the same loader serve a load.
    EXPECT_NO_THROW(loader.holdForReading());
    EXPECT_EQ(loader.recoveryError(), "");
    testing::internal::CaptureStdout();
    EXPECT_NE(Workcell::load(&loader, error, false, false), nullptr) << error;
    testing::internal::GetCapturedStdout();
}

// The caller's flag, given to the loader, ends the core library's waits for a
// live save: the loader's open, and a later load's own wait. Each ends within
// a slice of its 30 s bound, as cancelled and naming the holder; a loader
// whose open was cancelled loads nothing and waits no more.
TEST_F(WorkcellLoad, theCallersFlagEndsTheWaitsOfAnOpenAndALoadAsCancelled)
{
    // Optional, so that the lock can be dropped and later taken again by a new holder in the same
    // test.
    std::optional<rw::test::LockHolder> saver(std::in_place, dir() + "/saving.lock");
    ASSERT_TRUE(saver->holds());
    const std::string cancelled = "The cell is being saved by another program (process " + std::to_string(saver->pid())
                                  + "): the wait was cancelled";
    // The loader is given the address of the flag, so the flag is declared first and outlives it.
    std::atomic<bool> flag{false};
    auto start = std::chrono::steady_clock::now();
    // Optional, so that it can be constructed inside the scope of the canceller and still be used
    // after it.
    std::optional<CellLoader> loader;
    {
        const rw::test::LateCancel cancel(flag);
        loader.emplace(dir(), defaultCellLockTimeout, &flag);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(loader->openCancelled());
    EXPECT_EQ(loader->recoveryError(), cancelled);
    std::string error;
    start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Workcell::load(&*loader, error, false, false), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "no second wait";

    // A loader opened before the save began: its load waits, and the flag ends that wait too.
    saver.reset();
    // A flag of its own, so this part does not depend on the state in which the first part left
    // the other one.
    std::atomic<bool> later{false};
    CellLoader opened(dir(), defaultCellLockTimeout, &later);
    // Proves that the open itself succeeded, so the wait measured below belongs to the load.
    ASSERT_EQ(opened.recoveryError(), "");
    saver.emplace(dir() + "/saving.lock");
    ASSERT_TRUE(saver->holds());
    start = std::chrono::steady_clock::now();
    std::unique_ptr<Workcell> cell;
    {
        const rw::test::LateCancel cancel(later);
        testing::internal::CaptureStdout();
        cell = Workcell::load(&opened, error, false, false);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(cell, nullptr);
    // The text is built again because the second holder may have another process id.
    EXPECT_EQ(error, "The cell is being saved by another program (process " + std::to_string(saver->pid())
                         + "): the wait was cancelled");
    // Also set when the cancelled wait was that of a load, although this loader's open had gone
    // through.
    EXPECT_TRUE(opened.openCancelled());
}

// On media that cannot be written (read-only, in a child with mounts of its
// own), what a killed save left that changes nothing stops no load: the cell
// is built as it stands, and the error text says what stays, after what the
// signature check found (this cell is unsigned). Before, the
// folder a kill between the staging marker's write and the folder's naming
// leaves refused the whole cell.
TEST_F(WorkcellLoad, aLeftoverOnReadOnlyMediaStopsNoLoadAndIsNamed)
{
    QTemporaryDir work;
    const std::filesystem::path media = std::filesystem::path(work.path().toStdString()) / "media";
    std::filesystem::create_directories(media);
    const std::filesystem::path cell = media / "cell";
    const std::string leftover = (cell / (std::string(incompleteStagingPrefix) + "a1b2c3")).string();
    // The child sends its findings back as one string, and the assertions run in the parent. A
    // report that starts with "skip " means that the mounts could not be set up.
    const std::string report = rw::test::inChild([&]() -> std::string {
        if (std::string why = rw::test::mountSmallFileSystem(media.string(), 16 << 20); !why.empty())
            return "skip " + why;
        std::filesystem::create_directories(leftover);
        std::ofstream(leftover + "/" + std::string(stagingMarkerName), std::ios::binary)
            << "rigwright cell staging folder\n";
        for (const char* name : {"model.json", "model.urdf", "model.srdf"})
            std::filesystem::copy_file(std::filesystem::path(dir()) / name, cell / name);
        // Has to follow the copying: from here on the file system takes no writes, so the loader
        // cannot remove the leftover.
        if (std::string why = rw::test::remount(media.string(), true); !why.empty())
            return "skip " + why;
        CellLoader loader(cell.string());
        std::string error;
        testing::internal::CaptureStdout();
        const std::unique_ptr<Workcell> built = Workcell::load(&loader, error, false, false);
        testing::internal::GetCapturedStdout();
        // Four parts joined by " | ": the outcome, the recovery error, the load's error, and
        // "left" if the folder is still there. An empty recovery error shows up as two spaces
        // between the bars.
        return (built ? "built " + built->cellName() : "refused") + " | " + loader.recoveryError() + " | " + error
               + (std::filesystem::exists(leftover) ? " | left" : "");
    });
    if (report.starts_with("skip "))
        GTEST_SKIP() << "no read-only file system could be mounted here: " << report.substr(5);
    const std::string warning =
        "The leftover " + leftover + " of an unfinished save could not be removed: Read-only file system";
    EXPECT_EQ(report,
              "built cell |  | Could not verify cell contents (error reading signature); " + warning + " | left");
}

// Saves that another program planted, through the core library's readers:
// those of this program's format that reach outside are refused, the others
// left alone, and neither the cell nor the user's folder beside it changes.
TEST_F(WorkcellLoad, plantedSavesAreRefusedOrLeftAloneAndNothingOutsideTheCellChanges)
{
    QTemporaryDir work;
    int index = 0;
    for (const rw::test::PlantedSave& planted : rw::test::plantedSaves()) {
        SCOPED_TRACE(planted.what);
        // Each planted save gets a numbered root with "cell" and "outside" side by side, so that
        // one snapshot of the root covers both.
        const std::filesystem::path root = std::filesystem::path(work.path().toStdString()) / std::to_string(index++);
        std::filesystem::create_directories(root / "cell");
        for (const char* name : {"model.json", "model.urdf", "model.srdf"})
            std::filesystem::copy_file(std::filesystem::path(dir()) / name, root / "cell" / name);
        planted.plant(root / "cell", root / "outside");
        // Taken after planting and before the loader is constructed, since the constructor already
        // handles unfinished saves.
        const auto before = rw::test::treeOf(root);

        CellLoader loader((root / "cell").string());
        std::string error;
        testing::internal::CaptureStdout();
        const std::unique_ptr<Workcell> cell = Workcell::load(&loader, error, false, false);
        testing::internal::GetCapturedStdout();
        if (planted.refused) {
            EXPECT_EQ(cell, nullptr);
            EXPECT_THAT(error, ::testing::HasSubstr("holds an unfinished save that cannot be completed"));
            EXPECT_THAT(error, ::testing::HasSubstr("is damaged"));
            EXPECT_EQ(loader.recoveryError(), error);
        } else {
            EXPECT_NE(cell, nullptr) << error;
        }
        // Compared for refused and ignored saves alike: a refusal must not leave a partly applied
        // save behind either.
        EXPECT_EQ(rw::test::treeOf(root), before);
    }
}

TEST_F(WorkcellLoad, aFolderThatIsNoCellIsReadAsItIsAndNothingInItChanges)
{
    QTemporaryDir folder;
    const std::filesystem::path root(folder.path().toStdString());
    rw::test::plantInFolderThatIsNoCell(root);
    const auto before = rw::test::treeOf(root);
    CellLoader loader(root.string());
    // Two separate channels: recoveryError() is about unfinished saves and stays empty here, while
    // error() tells that the folder could not be read as a cell.
    EXPECT_EQ(loader.recoveryError(), "");
    EXPECT_THAT(loader.error(), ::testing::HasSubstr("Could not read config file"));
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Workcell::load(&loader, error, false, false), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(error, ::testing::HasSubstr("Error loading model properties"));
    EXPECT_EQ(rw::test::treeOf(root), before);
}

// Every read waits for a live save, not only one that finds a staging folder.
TEST_F(WorkcellLoad, everyReadOfTheCoreLibraryWaitsForALiveSave)
{
    // Opened while no save runs, so each wait below comes from the read itself and not from the
    // constructor. The short bound keeps this run of waits brief.
    CellLoader loader(dir(), std::chrono::milliseconds(200));
    ASSERT_EQ(loader.recoveryError(), "");
    rw::test::LockHolder saver(dir() + "/saving.lock");
    ASSERT_TRUE(saver.holds());
    const std::string busy = "The cell is being saved by another program (process " + std::to_string(saver.pid()) + ")";

    EXPECT_EQ(CellLoader(dir(), std::chrono::milliseconds(200)).recoveryError(), busy);
    EXPECT_THAT([&] { loader.readModel(); }, ::testing::ThrowsMessage<CellBusyError>(busy));
    std::string error;
    // Must name the live save. Reporting an unreadable signature instead would make a busy cell
    // look like an unsigned one.
    EXPECT_FALSE(loader.verifySignature(error, false));
    EXPECT_EQ(error, busy);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Workcell::load(&loader, error, false, false), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, busy);
}

} // namespace
} // namespace tamsor
