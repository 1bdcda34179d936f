/*
 * Runs the ROS package import and export dialogs against a fake ROS installation that records how
 * its tools are called. Both dialogs start listing packages when constructed and fill in the
 * result later, so packages and flags must be set in the fake before a dialog is built, and tests
 * wait for the listing before they read results. The import tests then choose packages and files,
 * and the export tests check the proposed name, the locations, the hint line and the OK button;
 * both read options(). The last test goes through the modal entry functions and starts RViz.
 */
#include "dialogs/ros_package_dialogs.h"

#include "editor/ros/fake_ros_installation.h"
#include "support/qt_application.h"

#include "ros/ros_process.h"

#include "cell/project.h"
#include "support/wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QApplication>

#include <gtest/gtest.h>

namespace editor {
namespace {

// Message rows such as "Loading ROS packages..." are returned like package rows, which lets tests
// compare either kind.
QStringList rosDialogRows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

class RosPackageDialogTest : public ::testing::Test
{
protected:
    RosPackageDialogTest()
    {
        // A QApplication must exist before a test creates its first widget.
        rw::test::qtApplication();
        const QString src = ros.workspace() + QStringLiteral("/src/");
        // The double blank in "my  ws" and the blank in "with urdf" would be lost if a listing
        // line were split and joined again at blanks.
        add(QStringLiteral("with_urdf"), src + QStringLiteral("my  ws/with urdf"), {"robots/a.urdf", "srdf/a.srdf"});
        add(QStringLiteral("with_xacro"), src + QStringLiteral("xacro"), {"urdf/b.urdf.xacro", "c.srdf.xacro"});
        add(QStringLiteral("plain"), src + QStringLiteral("plain"), {"package.xml"});
        // The extra dot in a.b.urdf keeps this package out of the filtered list, as the lack of a
        // description does for "plain". Of these four packages two show by default, and all four
        // once the filter is off.
        add(QStringLiteral("dotted"), src + QStringLiteral("dotted"), {"a.b.urdf"});
    }

    void add(const QString& name, const QString& folder, const std::vector<const char*>& files)
    {
        // Every file gets the same content, package.xml included, so the filter results depend on
        // file names alone.
        for (const char* file : files)
            testing::FakeRosInstallation::writeFile(folder + QLatin1Char('/') + QLatin1String(file), "<robot/>");
        ros.addPackage(name, folder);
    }

    static void waitForListing(RosPackageDialog& dialog)
    {
        QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("packages"));
        // A listing that works ends with the list enabled. A failed one leaves it disabled, so its
        // end is recognised by three rows: two message lines and one on how the tool ended. The
        // ASSERT leaves only this helper; the calling test goes on after a failure.
        ASSERT_TRUE(rw::test::waitUntil(
            [&] { return list->isEnabled() || (list->count() == 3 && list->item(0)->text().startsWith("Failed")); },
            10000));
    }

    template <typename T>
    static T* child(QWidget& dialog, const char* name)
    {
        return dialog.findChild<T*>(QLatin1String(name));
    }

    testing::FakeRosInstallation ros;
};

TEST_F(RosPackageDialogTest, listsPackagesOnceAndOnlyThoseWithDescriptionsUntilUnchecked)
{
    RosPackageDialog dialog(ros.environment());
    QListWidget* list = child<QListWidget>(dialog, "packages");
    // No events have been processed since construction, so this is the state before any output of
    // the tool has been handled.
    EXPECT_EQ(rosDialogRows(list), QStringList{QStringLiteral("Loading ROS packages...")});
    EXPECT_FALSE(list->isEnabled());
    waitForListing(dialog);
    EXPECT_EQ(rosDialogRows(list), (QStringList{QStringLiteral("with_urdf"), QStringLiteral("with_xacro")}));
    // Blanks inside the folder, a run of them too, stay as they are.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), ros.workspace() + QStringLiteral("/src/my  ws/with urdf"));
    // Gives a second, unwanted rospack call time to show up in the record before the calls are
    // compared.
    QTest::qWait(200);
    EXPECT_EQ(ros.calls(), (std::vector<std::vector<std::string>>{{"rospack", "list"}}));

    child<QCheckBox>(dialog, "urdfOnly")->setChecked(false);
    // Returns at once if the list is already enabled, and otherwise waits until it has been filled
    // again.
    waitForListing(dialog);
    EXPECT_EQ(rosDialogRows(list).size(), 4);
}

TEST_F(RosPackageDialogTest, choosingAPackageFillsTheFileBoxesAndTheOptions)
{
    RosPackageDialog dialog(ros.environment());
    waitForListing(dialog);
    QPushButton* ok = child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    // Row 1 is with_xacro, as the order checked in the test above shows. Until a row is chosen OK
    // stays disabled.
    child<QListWidget>(dialog, "packages")->setCurrentRow(1);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(child<QComboBox>(dialog, "urdf")->currentText(), QStringLiteral("urdf/b.urdf.xacro"));
    // No SRDF is named like the URDF: none is chosen until the user picks one.
    QComboBox* srdf = child<QComboBox>(dialog, "srdf");
    EXPECT_EQ(srdf->currentText(), QStringLiteral("(none)"));
    // "(none)" is only the text in the box; in the options it becomes an empty optional, not a
    // file of that name.
    EXPECT_EQ(dialog.options().srdfFile, std::nullopt);
    srdf->setCurrentIndex(srdf->findText(QStringLiteral("c.srdf.xacro")));
    child<QComboBox>(dialog, "distanceUnit")->setCurrentIndex(2);
    child<QComboBox>(dialog, "angleUnit")->setCurrentIndex(1);
    child<QCheckBox>(dialog, "scaleMeshes")->setChecked(false);

    const RosPackageOptions options = dialog.options();
    EXPECT_EQ(options.packageName, "with_xacro");
    // The boxes show paths relative to the package, while the options hold full paths.
    EXPECT_EQ(options.urdfFile, (ros.workspace() + QStringLiteral("/src/xacro/urdf/b.urdf.xacro")).toStdString());
    EXPECT_EQ(options.srdfFile, (ros.workspace() + QStringLiteral("/src/xacro/c.srdf.xacro")).toStdString());
    EXPECT_EQ(options.distanceUnit, 2);
    // Box index 1 comes out as 0, so this option is not the box index; distanceUnit, set to index
    // 2 above, does come out as 2.
    EXPECT_EQ(options.angleUnit, 0);
    EXPECT_FALSE(options.scaleMeshes);
}

// Two robots of one name in folders of their own, and an SRDF of another robot first in order.
TEST_F(RosPackageDialogTest, filesShowTheirFolderAndTheSrdfNamedLikeTheUrdfIsChosen)
{
    add(QStringLiteral("robots"), ros.workspace() + QStringLiteral("/src/robots"),
        {"anymal_b/urdf/anymal.urdf", "anymal_b/srdf/anymal.srdf", "anymal_c/urdf/anymal.urdf",
         "anymal_c/srdf/anymal.srdf", "a_cassie/srdf/cassie_v2.srdf", "ur/urdf/ur5_robot.urdf", "ur/srdf/ur5.srdf",
         "x/urdf/xarm.urdf"});
    RosPackageDialog dialog(ros.environment());
    waitForListing(dialog);
    QListWidget* list = child<QListWidget>(dialog, "packages");
    // The row is looked up by name because its position depends on the other packages the fixture
    // adds.
    list->setCurrentRow(rosDialogRows(list).indexOf(QStringLiteral("robots")));
    QComboBox* urdf = child<QComboBox>(dialog, "urdf");
    QComboBox* srdf = child<QComboBox>(dialog, "srdf");
    QStringList urdfs;
    for (int i = 0; i < urdf->count(); ++i)
        urdfs.append(urdf->itemText(i));
    EXPECT_EQ(urdfs.join(QLatin1Char(',')).toStdString(),
              "anymal_b/urdf/anymal.urdf,anymal_c/urdf/anymal.urdf,ur/urdf/ur5_robot.urdf,x/urdf/xarm.urdf");
    struct Case
    {
        const char* urdf;
        const char* srdf;
    };
    // The two anymal files differ only by folder, so each must get the SRDF from its own robot's
    // folder. ur5_robot.urdf still finds ur5.srdf, without the "_robot" ending. xarm comes last
    // and must go back to "(none)", neither keeping ur5.srdf nor taking the cassie file that sorts
    // first.
    for (const Case& c : {Case{"anymal_b/urdf/anymal.urdf", "anymal_b/srdf/anymal.srdf"},
                          Case{"anymal_c/urdf/anymal.urdf", "anymal_c/srdf/anymal.srdf"},
                          Case{"ur/urdf/ur5_robot.urdf", "ur/srdf/ur5.srdf"}, Case{"x/urdf/xarm.urdf", "(none)"}}) {
        urdf->setCurrentIndex(urdf->findText(QLatin1String(c.urdf)));
        EXPECT_EQ(srdf->currentText().toStdString(), c.srdf) << c.urdf;
    }
}

TEST_F(RosPackageDialogTest, aFailedListingShowsTwoLinesAndClosingEndsARunningOne)
{
    // A tool that dies: what the real one cannot be made to do.
    ros.setFlag("dies", true);
    {
        RosPackageDialog failed(ros.environment());
        waitForListing(failed);
        const QStringList rows = rosDialogRows(child<QListWidget>(failed, "packages"));
        // value(0) gives an empty string for an empty list, so a missing row fails the comparison
        // instead of stopping the program.
        EXPECT_EQ(rows.value(0), QStringLiteral("Failed to run rospack."));
        EXPECT_FALSE(child<QListWidget>(failed, "packages")->isEnabled());
        // The row after the two lines says how the tool ended, with what it printed.
        QCoreApplication::processEvents();
        const QStringList settled = rosDialogRows(child<QListWidget>(failed, "packages"));
        // ASSERT, because the checks below read the third row.
        ASSERT_EQ(settled.size(), 3) << settled.join('\n').toStdString();
        EXPECT_TRUE(settled.value(2).contains(QStringLiteral("\"rospack list\" crashed: ")))
            << settled.value(2).toStdString();
        EXPECT_TRUE(settled.value(2).endsWith(QStringLiteral(": rospack: killed"))) << settled.value(2).toStdString();
    }
    // Cleared first, so that the next tool runs slowly instead of dying.
    ros.setFlag("dies", false);

    ros.setFlag("slow", true);
    auto dialog = std::make_unique<RosPackageDialog>(ros.environment());
    const QString pidPath = ros.root() + QStringLiteral("/slow.pid");
    // The file can exist before the process id has been written into it, so the wait also asks for
    // a size above zero.
    ASSERT_TRUE(rw::test::waitUntil([&] { return QFile::exists(pidPath) && QFile(pidPath).size() > 0; }, 10000));
    QFile pidFile(pidPath);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    // The dialog object is still alive when the process is checked, so it is reject() that must
    // end the tool, not the destructor.
    dialog->reject();
    EXPECT_TRUE(testing::processEnds(pid));
}

// A listing that finds nothing says where packages are taken from; one whose
// packages hold no description says how to see them.
TEST(RosPackageDialogHintTest, anEmptyListSaysWhatToSetAndWhere)
{
    rw::test::qtApplication();
    testing::FakeRosInstallation ros;
    // Builds a new dialog on each call, so packages added between two calls are seen by the
    // second.
    const auto rows = [&] {
        RosPackageDialog dialog(ros.environment());
        QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("packages"));
        // A listing without results still ends enabled. EXPECT is used because the lambda returns
        // a value.
        EXPECT_TRUE(rw::test::waitUntil([&] { return list->isEnabled(); }, 10000));
        // Without item flags a row can be neither selected nor enabled, so a hint cannot be taken
        // for a package.
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(list->item(i)->flags(), Qt::NoItemFlags) << list->item(i)->text().toStdString();
        return rosDialogRows(list);
    };
    const QString where = QStringLiteral("Add the folders that hold your packages, or your catkin workspaces, under "
                                         "Edit > Preferences > General > Catkin Workspaces, or set ROS_PACKAGE_PATH "
                                         "before the editor starts.");
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("No ROS packages were found."), where}));
    // The system's own packages (ROS as Debian installs it) hold no robot.
    ros.addPackage(QStringLiteral("plain"), ros.workspace() + QStringLiteral("/src/plain"));
    // A second package makes the count in the message worth checking. The line about unchecking
    // the filter appears only now, when there are packages it would reveal.
    ros.addPackage(QStringLiteral("other"), ros.workspace() + QStringLiteral("/src/other"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("None of the 2 ROS packages found holds a URDF or xacro file."),
                                   where, QStringLiteral("Uncheck \"only show URDF packages\" to list them all.")}));
}

class RosExportDialogTest : public ::testing::Test
{
protected:
    RosExportDialogTest() { rw::test::qtApplication(); }

    // A catkin workspace of its own, under the fake installation's folder.
    QString workspace(const QString& name, bool withSource = true) const
    {
        // With withSource false the folder exists but has no src, which the dialog must refuse as
        // a location.
        const QString folder = ros.root() + QLatin1Char('/') + name;
        QDir().mkpath(withSource ? folder + QStringLiteral("/src") : folder);
        return folder;
    }

    RosEnvironment environment(const QStringList& catkinPaths) const
    {
        // Works on a copy of the fake's environment and replaces only the catkin paths, so the
        // fake tools are still the ones that run.
        RosEnvironment environment = ros.environment();
        environment.catkinPaths = catkinPaths;
        return environment;
    }

    static void waitForListing(const RosExportDialog& dialog)
    {
        // The export dialog has no package list to watch, so the end of the listing is read from
        // isListing().
        ASSERT_TRUE(rw::test::waitUntil([&] { return !dialog.isListing(); }, 10000));
    }

    static QStringList locations(const RosExportDialog& dialog)
    {
        const auto* box = dialog.findChild<QComboBox*>(QStringLiteral("location"));
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        return entries;
    }

    static QPushButton* okButton(const RosExportDialog& dialog)
    {
        return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    }

    static QLabel* hint(const RosExportDialog& dialog)
    {
        return dialog.findChild<QLabel*>(QStringLiteral("locationHint"));
    }

    testing::FakeRosInstallation ros;
};

TEST_F(RosExportDialogTest, proposesAPackageNameAndListsTheWorkspaces)
{
    const urdf::Project project("My Cell #2");
    const QString first = workspace(QStringLiteral("ws1"));
    const QString second = workspace(QStringLiteral("ws 2"));
    RosExportDialog dialog(project, environment({first, QString(), second}));
    waitForListing(dialog);
    QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
    // Letters become lower case, each blank becomes an underscore and "#" is dropped: "My Cell #2"
    // gives "my_cell_2".
    EXPECT_EQ(name->text(), QStringLiteral("my_cell_2"));
    QComboBox* location = dialog.findChild<QComboBox*>(QStringLiteral("location"));
    // Three paths were given, but the empty one offers no location.
    ASSERT_EQ(location->count(), 2);
    EXPECT_EQ(location->itemText(0), first + QStringLiteral("/src/"));
    location->setCurrentIndex(1);

    QPushButton* ok = okButton(dialog);
    EXPECT_TRUE(ok->isEnabled());
    name->clear();
    EXPECT_FALSE(ok->isEnabled());
    // Typed keys are filtered one by one: "M", the blank and "C" are refused, which leaves "y",
    // "e", "l", "l".
    QTest::keyClicks(name, QStringLiteral("My Cell"));
    EXPECT_EQ(name->text(), QStringLiteral("yell")); // only what a package name may hold gets in
    name->setText(QStringLiteral("cell_1"));
    EXPECT_TRUE(ok->isEnabled());

    const RosPackageOptions options = dialog.options();
    EXPECT_EQ(options.packageName, "cell_1");
    EXPECT_EQ(options.urdfFile, "urdf/model.urdf");
    EXPECT_EQ(options.srdfFile, "srdf/model.srdf");
    // The box shows the path with "/src/" at its end; the options hold the workspace folder
    // itself.
    EXPECT_EQ(options.workspace, second.toStdString());
    EXPECT_FALSE(dialog.openInRViz());
    // The two leading blanks give "__", "Ä" is dropped, the tab gives "_", "-" is dropped and the
    // trailing blank gives the last "_". Runs of blanks are neither trimmed nor merged.
    EXPECT_EQ(RosExportDialog::proposedName(QStringLiteral("  Ärm\tbot-3 ")), QStringLiteral("__rm_bot3_"));
}

// OK waits for a place the package can be made in, and the line under the location says what is
// missing; an export that could only fail is never started. Before, OK stayed enabled with no
// location at all and the save then failed with "Could not find a writable catkin path".
TEST_F(RosExportDialogTest, okWaitsForAWorkspaceAndSaysWhatIsMissing)
{
    const urdf::Project project("Cell");
    const QString good = workspace(QStringLiteral("good"));
    const QString bare = workspace(QStringLiteral("bare"), false);
    // An empty "says" means the export is possible: OK enabled and the hint hidden. Otherwise it
    // holds a part of the expected hint.
    const struct
    {
        const char* name;
        QStringList catkinPaths;
        QString packageName;
        QString says;
    } cases[] = {
        {"no workspace", {}, "cell", "No catkin workspace to make the package in"},
        {"only empty entries", {QString(), QString()}, "cell", "No catkin workspace to make the package in"},
        {"a folder without src", {bare}, "cell", "has no \"src\" folder"},
        {"a missing folder", {ros.root() + QStringLiteral("/gone")}, "cell", "has no \"src\" folder"},
        {"a name ROS would not take", {good}, "", "A package name starts with a lower-case letter"},
        {"a workspace and a name", {good}, "cell", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RosExportDialog dialog(project, environment(test.catkinPaths));
        // isVisible() is false for every child of a window that is not shown, so without this the
        // hint could never count as visible.
        dialog.show();
        waitForListing(dialog);
        dialog.findChild<QLineEdit*>(QStringLiteral("name"))->setText(test.packageName);
        EXPECT_EQ(okButton(dialog)->isEnabled(), test.says.isEmpty());
        EXPECT_EQ(hint(dialog)->isVisible(), !test.says.isEmpty());
        // For the valid case this holds for whatever text there is, since every string contains
        // the empty one; the hidden hint is the real check there.
        EXPECT_TRUE(hint(dialog)->text().contains(test.says)) << hint(dialog)->text().toStdString();
    }

    // While ROS is still listing its packages, the line says so.
    ros.setFlag("slow", true);
    RosExportDialog listing(project, environment({}));
    EXPECT_TRUE(listing.isListing());
    EXPECT_FALSE(okButton(listing)->isEnabled());
    EXPECT_EQ(hint(listing)->text(), QStringLiteral("Looking for catkin workspaces..."));
    listing.reject();
    // Checked without processing events, so reject() must end the listing before it returns.
    EXPECT_FALSE(listing.isListing());
    ros.setFlag("slow", false);
}

// An export under the name of an installed package writes into it: a cell imported from a
// user's package (and so named after it) is not proposed that name, and a name typed so is told.
// A package the export made before keeps its name, to be written again.
TEST_F(RosExportDialogTest, theProposedNameIsNoInstalledPackageOfAnyoneElse)
{
    const QString src = ros.workspace() + QStringLiteral("/src/");
    // Writes a package.xml with the given description and then registers the package. The
    // description is what sets a user's package apart from one exported earlier.
    const auto add = [&](const QString& name, const QByteArray& description) {
        testing::FakeRosInstallation::writeFile(src + name + QStringLiteral("/package.xml"),
                                                "<package><name>" + name.toUtf8() + "</name><description>" + description
                                                    + "</description></package>\n");
        ros.addPackage(name, src + name);
    };
    add(QStringLiteral("xacro_robots"), "Robots of a user's own");
    add(QStringLiteral("xacro_robots_cell"), "Robots of a user's own");
    add(QStringLiteral("panda_cell"), "Exported from Kestrune Rigwright");
    struct Row
    {
        const char* project;
        QString proposed;
        QString says;
    };
    // "xacro_robots" is taken, "xacro_robots_cell" is taken too, so the proposal moves on to
    // "xacro_robots_cell_2". "panda_cell" is installed as well, but its description marks it as an
    // export, so the name stays and the hint says so. "Fresh" meets no package and is only put in
    // lower case.
    for (const Row& row : {Row{"xacro_robots", QStringLiteral("xacro_robots_cell_2"), QString()},
                           Row{"panda_cell", QStringLiteral("panda_cell"), QStringLiteral("exported before")},
                           Row{"Fresh", QStringLiteral("fresh"), QString()}}) {
        SCOPED_TRACE(row.project);
        const urdf::Project project(row.project);
        RosExportDialog dialog(project, environment({ros.workspace()}));
        dialog.show();
        waitForListing(dialog);
        QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
        EXPECT_EQ(name->text(), row.proposed);
        EXPECT_TRUE(okButton(dialog)->isEnabled());
        EXPECT_EQ(hint(dialog)->isVisible(), !row.says.isEmpty());
        EXPECT_TRUE(hint(dialog)->text().contains(row.says)) << hint(dialog)->text().toStdString();

        name->setText(QStringLiteral("xacro_robots"));
        // This hint warns and does not block: unlike the hints about a missing workspace, it
        // leaves OK enabled.
        EXPECT_TRUE(okButton(dialog)->isEnabled());
        EXPECT_EQ(hint(dialog)->text(), QStringLiteral("A ROS package of this name is installed in ") + src
                                            + QStringLiteral("xacro_robots: the export writes urdf/model.urdf and "
                                                             "srdf/model.srdf into it, replacing files of those "
                                                             "names."));
    }
}

// The workspaces of the packages ROS knows (what the import dialog lists) are offered after the
// configured ones, each once; packages outside any workspace offer none. Before, only the
// configured catkin paths were offered.
TEST_F(RosExportDialogTest, offersTheWorkspacesOfThePackagesRosLists)
{
    const urdf::Project project("Cell");
    const QString other = workspace(QStringLiteral("other ws"));
    // Two levels below src, so the workspace has to be found from the "/src/" in the path and not
    // by going up a fixed number of folders.
    const QString nested = other + QStringLiteral("/src/arms/robot_b");
    QDir().mkpath(nested);
    ros.addPackage(QStringLiteral("robot_a"), ros.workspace() + QStringLiteral("/src/robot_a"));
    ros.addPackage(QStringLiteral("robot_b"), nested);
    // Shares its workspace with robot_a, so the two together must give one entry. The catkin
    // package below has no src in its path and gives none.
    ros.addPackage(QStringLiteral("robot_c"), ros.workspace() + QStringLiteral("/src/robot_c"));
    ros.addPackage(QStringLiteral("catkin"), ros.root() + QStringLiteral("/usr/share/catkin"));

    // Both rounds expect the same two entries: configuring the first workspace must not list it a
    // second time.
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "its workspace configured" : "nothing configured");
        RosExportDialog dialog(project, environment(configured ? QStringList{ros.workspace()} : QStringList{}));
        waitForListing(dialog);
        EXPECT_EQ(locations(dialog),
                  (QStringList{ros.workspace() + QStringLiteral("/src/"), other + QStringLiteral("/src/")}));
        EXPECT_TRUE(okButton(dialog)->isEnabled());
        // Nothing has been selected yet, so the first entry is the default.
        EXPECT_EQ(dialog.options().workspace, ros.workspace().toStdString());
        dialog.findChild<QComboBox*>(QStringLiteral("location"))->setCurrentIndex(1);
        EXPECT_EQ(dialog.options().workspace, other.toStdString());
    }
    // The workspace is the part before "/src/"; a path without that folder gives an empty string.
    EXPECT_EQ(RosExportDialog::workspaceOfPackage(QStringLiteral("/home/u/ws/src/group/pkg")),
              QStringLiteral("/home/u/ws"));
    EXPECT_EQ(RosExportDialog::workspaceOfPackage(QStringLiteral("/opt/ros/noetic/share/catkin")), QString());
}

} // namespace
} // namespace editor

namespace editor {
namespace {

TEST_F(RosPackageDialogTest, exportEntryGivesASerialiserAndTheRVizWishAndRVizStartsInHome)
{
    const urdf::Project project("Cell");
    // Queued beforehand because askRosExport blocks until its dialog closes; the timer fires
    // inside the dialog's own event loop, when it is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<RosExportDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QCheckBox*>(QStringLiteral("rviz"))->setChecked(true);
        // Accepts the dialog directly and not through the OK button, so whether OK is enabled
        // plays no part here.
        dialog->accept();
    });
    const std::optional<RosExportRequest> request = askRosExport(project, ros.environment(), nullptr);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->openInRViz);
    EXPECT_EQ(request->serialiser->options().packageName, "cell");
    EXPECT_EQ(request->serialiser->options().workspace, ros.workspace().toStdString());

    // Closing the dialog counts as cancelling, and the import call must then return an empty
    // result.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(askRosImport(ros.environment(), nullptr));

    // The dialogs above may have recorded calls of their own; clearing them leaves only what
    // startRViz runs.
    ros.clearCalls();
    startRViz(ros.environment(), "cell");
    ASSERT_TRUE(rw::test::waitUntil([&] { return !ros.calls().empty(); }, 10000));
    EXPECT_EQ(ros.calls(), (std::vector<std::vector<std::string>>{{"roslaunch", "cell", "rviz.launch"}}));
    // The folder is recorded in a file apart from the call list, so seeing the call does not mean
    // the file is there yet.
    ASSERT_TRUE(
        rw::test::waitUntil([&] { return QFile::exists(ros.root() + QStringLiteral("/roslaunch.pwd")); }, 10000));
    QFile pwd(ros.root() + QStringLiteral("/roslaunch.pwd"));
    ASSERT_TRUE(pwd.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(pwd.readAll()).trimmed(), QDir::homePath());
}

} // namespace
} // namespace editor
