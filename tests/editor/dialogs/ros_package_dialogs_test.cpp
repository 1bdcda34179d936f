#include "dialogs/ros_package_dialogs.h"

#include "editor/ros/fake_ros_installation.h"
#include "support/qt_application.h"

#include "ros/ros_process.h"

#include "cell/project.h"
#include "support/wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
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
        rw::test::qtApplication();
        const QString src = ros.workspace() + QStringLiteral("/src/");
        add(QStringLiteral("with_urdf"), src + QStringLiteral("my  ws/with urdf"), {"robots/a.urdf", "srdf/a.srdf"});
        add(QStringLiteral("with_xacro"), src + QStringLiteral("xacro"), {"urdf/b.urdf.xacro", "c.srdf.xacro"});
        add(QStringLiteral("plain"), src + QStringLiteral("plain"), {"package.xml"});
        add(QStringLiteral("dotted"), src + QStringLiteral("dotted"), {"a.b.urdf"});
    }

    void add(const QString& name, const QString& folder, const std::vector<const char*>& files)
    {
        for (const char* file : files)
            testing::FakeRosInstallation::writeFile(folder + QLatin1Char('/') + QLatin1String(file), "<robot/>");
        ros.addPackage(name, folder);
    }

    static void waitForListing(RosPackageDialog& dialog)
    {
        QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("packages"));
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
    EXPECT_EQ(rosDialogRows(list), QStringList{QStringLiteral("Loading ROS packages...")});
    EXPECT_FALSE(list->isEnabled());
    waitForListing(dialog);
    EXPECT_EQ(rosDialogRows(list), (QStringList{QStringLiteral("with_urdf"), QStringLiteral("with_xacro")}));
    // Blanks inside the folder, a run of them too, stay as they are.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), ros.workspace() + QStringLiteral("/src/my  ws/with urdf"));
    QTest::qWait(200);
    EXPECT_EQ(ros.calls(), (std::vector<std::vector<std::string>>{{"rospack", "list"}}));

    child<QCheckBox>(dialog, "urdfOnly")->setChecked(false);
    waitForListing(dialog);
    EXPECT_EQ(rosDialogRows(list).size(), 4);
}

TEST_F(RosPackageDialogTest, choosingAPackageFillsTheFileBoxesAndTheOptions)
{
    RosPackageDialog dialog(ros.environment());
    waitForListing(dialog);
    QPushButton* ok = child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    child<QListWidget>(dialog, "packages")->setCurrentRow(1);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(child<QComboBox>(dialog, "urdf")->currentText(), QStringLiteral("urdf/b.urdf.xacro"));
    // No SRDF is named like the URDF: none is chosen until the user picks one.
    QComboBox* srdf = child<QComboBox>(dialog, "srdf");
    EXPECT_EQ(srdf->currentText(), QStringLiteral("(none)"));
    EXPECT_EQ(dialog.options().srdfFile, std::nullopt);
    srdf->setCurrentIndex(srdf->findText(QStringLiteral("c.srdf.xacro")));
    child<QComboBox>(dialog, "distanceUnit")->setCurrentIndex(2);
    child<QComboBox>(dialog, "angleUnit")->setCurrentIndex(1);
    child<QCheckBox>(dialog, "scaleMeshes")->setChecked(false);

    const RosPackageOptions options = dialog.options();
    EXPECT_EQ(options.packageName, "with_xacro");
    EXPECT_EQ(options.urdfFile, (ros.workspace() + QStringLiteral("/src/xacro/urdf/b.urdf.xacro")).toStdString());
    EXPECT_EQ(options.srdfFile, (ros.workspace() + QStringLiteral("/src/xacro/c.srdf.xacro")).toStdString());
    EXPECT_EQ(options.distanceUnit, 2);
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
        EXPECT_EQ(rows.value(0), QStringLiteral("Failed to run rospack."));
        EXPECT_FALSE(child<QListWidget>(failed, "packages")->isEnabled());
        // The row after the two lines says how the tool ended, with what it printed.
        QCoreApplication::processEvents();
        const QStringList settled = rosDialogRows(child<QListWidget>(failed, "packages"));
        ASSERT_EQ(settled.size(), 3) << settled.join('\n').toStdString();
        EXPECT_TRUE(settled.value(2).contains(QStringLiteral("\"rospack list\" crashed: ")))
            << settled.value(2).toStdString();
        EXPECT_TRUE(settled.value(2).endsWith(QStringLiteral(": rospack: killed"))) << settled.value(2).toStdString();
    }
    ros.setFlag("dies", false);

    ros.setFlag("slow", true);
    auto dialog = std::make_unique<RosPackageDialog>(ros.environment());
    const QString pidPath = ros.root() + QStringLiteral("/slow.pid");
    ASSERT_TRUE(rw::test::waitUntil([&] { return QFile::exists(pidPath) && QFile(pidPath).size() > 0; }, 10000));
    QFile pidFile(pidPath);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    dialog->reject();
    EXPECT_TRUE(testing::processEnds(pid));
}

// A listing that finds nothing says where packages are taken from; one whose
// packages hold no description says how to see them.
TEST(RosPackageDialogHintTest, anEmptyListSaysWhatToSetAndWhere)
{
    rw::test::qtApplication();
    testing::FakeRosInstallation ros;
    const auto rows = [&] {
        RosPackageDialog dialog(ros.environment());
        QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("packages"));
        EXPECT_TRUE(rw::test::waitUntil([&] { return list->isEnabled(); }, 10000));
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
    ros.addPackage(QStringLiteral("other"), ros.workspace() + QStringLiteral("/src/other"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("None of the 2 ROS packages found holds a URDF or xacro file."),
                                   where, QStringLiteral("Uncheck \"only show URDF packages\" to list them all.")}));
}

TEST(RosExportDialogTest, proposesAPackageNameAndListsTheWorkspaces)
{
    rw::test::qtApplication();
    const urdf::Project project("My Cell #2");
    RosExportDialog dialog(project, {QStringLiteral("/ws1"), QString(), QStringLiteral("/ws 2")});
    QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
    EXPECT_EQ(name->text(), QStringLiteral("my_cell_2"));
    QComboBox* location = dialog.findChild<QComboBox*>(QStringLiteral("location"));
    ASSERT_EQ(location->count(), 2);
    EXPECT_EQ(location->itemText(0), QStringLiteral("/ws1/src/"));
    location->setCurrentIndex(1);

    QPushButton* ok = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    name->clear();
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(name, QStringLiteral("My Cell"));
    EXPECT_EQ(name->text(), QStringLiteral("yell")); // only what a package name may hold gets in
    name->setText(QStringLiteral("cell_1"));
    EXPECT_TRUE(ok->isEnabled());

    const RosPackageOptions options = dialog.options();
    EXPECT_EQ(options.packageName, "cell_1");
    EXPECT_EQ(options.urdfFile, "urdf/model.urdf");
    EXPECT_EQ(options.srdfFile, "srdf/model.srdf");
    EXPECT_EQ(options.workspace, "/ws 2");
    EXPECT_FALSE(dialog.openInRViz());
    EXPECT_EQ(RosExportDialog::proposedName(QStringLiteral("  Ärm\tbot-3 ")), QStringLiteral("__rm_bot3_"));
}

} // namespace
} // namespace editor

namespace editor {
namespace {

TEST_F(RosPackageDialogTest, exportEntryGivesASerialiserAndTheRVizWishAndRVizStartsInHome)
{
    const urdf::Project project("Cell");
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<RosExportDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QCheckBox*>(QStringLiteral("rviz"))->setChecked(true);
        dialog->accept();
    });
    const std::optional<RosExportRequest> request = askRosExport(project, ros.environment(), nullptr);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->openInRViz);
    EXPECT_EQ(request->serialiser->options().packageName, "cell");
    EXPECT_EQ(request->serialiser->options().workspace, ros.workspace().toStdString());

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(askRosImport(ros.environment(), nullptr));

    ros.clearCalls();
    startRViz(ros.environment(), "cell");
    ASSERT_TRUE(rw::test::waitUntil([&] { return !ros.calls().empty(); }, 10000));
    EXPECT_EQ(ros.calls(), (std::vector<std::vector<std::string>>{{"roslaunch", "cell", "rviz.launch"}}));
    ASSERT_TRUE(
        rw::test::waitUntil([&] { return QFile::exists(ros.root() + QStringLiteral("/roslaunch.pwd")); }, 10000));
    QFile pwd(ros.root() + QStringLiteral("/roslaunch.pwd"));
    ASSERT_TRUE(pwd.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(pwd.readAll()).trimmed(), QDir::homePath());
}

} // namespace
} // namespace editor
