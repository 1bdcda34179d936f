#include "preferences/tool_discovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace editor {
namespace {

class ToolDiscoveryTest : public ::testing::Test
{
protected:
    QString path(const QString& relative) const { return dir.path() + "/" + relative; }

    void makeFile(const QString& relative, bool executable = true)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::string find() const { return findBlenderExecutable(path("nobin"), {path("opt")}); }

    QTemporaryDir dir;
};

TEST_F(ToolDiscoveryTest, newestInstalledMeshEditorWinsByNumericVersion)
{
    makeFile("opt/blender-3.6.2-linux-x64/blender");
    makeFile("opt/blender-4.10.0-linux-x64/blender");
    makeFile("opt/blender-4.9.1-linux-x64/blender");
    makeFile("opt/unrelated/blender");
    EXPECT_EQ(find(), path("opt/blender-4.10.0-linux-x64/blender").toStdString());
}

TEST_F(ToolDiscoveryTest, versionFoldersWithoutAnExecutableAreSkipped)
{
    makeFile("opt/blender-3.6-linux-x64/blender");
    QDir().mkpath(path("opt/blender-4.2-linux-x64/blender")); // a folder, not the program
    makeFile("opt/blender-4.1-linux-x64/blender", false);
    makeFile("opt/blender-5.0.tar.xz"); // a file named like a version
    EXPECT_EQ(find(), path("opt/blender-3.6-linux-x64/blender").toStdString());
}

TEST_F(ToolDiscoveryTest, meshEditorOnPathComesFirstAndNothingFoundIsEmpty)
{
    EXPECT_EQ(find(), "");
    EXPECT_EQ(findBlenderExecutable(path("bin"), {path("missing")}), "");
    makeFile("opt/blender-4.1-linux-x64/blender");
    makeFile("bin/blender");
    EXPECT_EQ(findBlenderExecutable(path("bin"), {path("opt")}), path("bin/blender").toStdString());
}

TEST_F(ToolDiscoveryTest, rosDistributionNeedsAllThreeSetupScripts)
{
    struct Case
    {
        const char* name;
        QStringList scripts;
        bool distribution;
    };
    const std::vector<Case> cases = {
        {"complete", {"setup.sh", "local_setup.sh", "setup.bash"}, true},
        {"noBash", {"setup.sh", "local_setup.sh"}, false},
        {"otherCase", {"Setup.sh", "local_setup.sh", "setup.bash"}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        QDir().mkpath(path(QString("ros/") + c.name));
        for (const QString& script : c.scripts)
            makeFile(QString("ros/") + c.name + "/" + script, false);
        EXPECT_EQ(isRosDistribution(path(QString("ros/") + c.name)), c.distribution) << c.name;
    }
    EXPECT_FALSE(isRosDistribution(path("missing")));
    EXPECT_EQ(listRosDistributions(path("ros")), QStringList{"complete"});
    EXPECT_TRUE(isRosLocation(path("ros")));
    EXPECT_FALSE(isRosLocation(path("ros/complete")));
}

TEST_F(ToolDiscoveryTest, distributionsAreListedIgnoringCaseButNeverAtTheRoot)
{
    for (const char* name : {"b", "C", "a"}) {
        for (const char* script : {"setup.sh", "local_setup.sh", "setup.bash"})
            makeFile(QString("ros/") + name + "/" + script, false);
    }
    EXPECT_EQ(listRosDistributions(path("ros")), (QStringList{"a", "b", "C"}));
    EXPECT_TRUE(listRosDistributions(QDir::rootPath()).isEmpty());
}

} // namespace
} // namespace editor
