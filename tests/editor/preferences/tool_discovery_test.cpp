/*
 * Lays out small folder trees in temporary directories and checks what the searches for a mesh
 * editor and for ROS distributions make of them. The program search is given its PATH folder and
 * install roots as arguments, so what the machine has installed plays no part. The version cases
 * come from a table and get a new root each. The other tests grow one tree in the fixture's folder
 * step by step, so a later expectation can depend on files made earlier in the same test.
 */
#include "preferences/tool_discovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace editor {
namespace {

class ToolDiscoveryTest : public ::testing::Test
{
protected:
    QString path(const QString& relative) const { return dir.path() + "/" + relative; }

    // Makes an empty file along with the folders above it. Callers looking for a program leave the
    // execute bit on; scripts that only need to exist go without.
    void makeFile(const QString& relative, bool executable = true)
    {
        // Opening a file for writing does not create missing folders, so they have to be there
        // first.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void makeDistribution(const QString& relative)
    {
        for (const char* script : {"setup.sh", "local_setup.sh", "setup.bash"})
            makeFile(relative + "/" + script, false);
    }

    QTemporaryDir dir;
};

// What an install root holds, and which program the search answers.
struct ToolDiscoveryVersionCase
{
    const char* what;
    std::vector<const char*> executables; // regular files with the execute bit
    std::vector<const char*> others;      // folders ("/" at the end) or plain files
    const char* expected;                 // relative to the root; "" for nothing
};

// Versions compare as numbers, so 4.10 beats 4.9. A newer folder counts only if it holds a regular
// file of that name that can be executed; otherwise the next older one is tried. The name needs a
// separator before the version, which rules out "Blender4.5", and 99999999999 does not fit an int,
// so that folder is passed over instead of winning.
TEST_F(ToolDiscoveryTest, theNewestVersionFolderHoldingTheProgramWins)
{
    const std::vector<ToolDiscoveryVersionCase> cases = {
        {"numeric order",
         {"Blender 3.6/blender", "Blender 4.10/blender", "Blender 4.9/blender"},
         {},
         "Blender 4.10/blender"},
        {"release archives",
         {"blender-4.9.1-linux-x64/blender", "blender-4.10.0-linux-x64/blender"},
         {},
         "blender-4.10.0-linux-x64/blender"},
        {"newest lacks the program",
         {"Blender 3.6/blender", "Blender 4.1/blender"},
         {"Blender 4.2/"},
         "Blender 4.1/blender"},
        {"newest holds a folder of that name",
         {"Blender 4.1/blender"},
         {"Blender 4.2/blender/"},
         "Blender 4.1/blender"},
        {"newest holds a file that does not run",
         {"Blender 4.1/blender"},
         {"Blender 4.2/blender"},
         "Blender 4.1/blender"},
        {"text around the version", {"Blender 4.1/blender", "Blender 4.2 LTS/blender"}, {}, "Blender 4.2 LTS/blender"},
        {"file named like a folder",
         {"Blender 4.1/blender"},
         {"Blender 5.0", "blender-5.0.tar.xz"},
         "Blender 4.1/blender"},
        {"name without the pattern",
         {"Blender 4.1/blender", "unrelated/blender", "Blender4.5/blender"},
         {},
         "Blender 4.1/blender"},
        {"version too large for an int",
         {"Blender 4.1/blender", "Blender 99999999999.0/blender"},
         {},
         "Blender 4.1/blender"},
        {"nothing installed", {}, {"Blender 4.2/"}, ""},
    };
    for (const ToolDiscoveryVersionCase& c : cases) {
        // A new root for each case, or the folders of one case would compete in the next.
        QTemporaryDir root;
        for (const char* executable : c.executables) {
            const QString file = root.path() + "/" + executable;
            QDir().mkpath(QFileInfo(file).path());
            QFile created(file);
            ASSERT_TRUE(created.open(QIODevice::WriteOnly));
            created.close();
            created.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        for (const QString other : c.others) {
            // The slash at the end is the table's mark for a folder. Without it the entry becomes
            // a file lacking the execute bit.
            if (other.endsWith('/')) {
                QDir().mkpath(root.path() + "/" + other);
            } else {
                QDir().mkpath(QFileInfo(root.path() + "/" + other).path());
                QFile created(root.path() + "/" + other);
                ASSERT_TRUE(created.open(QIODevice::WriteOnly));
            }
        }
        // An empty expectation has to stay empty; joined to the root it would ask for the root
        // folder itself.
        const QString expected = QString(c.expected).isEmpty() ? QString() : root.path() + "/" + c.expected;
        // The folder "nobin" is never made, so the PATH step finds nothing and the roots decide.
        EXPECT_EQ(findBlenderExecutable(path("nobin"), {root.path()}), expected.toStdString()) << c.what;
    }
}

TEST_F(ToolDiscoveryTest, theProgramOnPathComesFirstAndRootsAndNameAreParameters)
{
    // A root that does not exist is no error; it just adds no candidates.
    EXPECT_EQ(findBlenderExecutable(path("nobin"), {path("missing")}), "");
    makeFile("second/Blender 4.1/blender");
    makeFile("first/Blender 3.0/blender");
    // Versions compete across roots.
    EXPECT_EQ(findBlenderExecutable(path("nobin"), {path("first"), path("second")}),
              path("second/Blender 4.1/blender").toStdString());
    // A folder of the same version in a later root that lacks the program does not hide an earlier one.
    QDir().mkpath(path("third/Blender 4.1"));
    EXPECT_EQ(findBlenderExecutable(path("nobin"), {path("second"), path("third")}),
              path("second/Blender 4.1/blender").toStdString());
    // A program on PATH is taken without looking at versions, ahead of the 4.1 in the root.
    makeFile("bin/blender");
    EXPECT_EQ(findBlenderExecutable(path("bin"), {path("second")}), path("bin/blender").toStdString());
    // The given name replaces "blender" in both steps: the bin folder holds only blender, so it no
    // longer answers, and "meshtool" matches the folder "MeshTool 2.3" whatever the case of its
    // letters.
    makeFile("tools/MeshTool 2.3/meshtool");
    EXPECT_EQ(findBlenderExecutable(path("bin"), {path("tools")}, "meshtool"),
              path("tools/MeshTool 2.3/meshtool").toStdString());
}

TEST_F(ToolDiscoveryTest, rosDistributionNeedsAllThreeSetupScripts)
{
    struct Case
    {
        const char* name;
        QStringList scripts;
        bool distribution;
    };
    // File names are compared with their case, so "Setup.sh" does not stand in for setup.sh.
    const std::vector<Case> cases = {
        {"complete", {"setup.sh", "local_setup.sh", "setup.bash"}, true},
        {"noBash", {"setup.sh", "local_setup.sh"}, false},
        {"otherCase", {"Setup.sh", "local_setup.sh", "setup.bash"}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        // Made here and not left to makeFile(), because the case without scripts would otherwise
        // have no folder.
        QDir().mkpath(path(QString("ros/") + c.name));
        for (const QString& script : c.scripts)
            makeFile(QString("ros/") + c.name + "/" + script, false);
        EXPECT_EQ(isRosDistribution(path(QString("ros/") + c.name)), c.distribution) << c.name;
    }
    // Folders named like the scripts count as entries too.
    QDir().mkpath(path("ros/folders/setup.sh"));
    makeFile("ros/folders/local_setup.sh", false);
    makeFile("ros/folders/setup.bash", false);
    EXPECT_TRUE(isRosDistribution(path("ros/folders")));
    EXPECT_FALSE(isRosDistribution(path("missing")));
    EXPECT_EQ(listRosDistributions(path("ros")), (QStringList{"complete", "folders"}));
    EXPECT_TRUE(isRosLocation(path("ros")));
    // A location is a folder with distributions in it. A distribution holds the scripts
    // themselves, so it is not a location.
    EXPECT_FALSE(isRosLocation(path("ros/complete")));
    EXPECT_FALSE(isRosLocation(path("missing")));
    // A catkin workspace passes through its "devel" folder.
    makeDistribution("catkin_ws/devel");
    // One distribution among the subfolders is enough; src beside it holds no scripts and does no
    // harm.
    QDir().mkpath(path("catkin_ws/src"));
    EXPECT_TRUE(isRosLocation(path("catkin_ws")));
}

TEST_F(ToolDiscoveryTest, distributionsAreListedIgnoringCaseButNeverAtTheRoot)
{
    for (const char* name : {"b", "C", "a"})
        makeDistribution(QString("ros/") + name);
    // Complete, but left out of the list because its name starts with a dot.
    makeDistribution("ros/.hidden");
    makeFile("ros/file", false);
    // A link to a distribution counts.
    makeDistribution("elsewhere/noetic");
    ASSERT_TRUE(QFile::link(path("elsewhere/noetic"), path("ros/Linked")));
    // Sorting by character code would put "C" and "Linked" before "a"; here case is ignored.
    EXPECT_EQ(listRosDistributions(path("ros")), (QStringList{"a", "b", "C", "Linked"}));
    EXPECT_TRUE(listRosDistributions(QDir::rootPath()).isEmpty());
    // Going up from the root stays at the root, so enough steps up end there from the temporary
    // folder. The path must be resolved before it is compared, or this spelling would slip past.
    EXPECT_TRUE(listRosDistributions(dir.path() + "/../../../../../../../../..").isEmpty());
    // The same holds for a link: what counts is where it leads.
    ASSERT_TRUE(QFile::link(QDir::rootPath(), path("rootLink")));
    EXPECT_TRUE(listRosDistributions(path("rootLink")).isEmpty());
}

} // namespace
} // namespace editor
