// The problems toolbar on the UR5 cell with a model record whose home state is missing, and its
// Cell Problems dialog, for looking at them by hand under X.
#include "editor/cell/description_worlds.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "panels/problem_toolbar.h"
#include "panels/problems_dialog.h"

#include "icons/icons.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>

// Assembles a project in memory, wraps it in a document and hands that to the problem toolbar,
// whose dialog then opens through the toolbar's own action. The world is loaded first, because the
// group is filled with the world's movable joints and the model record refers to that group by
// name.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);

    namespace td = editor::urdf::testing;
    auto project = std::make_unique<editor::urdf::Project>("cell");
    project->setWorld(td::loadWorld(td::ur5Urdf, td::ur5Srdf, td::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
    editor::urdf::World* world = project->world();
    auto* arm = world->addChild(std::make_unique<editor::urdf::Group>("manipulator"));
    std::vector<editor::urdf::Element*> joints;
    // Fixed joints are left out, so the group holds just the joints that can move.
    for (editor::urdf::Joint* joint : editor::urdf::descendantsOfType<editor::urdf::Joint>(world)) {
        if (joint->jointType() != editor::urdf::JointType::Fixed)
            joints.push_back(joint);
    }
    arm->setElements(joints);
    tamsor::ModelProperties properties;
    tamsor::RobotProps robot;
    robot.name = "UR5";
    robot.make = tamsor::RobotMake::UniversalRobot;
    // This and homeGroup refer to the group by its name, so both strings must match the one given
    // to the Group above.
    robot.manipulatorGroup = "manipulator";
    robot.kinematics.type = tamsor::KinematicsType::UniversalRobot;
    robot.homeGroup = "manipulator";
    robot.homeGroupState = "home";
    tamsor::ToolProps tool;
    tool.name = "Gripper";
    tool.tcpLink = "tool0";
    robot.tools.push_back(tool);
    properties.robots.push_back(robot);
    tamsor::WorkStationProps station;
    station.name = "Station";
    properties.stations.push_back(station);
    project->setModel(std::make_unique<editor::urdf::Model>(properties));
    // The document takes over the project, and the local pointer is null from here on.
    editor::Document document(std::move(project));

    QMainWindow window;
    auto* toolbar = new editor::ProblemToolbar(&window);
    window.addToolBar(Qt::BottomToolBarArea, toolbar);
    window.resize(700, 200);
    toolbar->setDocument(&document);
    window.show();
    // The signal fires on a change to any property of the action, hence the test of its text and
    // of the dialog before triggering. It is connected after setDocument, so a change made during
    // that call does not open the dialog.
    QObject::connect(toolbar->action(), &QAction::changed, toolbar, [toolbar] {
        if (toolbar->action()->text().contains(QStringLiteral("Problem")) && toolbar->dialog())
            toolbar->action()->trigger();
    });
    return QApplication::exec();
}
