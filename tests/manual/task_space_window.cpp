// Three task-space pose widgets for checks by hand under X (not a test): a weld
// on the welding cell's turntable, the same weld at an unreachable stick-out,
// and a weld far along a track after "Find Solution". Under each, the
// turntable angle, the track position and the TCP as the simulation holds them.

#include "support/qt_application.h"
#include "tamsor/simulation/simulation_test_support.h"

#include "icons/icons.h"
#include "taskspace/task_space_widget.h"
#include "welding/weld.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Builds three independent welding cells and shows each through its own pose widget with a label
// of the resulting simulation state. A cell owns its job, weld and simulation; column() connects a
// widget to it, applies a pose and, for the track cell, waits for a search to finish. The widgets
// and label callbacks keep pointers or references into the cells, so the cells must outlive the
// window, which main ensures by declaring them first.
struct ManualCell
{
    // The callback alters the cell model as part of building the job: it hangs the station on the
    // link moved by the turntable's first joint, so the station turns with it, and adds the track
    // on request.
    ManualCell(tamsor::ModelProperties record, bool track, double x, double y)
        : job(std::move(record), [track](tamsor::test::WeldingCellModel& model) {
              model.world->jointByName("station_mount")->setParentLink(model.positioner->activeJoints[0]->childLink);
              if (track)
                  tamsor::test::addTrackUnderArm(model);
          })
    {
        tamsor::WeldTargets targets;
        // Nine targets 40 apart in x along a gentle sine in y. Starting from x = -400 they end at
        // -80, and the offset in y stays within 20 either way.
        for (int i = 0; i <= 8; ++i)
            targets.push_back(tamsor::test::target(x + 40.0 * i, y + 20.0 * std::sin(i * 0.5), 0));
        weld = tamsor::test::addRobotWeld(job, std::move(targets));
        simulation = std::make_unique<tamsor::Simulation>(&job.project);
    }

    tamsor::test::SimulationJob job;
    tamsor::Weld* weld = nullptr;
    // Declared after the job because it points at the job's project; members are destroyed in
    // reverse order, so the simulation goes first.
    std::unique_ptr<tamsor::Simulation> simulation;
};

// The label is written only when the widget reports a change, and it reads the simulation rather
// than the widget, so it shows what was really applied.
QWidget* column(ManualCell& cell, double stickOut, bool search, double along, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    auto* widget = new tamsor::TaskSpaceWidget(box);
    auto* info = new QLabel(box);
    layout->addWidget(widget);
    layout->addWidget(info);
    const auto show = [&cell, info] {
        const rm::State& state = cell.simulation->state();
        const rm::Joint* turn = cell.job.positioner->activeJoints[0];
        // A null result is allowed for: the label then leaves out the track part.
        const rm::Joint* track = cell.job.world().jointByName("track_joint");
        const Eigen::Vector3d tcp = state.linkTransform(cell.weld->tool()->tcp).translation();
        info->setText(
            QStringLiteral("turntable %1 rad%2\nTCP (%3, %4, %5)")
                .arg(state.jointPosition(turn, 0), 0, 'f', 3)
                .arg(track ? QStringLiteral(", track %1 mm").arg(state.jointPosition(track, 0), 0, 'f', 1) : QString())
                .arg(tcp.x(), 0, 'f', 1)
                .arg(tcp.y(), 0, 'f', 1)
                .arg(tcp.z(), 0, 'f', 1));
    };
    // Connected before the simulation, weld and configuration are set, so that changes reported
    // during those calls reach the label.
    QObject::connect(widget, &tamsor::TaskSpaceWidget::changed, info, show);
    widget->setSimulation(cell.simulation.get());
    widget->setWeld(cell.weld);
    // Starts from the widget's own configuration so that fields not named here keep their values.
    tamsor::TaskSpaceConfig config = widget->config();
    config.alongPath = along;
    config.stickOut = stickOut;
    config.configuration = -1;
    if (search)
        config.manipulatorPositionerValues = Eigen::VectorXd::Constant(1, 1500.0);
    widget->setFromConfig(config);
    if (search) {
        widget->findSolution();
        QElapsedTimer timer;
        timer.start();
        // Events are processed in slices of up to 20 ms so the search can report back while this
        // function waits. After 60 seconds the wait is given up and the column is returned as it
        // stands. The window is not shown until this is over.
        while (widget->isSearching() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return box;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication& app = rw::test::qtApplication();
    tamsor::ModelProperties trackRecord = tamsor::test::WeldingJobCell::record();
    // Changes a copy of the record, so the first two cells keep the usual positioner group.
    trackRecord.robots[0].positionerGroup = "track";
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    // The along-path fraction of the first two columns, 0.3 unless given.
    const double along = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 0.3;
    ManualCell turntable(tamsor::test::WeldingJobCell::record(), false, -400.0, -50.0);
    ManualCell unreachable(tamsor::test::WeldingJobCell::record(), false, -400.0, -50.0);
    ManualCell track(trackRecord, true, -400.0, 1800.0);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Task-space pose widget"));
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(column(turntable, 15.0, false, along, &window));
    layout->addWidget(column(unreachable, 5000.0, false, along, &window));
    // The fraction is fixed at 0.3 here whatever the command line says. It is the second argument,
    // so choosing it for the other columns also means naming a picture file.
    layout->addWidget(column(track, 15.0, true, 0.3, &window));
    window.resize(1100, 760);
    window.show();
    // With a file name: the screen goes into that picture, then the program ends.
    if (argc > 1) {
        const QString file = QString::fromLocal8Bit(argv[1]);
        // Window id 0 grabs the whole screen, including anything else on it. The delay gives the
        // window time to be painted.
        QTimer::singleShot(1500, &window, [&window, file] {
            window.screen()->grabWindow(0).save(file);
            QApplication::quit();
        });
    }
    return app.exec();
}
