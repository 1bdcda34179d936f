#include "rm/io/resource_locator.h"

#include "description_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using rm::PackageResourceLocator;
using rm::PathResourceLocator;

TEST(PathResourceLocatorTest, resolvesBesideTheFirstBaseThatHoldsTheName)
{
    rm::test::TemporaryFolder folder;
    const std::string first = folder.write("one/robot.urdf", "");
    const std::string second = folder.write("two/robot.urdf", "");
    folder.write("two/meshes/a.stl", "");
    folder.write("one/meshes/b.stl", "");
    folder.write("two/meshes/b.stl", "");
    // The order of the bases decides: b.stl lies in both folders and comes from one/, while a.stl
    // lies only in two/, so the search has to go on past the first base.
    const PathResourceLocator locate({first, second});

    EXPECT_EQ(locate("meshes/a.stl"), folder.path().string() + "/two/meshes/a.stl");
    EXPECT_EQ(locate("meshes/b.stl"), folder.path().string() + "/one/meshes/b.stl");
    // Folders count as something that exists.
    EXPECT_EQ(locate("meshes"), folder.path().string() + "/one/meshes");
    // Not found anywhere, or absolute: unchanged.
    EXPECT_EQ(locate("meshes/c.stl"), "meshes/c.stl");
    EXPECT_EQ(locate("/abs/c.stl"), "/abs/c.stl");
    const std::string absolute = folder.path().string() + "/two/meshes/a.stl";
    EXPECT_EQ(locate(absolute), absolute);
}

TEST(PathResourceLocatorTest, baseWithoutSeparatorIsTakenWhole)
{
    rm::test::TemporaryFolder folder;
    folder.write("cell/meshes/a.stl", "");
    const std::string base = folder.path().string();
    // A base path is cut at its last separator: a folder given without a
    // trailing '/' stands for its parent.
    EXPECT_EQ(PathResourceLocator({base + "/cell/"})("meshes/a.stl"), base + "/cell/meshes/a.stl");
    EXPECT_EQ(PathResourceLocator({base + "/cell"})("meshes/a.stl"), "meshes/a.stl");
    // A backslash is a separator too: the base is cut to ".../cell", and the result is joined with
    // '/'.
    EXPECT_EQ(PathResourceLocator({base + "/cell\\robot.urdf"})("meshes/a.stl"), base + "/cell/meshes/a.stl");
    // Nothing can be cut from this base, no file is found through it, and the name comes back as
    // given.
    EXPECT_EQ(PathResourceLocator({"robot.urdf"})("meshes/a.stl"), "meshes/a.stl");
}

TEST(PackageResourceLocatorTest, findsPackagesBelowItsRoots)
{
    // The first root does not exist. It has to be passed over without an error so that the second
    // is still searched.
    const PackageResourceLocator locate({"/nonexistent-root", rm::test::testDataDir()});
    const std::string package = rm::test::testDataDir() + "/example-robot-data";
    EXPECT_EQ(locate.packagePath("example-robot-data"), package);
    EXPECT_EQ(locate("package://example-robot-data/robots/panda_description/meshes/visual/link0.dae"),
              package + "/robots/panda_description/meshes/visual/link0.dae");
    // A URI with nothing after the package name gives the package folder itself, without a
    // trailing '/'.
    EXPECT_EQ(locate("package://example-robot-data"), package);
    EXPECT_TRUE(
        std::filesystem::exists(locate("package://example-robot-data/robots/panda_description/urdf/panda.urdf")));
    // Unknown packages and other names stay as they are; file URIs lose the scheme.
    EXPECT_EQ(locate("package://nowhere/a.stl"), "package://nowhere/a.stl");
    EXPECT_EQ(locate("meshes/a.stl"), "meshes/a.stl");
    EXPECT_EQ(locate("file:///tmp/a.stl"), "/tmp/a.stl");
}

TEST(PackageResourceLocatorTest, manifestNameWinsOverFolderNameAndFirstRootWins)
{
    rm::test::TemporaryFolder folder;
    folder.write("ws1/src/folder_name/package.xml", "<package><name>real_name</name></package>");
    // A manifest that cannot be read still marks its folder as a package, which then goes by the
    // folder's name.
    folder.write("ws1/src/plain/package.xml", "not xml at all");
    folder.write("ws1/src/plain/nested/package.xml", "<package><name>hidden</name></package>");
    folder.write("ws1/src/.hidden/package.xml", "<package><name>dotted</name></package>");
    // The marker excludes the whole subtree, so the package in inner/ is never seen although its
    // own folder has no marker.
    folder.write("ws1/src/ignored/CATKIN_IGNORE", "");
    folder.write("ws1/src/ignored/inner/package.xml", "<package><name>ignored_pkg</name></package>");
    folder.write("ws2/real_name/package.xml", "<package><name>real_name</name></package>");
    const std::string root = folder.path().string();
    const PackageResourceLocator locate({root + "/ws1", root + "/ws2"});

    EXPECT_EQ(locate.packagePath("real_name"), root + "/ws1/src/folder_name");
    // Once the manifest gives a name, the folder's name is no second way to find the package.
    EXPECT_EQ(locate.packagePath("folder_name"), "");
    EXPECT_EQ(locate.packagePath("plain"), root + "/ws1/src/plain");
    // Packages are not searched for packages inside them; hidden and ignored
    // folders are skipped.
    EXPECT_EQ(locate.packagePath("hidden"), "");
    EXPECT_EQ(locate.packagePath("dotted"), "");
    EXPECT_EQ(locate.packagePath("ignored_pkg"), "");
}

TEST(PackageResourceLocatorTest, copiesShareOneIndexAcrossThreads)
{
    const PackageResourceLocator locate({rm::test::testDataDir()});
    std::vector<std::thread> threads;
    std::vector<std::string> found(8);
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Each thread has its own copy of the locator and writes only its own element of found.
        // The vector got its full size before the first thread started, so the references stay
        // valid and no lock is needed here.
        threads.emplace_back([copy = locate, &found, i] { found[i] = copy.packagePath("example-robot-data"); });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::string expected = rm::test::testDataDir();
    expected += "/example-robot-data";
    for (const std::string& path : found)
        EXPECT_EQ(path, expected);
}

TEST(PackageResourceLocatorTest, rootsComeFromRosPackagePath)
{
    // setenv may invalidate the pointer getenv returned, so the value is copied first. Afterwards
    // the pointer only tells an unset variable from an empty one.
    const char* saved = std::getenv("ROS_PACKAGE_PATH");
    const std::string previous = saved ? saved : "";
    ::setenv("ROS_PACKAGE_PATH", ("/a::" + rm::test::testDataDir() + ":").c_str(), 1);
    const PackageResourceLocator locate = PackageResourceLocator::fromEnvironment();
    // The empty entries between "::" and after the last ':' are dropped, while /a stays in the
    // list whether or not it exists.
    EXPECT_EQ(locate.roots(), (std::vector<std::string>{"/a", rm::test::testDataDir()}));
    EXPECT_EQ(locate.packagePath("example-robot-data"), rm::test::testDataDir() + "/example-robot-data");
    ::unsetenv("ROS_PACKAGE_PATH");
    EXPECT_TRUE(PackageResourceLocator::fromEnvironment().roots().empty());
    if (saved)
        ::setenv("ROS_PACKAGE_PATH", previous.c_str(), 1);
}

} // namespace
