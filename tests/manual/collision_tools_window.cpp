// The collision analysis dialog and the collision panel on the Panda cell, for looking at them by
// hand under X (not a test). The dialog starts a run of 10,000 samples from scratch at once; the
// panel is ticked and the arm is moved into a sampled pose in which two links of a still enabled
// pair touch, with the colliding pairs listed.
#include "editor/cell/description_worlds.h"

#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "panels/collision_analysis_dialog.h"
#include "panels/collision_widget.h"

#include "icons/icons.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_checker.h"
#include "rm/model/joint.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <random>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RigwrightManual"));
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);

    editor::Document document(editor::urdf::testing::pandaCell());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Collision tools"));
    auto* dock = new QDockWidget(QStringLiteral("Collision Checker"), &window);
    dock->setObjectName(QStringLiteral("CollisionDock"));
    auto* panel = new editor::CollisionWidget(dock);
    dock->setWidget(panel);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.setCentralWidget(new QLabel(QStringLiteral("Panda cell"), &window));
    window.resize(500, 200);
    window.move(0, 0);
    panel->setDocument(&document);
    window.show();

    // A pose in which an enabled pair collides.
    const editor::urdf::World& world = *document.project()->world();
    const rm::World& robot = world.robot();
    rm::CollisionChecker checker(robot);
    std::mt19937 engine(7);
    rm::State state(&robot);
    for (int attempt = 0; attempt < 200000; ++attempt) {
        for (const auto& joint : robot.joints) {
            if (!joint->isActive())
                continue;
            Eigen::VectorXd values(static_cast<Eigen::Index>(joint->variableCount()));
            joint->sampleUniform(engine, values);
            state.setJointPositions(joint.get(), values);
        }
        if (checker.collide(state, world.collisionMatrix()))
            break;
    }
    panel->enabledBox()->setChecked(true);
    document.setState(state);
    QTimer::singleShot(300, panel, [panel] {
        panel->collidingDialog()->move(0, 260);
        panel->collidingDialog()->resize(400, 200);
        panel->collidingDialog()->show();
    });

    auto* dialog = new editor::AnalyseCollisionDialog(&document, &window);
    dialog->move(420, 0);
    dialog->resize(1000, 600);
    dialog->findChild<QSpinBox*>(QStringLiteral("samples"))->setValue(10000);
    dialog->findChild<QCheckBox*>(QStringLiteral("startFromScratch"))->setChecked(true);
    dialog->show();
    QTimer::singleShot(500, dialog, [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("goBtn"))->click(); });
    return QApplication::exec();
}
