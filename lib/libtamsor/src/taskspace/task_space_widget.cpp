/*
 * Qt panel that edits one task-space pose on a weld operation, solves it for the eight robot
 * configurations and shows the chosen one in the simulation with its status. Row changes reach
 * updateKinematics, which reads the rows through config(), solves, fills the status list and emits
 * changed. setSimulation comes first, then setWeld, which builds the rows for the robot and
 * station and sets their ranges. The rows show display units while the records hold internal ones.
 * The updating_ flag holds back solving during bulk changes, and findSolution runs a random search
 * on a worker thread that reports back by queued calls.
 */
#include "taskspace/task_space_widget.h"

#include "icons/icons.h"
#include "simulation/positioner_ik.h"
#include "simulation/simulation.h"
#include "units/units.h"
#include "welding/padding_maps.h"
#include "welding/settings_items.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"
#include "widgets/slider_spin_sync.h"
#include "workcell/workcell.h"

#include "rm/collision/collision_request.h"
#include "rm/kinematics/inverse_kinematics.h"
#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/planning/planning_context.h"
#include "rm/util/angles.h"
#include "rm/util/random.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace tamsor {
namespace {

constexpr double widgetPi = std::numbers::pi;
constexpr double widgetDegree = widgetPi / 180.0;
// Stands for "no limit" on boxes whose real range is set later or not at all.
constexpr double widgetLargest = std::numeric_limits<double>::max();
constexpr int widgetSearchAttempts = 200;

QSlider* widgetSlider(QWidget* parent, const char* name)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    return slider;
}

QDoubleSpinBox* widgetSpin(QWidget* parent, const char* name)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Typing then reports a value when editing ends, not per keystroke; one report costs eight
    // solves.
    box->setKeyboardTracking(false);
    return box;
}

// Theme icons resolve against the current theme when drawn, so one of each
// serves every refresh.
const QIcon& widgetIcon(const char* name)
{
    static const QIcon tick = icon(Icon::Tick);
    static const QIcon cross = icon(Icon::Cross);
    static const QIcon warning = icon(Icon::Warning);
    static const QIcon clock = icon(Icon::Clock);
    const std::string text(name);
    if (text == "tick")
        return tick;
    if (text == "cross")
        return cross;
    if (text == "warning")
        return warning;
    return clock;
}

void widgetSetRange(QDoubleSpinBox* box, Quantity quantity, double minimum, double maximum)
{
    // A narrower range clamps the value at once. With signals blocked this starts no solve, but it
    // also reaches no listener, so a value kept beside the box or shown by a slider has to be
    // brought in line by the caller.
    const bool blocked = box->blockSignals(true);
    box->setRange(toDisplay(quantity, minimum), toDisplay(quantity, maximum));
    box->blockSignals(blocked);
}

// Whether any of the eight branches reaches the pose (ignoring collisions),
// in a state prepared beforehand; used by the background search.
bool widgetAnyBranch(TaskSpaceKinematics& kinematics, const rm::State& base, TaskSpaceConfig config,
                     const std::vector<int>& forbidden)
{
    for (int i = 0; i < 8; ++i) {
        if (std::find(forbidden.begin(), forbidden.end(), i) != forbidden.end())
            continue;
        // A fresh copy per branch, because solve writes joints even when it fails and would
        // otherwise pass them on to the next branch.
        rm::State state = base;
        config.configuration = i;
        if (kinematics.solve(state, config).valid)
            return true;
    }
    return false;
}

} // namespace

TaskSpaceWidget::TaskSpaceWidget(QWidget* parent) : QWidget(parent)
{
    // Lets the record travel by value through queued signals.
    qRegisterMetaType<TaskSpaceConfig>("TaskSpaceConfig");
    buildForm();
    // These four are kept as members because updateProcessSettings sets their ranges; they must
    // exist before updateUnits, which calls it.
    workAngleSync_ = new SliderSpinSync(rxSlider, rx, this);
    travelAngleSync_ = new SliderSpinSync(rySlider, ry, this);
    torchRotationSync_ = new SliderSpinSync(rzSlider, rz, this);
    stickOutSync_ = new SliderSpinSync(ctwdSlider, ctwd, this);
    updateUnits();
    for (auto [slider, box] : {std::pair<QSlider*, QDoubleSpinBox*>{mmSlider, mm},
                               {contactAngleSlider, contactAngle},
                               {freeSlider, freeSpin},
                               {pxSlider, px},
                               {pzSlider, pz}})
        (new SliderSpinSync(slider, box, this))->sync();
    setEnabled(false);
    setupRobot();

    // Qt calls slots in the order of connection, so the ranges for the new path point are in place
    // before the lambda below solves.
    connect(mm, &QDoubleSpinBox::valueChanged, this, &TaskSpaceWidget::on_mm_valueChanged);
    for (QDoubleSpinBox* box : {mm, ry, rx, contactAngle, rz, ctwd, freeSpin, px, pz})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { updateKinematics(); });
    // activated fires for a user's choice alone; code that sets the index has to call
    // updateKinematics itself.
    connect(cfg, &QComboBox::activated, this, [this] { updateKinematics(); });
    // The checkbox changes which joints have rows, so the rows are rebuilt before they are read.
    connect(pExplicit, &QCheckBox::toggled, this, [this] {
        updateFreeJoints();
        updateKinematics();
    });
    connect(findSolutionButton, &QPushButton::clicked, this, &TaskSpaceWidget::findSolution);
    connect(cancelButton, &QPushButton::clicked, this, &TaskSpaceWidget::cancelSearch);
}

TaskSpaceWidget::~TaskSpaceWidget()
{
    // The worker uses the simulation and the operation, so it must have ended before the widget
    // goes. It sees the flag between two attempts, so the wait lasts one attempt at most. Queued
    // calls still pending for this object are dropped by Qt.
    if (searchThread_) {
        searchCancel_->store(true);
        searchThread_->wait();
    }
}

void TaskSpaceWidget::buildForm()
{
    setObjectName(QStringLiteral("tamsor__TaskSpaceWidget"));
    resize(337, 675);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    groupBox = new QGroupBox(tr("Process"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    gridLayout_4 = new QGridLayout(groupBox);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    // Builds one label, box and slider row of the grid, storing the box and slider in the members
    // passed by reference and returning the label for rows that are renamed or hidden later.
    const auto row = [&](int at, const char* labelName, const QString& text, QDoubleSpinBox*& box, const char* boxName,
                         QSlider*& slider, const char* sliderName) {
        auto* label = new QLabel(text, groupBox);
        label->setObjectName(QString::fromLatin1(labelName));
        box = widgetSpin(groupBox, boxName);
        slider = widgetSlider(groupBox, sliderName);
        gridLayout_4->addWidget(label, at, 0);
        gridLayout_4->addWidget(box, at, 1);
        gridLayout_4->addWidget(slider, at, 2);
        return label;
    };
    row(0, "label_11", tr("Along path"), mm, "mm", mmSlider, "mmSlider");
    row(1, "label_10", tr("Travel angle"), ry, "ry", rySlider, "rySlider");
    row(2, "label_9", tr("Work angle"), rx, "rx", rxSlider, "rxSlider");
    contactAngleLabel = row(3, "contactAngleLabel", tr("Contact angle"), contactAngle, "contactAngle",
                            contactAngleSlider, "contactAngleSlider");
    rzLabel = row(4, "rzLabel", tr("Torch rotation"), rz, "rz", rzSlider, "rzSlider");
    ctwdLabel = row(6, "ctwdLabel", tr("Stick-out"), ctwd, "ctwd", ctwdSlider, "ctwdSlider");
    verticalLayout->addWidget(groupBox);

    robotGroup = new QGroupBox(tr("Robot"), this);
    robotGroup->setObjectName(QStringLiteral("robotGroup"));
    formLayout = new QFormLayout(robotGroup);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    auto* configurationLabel = new QLabel(tr("Configuration"), robotGroup);
    configurationLabel->setObjectName(QStringLiteral("label_17"));
    cfg = new QComboBox(robotGroup);
    cfg->setObjectName(QStringLiteral("cfg"));
    // The order matters: item 0 leaves the choice to updateKinematics and item k stands for
    // configuration k - 1, so the fourth numbered item is configuration 3. config(), setFromConfig
    // and setBranchIcon all count on this shift.
    cfg->addItems({tr("First available"), tr("1 - forward up left"), tr("2 - forward up right"),
                   tr("3 - forward down left"), tr("4 - forward down right"), tr("5 - backward up left"),
                   tr("6 - backward up right"), tr("7 - backward down left"), tr("8 - backward down right")});
    formLayout->addRow(configurationLabel, cfg);
    freeLabel = new QLabel(tr("Free Joint"), robotGroup);
    freeLabel->setObjectName(QStringLiteral("freeLabel"));
    freeWidget = new QWidget(robotGroup);
    freeWidget->setObjectName(QStringLiteral("freeWidget"));
    auto* horizontalLayout = new QHBoxLayout(freeWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    freeSpin = widgetSpin(freeWidget, "free");
    freeSlider = widgetSlider(freeWidget, "freeSlider");
    horizontalLayout->addWidget(freeSpin);
    horizontalLayout->addWidget(freeSlider);
    extaxLabel = new QLabel(tr("Positioner"), robotGroup);
    extaxLabel->setObjectName(QStringLiteral("extaxLabel"));
    // An empty holder; setupRobot fills it with one row per manipulator-positioner joint.
    extax = new QWidget(robotGroup);
    extax->setObjectName(QStringLiteral("extax"));
    findSolutionButton = new QPushButton(tr("Find Solution"), robotGroup);
    findSolutionButton->setObjectName(QStringLiteral("findSolution"));
    cancelButton = new QPushButton(tr("Cancel"), robotGroup);
    cancelButton->setObjectName(QStringLiteral("cancelSearch"));
    cancelButton->hide();
    formLayout->addRow(freeLabel, freeWidget);
    formLayout->addRow(extaxLabel, extax);
    formLayout->addRow(nullptr, findSolutionButton);
    formLayout->addRow(nullptr, cancelButton);
    verticalLayout->addWidget(robotGroup);

    stationPositionerGroup = new QGroupBox(tr("Workpiece Positioner"), this);
    stationPositionerGroup->setObjectName(QStringLiteral("stationPositionerGroup"));
    auto* gridLayout_3 = new QGridLayout(stationPositionerGroup);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    pExplicit = new QCheckBox(tr("Set joint values explicitly"), stationPositionerGroup);
    pExplicit->setObjectName(QStringLiteral("pExplicit"));
    gridLayout_3->addWidget(pExplicit, 0, 0, 1, 3);
    stationPVals = new QWidget(stationPositionerGroup);
    stationPVals->setObjectName(QStringLiteral("stationPVals"));
    auto* gridLayout = new QGridLayout(stationPVals);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    auto* label3 = new QLabel(tr("Rotation 1"), stationPVals);
    label3->setObjectName(QStringLiteral("label3"));
    px = widgetSpin(stationPVals, "px");
    pxSlider = widgetSlider(stationPVals, "pxSlider");
    auto* label4 = new QLabel(tr("Rotation 2"), stationPVals);
    label4->setObjectName(QStringLiteral("label4"));
    pz = widgetSpin(stationPVals, "pz");
    pzSlider = widgetSlider(stationPVals, "pzSlider");
    gridLayout->addWidget(label3, 0, 0);
    gridLayout->addWidget(px, 0, 1);
    gridLayout->addWidget(pxSlider, 0, 2);
    gridLayout->addWidget(label4, 1, 0);
    gridLayout->addWidget(pz, 1, 1);
    gridLayout->addWidget(pzSlider, 1, 2);
    gridLayout_3->addWidget(stationPVals, 1, 0, 1, 3);
    auto* line = new QFrame(stationPositionerGroup);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    gridLayout_3->addWidget(line, 2, 0, 1, 3);
    // An empty holder as well, filled by updateFreeJoints.
    stationPFree = new QWidget(stationPositionerGroup);
    stationPFree->setObjectName(QStringLiteral("stationPFree"));
    stationPFree->setMinimumSize(0, 0);
    gridLayout_3->addWidget(stationPFree, 3, 0, 1, 3);
    verticalLayout->addWidget(stationPositionerGroup);

    auto* groupBox_3 = new QGroupBox(tr("Status"), this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto* verticalLayout_3 = new QVBoxLayout(groupBox_3);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    errors = new QListWidget(groupBox_3);
    errors->setObjectName(QStringLiteral("errors"));
    errors->setIconSize(QSize(16, 16));
    verticalLayout_3->addWidget(errors);
    verticalLayout->addWidget(groupBox_3);
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

    QWidget* order[] = {mm,        mmSlider, ry,       rySlider,   rx,       rxSlider, contactAngle, contactAngleSlider,
                        rz,        rzSlider, ctwd,     ctwdSlider, cfg,      freeSpin, freeSlider,   findSolutionButton,
                        pExplicit, px,       pxSlider, pz,         pzSlider, errors};
    // The pairs overlap, which links the whole array into one chain. Rows made later by setupRobot
    // and updateFreeJoints are not part of it.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

bool TaskSpaceWidget::bindable() const
{
    // updateKinematics follows the robot and tool pointers without further checks, so all of these
    // must be there before a solve.
    return simulation_ && operation_ && operation_->robot() && operation_->tool() && operation_->station();
}

double TaskSpaceWidget::operationLength() const
{
    // Can be 0, without an operation or for a path without length; callers test for that before
    // dividing by it.
    return operation_ ? operation_->pathLength() : 0.0;
}

void TaskSpaceWidget::addStatus(const char* iconName, const QString& text)
{
    // The list owns the item. updateKinematics also reads the row count as "something is wrong",
    // so a row added before its final check suppresses the "Valid" row.
    errors->addItem(new QListWidgetItem(widgetIcon(iconName), text));
}

// --- units and limits

void TaskSpaceWidget::updateUnits()
{
    // The earlier value is put back afterwards, so a call made during another bulk change does not
    // switch solving on too soon.
    const bool wasUpdating = updating_;
    updating_ = true;
    configureSpinBox(mm, Quantity::Length, 0.0, operationLength());
    for (QDoubleSpinBox* box : {rx, ry, contactAngle, pz})
        configureSpinBox(box, Quantity::Angle, -widgetPi, widgetPi);
    configureSpinBox(rz, Quantity::Angle, -2 * widgetPi, 2 * widgetPi);
    configureSpinBox(ctwd, Quantity::Length, -widgetLargest, widgetLargest);
    configureSpinBox(freeSpin, Quantity::Angle, -widgetLargest, widgetLargest);
    configureSpinBox(px, Quantity::Angle, -widgetPi / 2, widgetPi / 2);
    updating_ = wasUpdating;
    // The joint rows take their unit when they are built, so they are built anew. Their values
    // start again from zero.
    setupRobot();
    updateProcessSettings();
}

void TaskSpaceWidget::updateProcessSettings()
{
    resetPositionerCache();
    const ProcessSettings* settings = nullptr;
    if (operation_) {
        if (const auto* weld = dynamic_cast<const Weld*>(operation_)) {
            const double length = operationLength();
            // The box holds display units and is converted before dividing: 50 mm on a 200 mm path
            // gives 0.25. The clamp below catches a box value that rounding has pushed just past
            // the end.
            const double fraction = length > 0.0 ? fromDisplay(Quantity::Length, mm->value()) / length : 0.0;
            settings = weld->processSettingsAt(std::clamp(fraction, 0.0, 1.0));
        } else {
            // Operations other than a Weld have one set of settings for the whole path.
            settings = operation_->processSettings();
        }
    }
    const auto angles = [](double a, double b) {
        return std::pair{toDisplay(Quantity::Angle, a), toDisplay(Quantity::Angle, b)};
    };
    if (settings) {
        const ProcessValues& v = settings->values;
        auto [wa, wb] = angles(v.workAngleRange.minimum, v.workAngleRange.maximum);
        workAngleSync_->setRange(wa, wb);
        auto [ta, tb] = angles(v.travelAngleRange.minimum, v.travelAngleRange.maximum);
        travelAngleSync_->setRange(ta, tb);
        // Without a limit the torch may turn two whole turns either way.
        auto [ra, rb] = v.torchRotationLimited ? angles(v.torchRotationRange.minimum, v.torchRotationRange.maximum)
                                               : angles(-2 * widgetPi, 2 * widgetPi);
        torchRotationSync_->setRange(ra, rb);
        // The slider pair of this box is not kept as a member, so the range goes to the box
        // directly.
        widgetSetRange(contactAngle, Quantity::Angle, v.contactAngleRange.minimum, v.contactAngleRange.maximum);
        stickOutSync_->setRange(toDisplay(Quantity::Length, v.stickOutRange.minimum),
                                toDisplay(Quantity::Length, v.stickOutRange.maximum));
    } else {
        // Without settings the work angle gets 15 degrees either way, the travel angle 35, the
        // contact angle 180 and the stick-out 0 to 10 mm. The torch rotation keeps the range it
        // had, which after setWeld is 180 degrees either way.
        auto [wa, wb] = angles(-15 * widgetDegree, 15 * widgetDegree);
        workAngleSync_->setRange(wa, wb);
        auto [ta, tb] = angles(-35 * widgetDegree, 35 * widgetDegree);
        travelAngleSync_->setRange(ta, tb);
        widgetSetRange(contactAngle, Quantity::Angle, -180 * widgetDegree, 180 * widgetDegree);
        stickOutSync_->setRange(toDisplay(Quantity::Length, 0.0), toDisplay(Quantity::Length, 10.0));
    }
}

void TaskSpaceWidget::resetPositionerCache()
{
    // Both pointers may be null, and then there is nothing to reset.
    if (kinematics_ && kinematics_->positionerIK())
        kinematics_->positionerIK()->resetCache();
}

void TaskSpaceWidget::on_mm_valueChanged(double)
{
    if (!operation_)
        return;
    // Half of what the mean target angle leaves of 180 degrees: 120 degrees allow 30 either way.
    // From 180 degrees on the range closes to zero instead of turning negative.
    const double a = std::max(0.0, (widgetPi - operation_->meanTargetAngle()) / 2.0);
    widgetSetRange(px, Quantity::Angle, -a, a);
    updateProcessSettings();
}

// --- binding

void TaskSpaceWidget::setSimulation(Simulation* simulation)
{
    // Comes first because cancelling waits for a worker that uses the old simulation, and then
    // solves once more with it. The old simulation must still exist at this point.
    cancelSearch();
    simulation_ = simulation;
    std::unique_ptr<TaskSpaceKinematics> made =
        simulation ? std::make_unique<TaskSpaceKinematics>(simulation) : nullptr;
    kinematics_ = std::move(made);
    const bool grinding = simulation && simulation->workcell() && simulation->workcell()->isGrinding();
    rzLabel->setText(grinding ? tr("Tool rotation") : tr("Torch rotation"));
    ctwdLabel->setText(grinding ? tr("Tool engagement") : tr("Stick-out"));
    // The operation is unbound; the host binds it again on the new simulation.
    operation_ = nullptr;
    // With these cleared bindable() is false, so no solve starts until setWeld has run again.
    robot_ = nullptr;
    tool_ = nullptr;
    station_ = nullptr;
    unsupported_ = false;
    setEnabled(false);
}

void TaskSpaceWidget::setWeld(WeldOperation* weld)
{
    // Without a simulation there is no kinematics to bind. The same operation again is ignored,
    // but null always passes, since it is the way to unbind.
    if (!simulation_ || (weld == operation_ && weld))
        return;
    // Ends a search while robot_ and the rows still belong to the old operation, because the
    // cancelled search writes its saved values back into them.
    cancelSearch();
    operation_ = weld;
    // Kept beside the operation so that updateCurrentItem can tell when the operation has been
    // given another robot, tool or station.
    robot_ = weld ? weld->robot() : nullptr;
    tool_ = weld ? weld->tool() : nullptr;
    station_ = weld ? weld->station() : nullptr;
    // Must come before setupRobot, which reads the joint windows made here for the ranges of its
    // rows.
    kinematics_->setOperation(weld);
    unsupported_ = false;
    // An incomplete operation stays bound but disabled; updateCurrentItem binds it again once its
    // parts change.
    if (!bindable()) {
        setEnabled(false);
        return;
    }
    // Held until the values are in place; each assignment below would otherwise solve a
    // half-filled form.
    updating_ = true;
    setEnabled(true);
    setupRobot();
    const double length = operationLength();
    configureSpinBox(mm, Quantity::Length, 0.0, length);
    mm->setValue(0.0);
    // A path without length has nowhere to go along.
    mm->setEnabled(movable_ && length > 0.0);
    mmSlider->setEnabled(movable_ && length > 0.0);
    // A starting range that updateProcessSettings replaces when the operation has settings.
    torchRotationSync_->setRange(toDisplay(Quantity::Angle, -widgetPi), toDisplay(Quantity::Angle, widgetPi));
    updateProcessSettings();
    const auto* asWeld = dynamic_cast<const Weld*>(weld);
    // The work angle cannot be edited on a weld that has passes, nor on a pass itself.
    const bool lockedWork = (asWeld && !asWeld->passes().empty()) || dynamic_cast<const WeldPass*>(weld);
    rx->setEnabled(!lockedWork);
    for (std::size_t i = 0; i < manipulatorBoxes_.size(); ++i) {
        manipulatorBoxes_[i]->setEnabled(true);
        manipulatorSliders_[i]->setEnabled(true);
    }
    if (const ManipulatorPositionerSettings* settings = weld->manipulatorPositionerSettings();
        settings && robot_->positionerGroup) {
        const std::vector<rm::Joint*>& joints = robot_->positionerGroup->activeJoints;
        for (std::size_t i = 0; i < joints.size() && i < manipulatorBoxes_.size(); ++i) {
            const Quantity q = jointQuantity(*joints[i]);
            const PositionerJointSetting setting = settings->jointSetting(joints[i]->name);
            // Mode 2 pins the joint: minimum and maximum both become the set value and the row is
            // disabled. A search draws its values from the same range, so it leaves the joint
            // alone too.
            if (setting.mode == 2) {
                widgetSetRange(manipulatorBoxes_[i], q, setting.value, setting.value);
                manipulatorBoxes_[i]->setValue(toDisplay(q, setting.value));
                // Written by hand because the range call has already clamped the box to this value
                // with signals blocked; setValue then finds no change and the row's handler does
                // not run.
                manipulatorValues_[i] = setting.value;
                manipulatorBoxes_[i]->setEnabled(false);
                manipulatorSliders_[i]->setEnabled(false);
            } else {
                const auto it = kinematics_->jointWindows().find(joints[i]);
                // A joint without a window gets the range 0 to 0 and cannot be moved.
                const double w = it == kinematics_->jointWindows().end() ? 0.0 : it->second;
                widgetSetRange(manipulatorBoxes_[i], q, -w, w);
            }
        }
    }
    // Zero is clamped into the range of each box, so a stick-out range of 12 to 18 mm starts at
    // 12.
    for (QDoubleSpinBox* box : {rx, ry, rz, contactAngle, ctwd, px, pz})
        box->setValue(0.0);
    cfg->setCurrentIndex(0);
    // Binding does not solve by itself; the next change of a value or a call of setFromConfig
    // does.
    updating_ = false;

    // A positioner the solver cannot handle is shown, not solved.
    const rm::JointGroup* stationGroup = station_->positionerGroup;
    if (stationGroup && kinematics_->positionerIK() && kinematics_->positionerIK()->kind() == PositionerIK::Invalid) {
        // Stops updateKinematics until another operation or simulation is set.
        unsupported_ = true;
        setEnabled(false);
        errors->clear();
        addStatus("cross", tr("Unsupported positioner"));
    }
}

void TaskSpaceWidget::setAlongWeld(double t)
{
    if (!operation_)
        return;
    // A changed value runs the same handlers as an edit by hand: new ranges, then a solve.
    mm->setValue(toDisplay(Quantity::Length, t * operationLength()));
}

void TaskSpaceWidget::setMovable(bool movable)
{
    // Remembered, since setWeld decides again whether the path row is enabled.
    movable_ = movable;
    const bool hasLength = !operation_ || operationLength() > 0.0;
    mm->setEnabled(movable && hasLength);
    mmSlider->setEnabled(movable && hasLength);
}

void TaskSpaceWidget::updateCurrentItem()
{
    // With the parts unchanged it is enough to refresh the ranges; the values in the rows stay,
    // apart from clamping.
    if (!operation_
        || (operation_->robot() == robot_ && operation_->tool() == tool_ && operation_->station() == station_)) {
        updateProcessSettings();
        return;
    }
    WeldOperation* operation = operation_;
    // setWeld ignores an operation that is already bound, so it is unbound first.
    setWeld(nullptr);
    setWeld(operation);
}

void TaskSpaceWidget::setupRobot()
{
    // Removes the old layout along with the boxes, sliders and their sync objects. The layout has
    // to go because a widget accepts one layout only, and the two vectors are cleared because
    // their pointers now dangle.
    qDeleteAll(extax->children());
    manipulatorBoxes_.clear();
    manipulatorSliders_.clear();
    if (!operation_ || !robot_)
        return;
    const bool grinding = simulation_ && simulation_->workcell() && simulation_->workcell()->isGrinding();
    contactAngleLabel->setVisible(grinding);
    contactAngle->setVisible(grinding);
    contactAngleSlider->setVisible(grinding);

    // Rows go in and out of the form: Configuration, Positioner, Free Joint,
    // then the buttons.
    // A taken row's layout items are ours to delete; its widgets stay.
    const auto take = [this](QWidget* field) {
        // A field that is not in the form gives an empty result, and deleting its null items does
        // nothing.
        const QFormLayout::TakeRowResult row = formLayout->takeRow(field);
        delete row.labelItem;
        delete row.fieldItem;
    };
    take(extax);
    take(freeWidget);
    // Row 0 is the configuration. With a positioner its row becomes 1 and the free joint 2;
    // without one the free joint moves up to 1.
    int next = 1;
    if (robot_->positionerGroup) {
        formLayout->insertRow(next++, extaxLabel, extax);
        extaxLabel->show();
        extax->show();
        findSolutionButton->show();
        const std::vector<rm::Joint*>& joints = robot_->positionerGroup->activeJoints;
        // Matches the new boxes, which start at zero in a window that is symmetric about zero.
        manipulatorValues_.assign(joints.size(), 0.0);
        auto* grid = new QGridLayout(extax);
        grid->setContentsMargins(0, 0, 0, 0);
        for (std::size_t i = 0; i < joints.size(); ++i) {
            const Quantity q = jointQuantity(*joints[i]);
            const auto it = kinematics_->jointWindows().find(joints[i]);
            const double w = it == kinematics_->jointWindows().end() ? 0.0 : it->second;
            auto* box = widgetSpin(extax, "");
            box->setObjectName(QStringLiteral("extax_%1").arg(i));
            configureSpinBox(box, q, -w, w);
            auto* slider = widgetSlider(extax, "");
            grid->addWidget(box, static_cast<int>(i), 0);
            grid->addWidget(slider, static_cast<int>(i), 1);
            (new SliderSpinSync(slider, box, extax))->sync();
            // Connected after the range is set, so building a row does not solve. The handler
            // stores the value in internal units even while updating_ is on; just the solve is
            // held back then.
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, i, q](double value) {
                if (i < manipulatorValues_.size())
                    manipulatorValues_[i] = fromDisplay(q, value);
                updateKinematics();
            });
            manipulatorBoxes_.push_back(box);
            manipulatorSliders_.push_back(slider);
        }
    } else {
        extaxLabel->hide();
        extax->hide();
        findSolutionButton->hide();
        manipulatorValues_.clear();
    }
    // The free-joint row appears only for a manipulator whose solver is of this kind and has a
    // redundant joint; a missing manipulator or solver ends in null and hides the row.
    const auto* kinematics = robot_->manipulator
                                 ? dynamic_cast<const rm::ManipulatorKinematics*>(robot_->manipulator->kinematics.get())
                                 : nullptr;
    if (kinematics && kinematics->freeJoint()) {
        formLayout->insertRow(next, freeLabel, freeWidget);
        freeLabel->show();
        freeWidget->show();
        const auto [lower, upper] = kinematics->freeJoint()->limits(0);
        widgetSetRange(freeSpin, Quantity::Angle, lower, upper);
    } else {
        freeLabel->hide();
        freeWidget->hide();
    }
    stationPositionerGroup->setVisible(station_ && station_->positionerGroup);
    updateFreeJoints();

    toolLinks_.clear();
    if (robot_->flange) {
        // Collects the links below the flange, without the nozzle, so that updateKinematics can
        // tell a tool collision from one elsewhere.
        for (const rm::Link* link : robot_->flange->descendants({})) {
            if (!tool_ || link != tool_->nozzle)
                toolLinks_.insert(link);
        }
    }
}

void TaskSpaceWidget::updateFreeJoints()
{
    // The quantities are keyed by box pointer, so they are cleared together with the boxes deleted
    // here.
    qDeleteAll(stationPFree->children());
    workpieceQuantities_.clear();
    std::vector<const rm::Joint*> joints;
    const rm::JointGroup* group = station_ ? station_->positionerGroup : nullptr;
    // Explicit values cover all joints of the positioner and replace both rotation rows. Otherwise
    // the rotations steer the solver, and rows are needed just for the joints it leaves free.
    if (pExplicit->isChecked()) {
        stationPVals->hide();
        if (group)
            joints.assign(group->activeJoints.begin(), group->activeJoints.end());
    } else {
        stationPVals->show();
        if (group && kinematics_ && kinematics_->positionerIK())
            joints = kinematics_->positionerIK()->freeJoints();
    }
    // No rows means no layout either, which setFromConfig uses as its sign that there is nothing
    // to fill.
    if (joints.empty()) {
        stationPFree->hide();
        workpieceValues_.clear();
        return;
    }
    workpieceValues_.assign(joints.size(), 0.0);
    auto* grid = new QGridLayout(stationPFree);
    grid->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const Quantity q = jointQuantity(*joints[i]);
        auto* label = new QLabel(tr("Free Joint %1").arg(i + 1), stationPFree);
        auto* box = widgetSpin(stationPFree, "");
        const auto [lower, upper] = joints[i]->limits(0);
        configureSpinBox(box, q, lower, upper);
        auto* slider = widgetSlider(stationPFree, "");
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(box, static_cast<int>(i), 1);
        grid->addWidget(slider, static_cast<int>(i), 2);
        (new SliderSpinSync(slider, box, stationPFree))->sync();
        // setFromConfig finds the boxes through the grid and needs the unit of each one.
        workpieceQuantities_[box] = q;
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, i, q](double value) {
            if (i < workpieceValues_.size())
                workpieceValues_[i] = fromDisplay(q, value);
            updateKinematics();
        });
    }
    stationPFree->show();
}

// --- the record

TaskSpaceConfig TaskSpaceWidget::config() const
{
    TaskSpaceConfig result;
    const double length = operationLength();
    // A path without length is at its start; the test avoids dividing by zero.
    result.alongPath = length > 0.0 ? std::clamp(fromDisplay(Quantity::Length, mm->value()) / length, 0.0, 1.0) : 0.0;
    result.workAngle = fromDisplay(Quantity::Angle, rx->value());
    result.travelAngle = fromDisplay(Quantity::Angle, ry->value());
    // The box shows the angle within one turn, while torchRotation_ remembers the turn it came
    // from. A record with 370 degrees shows as 10 and is read back as 370; after an edit to 20 it
    // reads 380.
    result.torchRotation = rm::closestEquivalentAngle(fromDisplay(Quantity::Angle, rz->value()), torchRotation_);
    result.stickOut = fromDisplay(Quantity::Length, ctwd->value());
    result.contactAngle = fromDisplay(Quantity::Angle, contactAngle->value());
    result.freeJointValue = fromDisplay(Quantity::Angle, freeSpin->value());
    result.manipulatorPositionerValues = Eigen::Map<const Eigen::VectorXd>(
        manipulatorValues_.data(), static_cast<Eigen::Index>(manipulatorValues_.size()));
    result.workpieceRotation1 = fromDisplay(Quantity::Angle, px->value());
    result.workpieceRotation2 = fromDisplay(Quantity::Angle, pz->value());
    result.workpiecePositionerExplicit = pExplicit->isChecked();
    result.workpiecePositionerValues =
        Eigen::Map<const Eigen::VectorXd>(workpieceValues_.data(), static_cast<Eigen::Index>(workpieceValues_.size()));
    result.referenceAngles = referenceAngles_;
    // With "First available" the record names the first configuration that was valid in the last
    // successful solve.
    result.configuration = cfg->currentIndex() > 0 ? cfg->currentIndex() - 1 : lastValidConfiguration_;
    return result;
}

void TaskSpaceWidget::setFromConfig(const TaskSpaceConfig& config)
{
    if (!operation_)
        return;
    // The whole record goes in before a single solve at the end.
    updating_ = true;
    // The path position must be first: its handler sets the ranges for that point even while
    // updating_ is on, and the angles below are clamped to whatever ranges are in force.
    mm->setValue(toDisplay(Quantity::Length, config.alongPath * operationLength()));
    rx->setValue(toDisplay(Quantity::Angle, config.workAngle));
    ry->setValue(toDisplay(Quantity::Angle, config.travelAngle));
    // The full angle is kept before the box gets the normalized one, so config() can restore the
    // whole turns.
    torchRotation_ = config.torchRotation;
    rz->setValue(toDisplay(Quantity::Angle, rm::normalizeAngle(config.torchRotation)));
    contactAngle->setValue(toDisplay(Quantity::Angle, config.contactAngle));
    ctwd->setValue(toDisplay(Quantity::Length, config.stickOut));
    freeSpin->setValue(toDisplay(Quantity::Angle, config.freeJointValue));
    px->setValue(toDisplay(Quantity::Angle, config.workpieceRotation1));
    pz->setValue(toDisplay(Quantity::Angle, config.workpieceRotation2));
    pExplicit->setChecked(config.workpiecePositionerExplicit);
    referenceAngles_ = config.referenceAngles;
    if (robot_ && robot_->positionerGroup) {
        const std::vector<rm::Joint*>& joints = robot_->positionerGroup->activeJoints;
        for (Eigen::Index i = 0; i < config.manipulatorPositionerValues.size(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            // Values beyond the rows of this robot are ignored.
            if (at >= manipulatorBoxes_.size() || at >= joints.size())
                break;
            manipulatorBoxes_[at]->setValue(
                toDisplay(jointQuantity(*joints[at]), config.manipulatorPositionerValues[i]));
            // Overwrites what the row's handler stored, since the box rounds to the decimals it
            // shows.
            manipulatorValues_[at] = config.manipulatorPositionerValues[i];
        }
    }
    // The checkbox above rebuilds the rows only when its state changes, so they are rebuilt here
    // in either case, starting from zero.
    updateFreeJoints();
    if (auto* grid = qobject_cast<QGridLayout*>(stationPFree->layout())) {
        for (Eigen::Index i = 0; i < config.workpiecePositionerValues.size() && i < grid->rowCount(); ++i) {
            // Column 1 holds the spin boxes in the grid made by updateFreeJoints.
            QLayoutItem* item = grid->itemAtPosition(static_cast<int>(i), 1);
            auto* box = item ? qobject_cast<QDoubleSpinBox*>(item->widget()) : nullptr;
            if (!box)
                break;
            box->setValue(toDisplay(workpieceQuantities_.at(box), config.workpiecePositionerValues[i]));
            workpieceValues_[static_cast<std::size_t>(i)] = config.workpiecePositionerValues[i];
        }
    }
    // Selects a definite branch: configuration 3 becomes item 4. The clamp turns -1 into "First
    // available" and anything above 7 into the last item.
    cfg->setCurrentIndex(std::clamp(config.configuration + 1, 0, 8));
    // Ranges set with signals blocked can leave a slider behind its box. The search goes through
    // all levels of children, so it also finds the pairs inside the joint rows.
    for (SliderSpinSync* sync : findChildren<SliderSpinSync*>())
        sync->sync();
    updating_ = false;
    updateKinematics();
}

void TaskSpaceWidget::setFirstValidConfig()
{
    if (!operation_)
        return;
    TaskSpaceConfig record = config();
    // Turns "First available", or another chosen branch, into a fixed choice of the last valid
    // one: configuration 2 selects item 3.
    record.configuration = lastValidConfiguration_;
    setFromConfig(record);
}

// --- solving

void TaskSpaceWidget::setBranchIcon(int item, const char* name)
{
    // Only changes reach the combo box's model.
    const char* shown = branchIcons_[static_cast<std::size_t>(item)];
    if (shown && std::strcmp(shown, name) == 0)
        return;
    branchIcons_[static_cast<std::size_t>(item)] = name;
    cfg->setItemIcon(item, widgetIcon(name));
}

bool TaskSpaceWidget::updateKinematics()
{
    // Returns whether the chosen branch was solved and is allowed. Collisions and workcell
    // constraints add status rows but do not change the result. A call stopped here also returns
    // false, without touching the status or emitting changed.
    if (updating_ || !bindable() || !kinematics_ || unsupported_)
        return false;
    TaskSpaceConfig record = config();
    const std::vector<int>& forbidden = robot_->record ? robot_->record->invalidConfigurations : std::vector<int>{};
    std::vector<std::pair<bool, rm::State>> branches;
    branches.reserve(8);
    bool result = false;
    bool anyValid = false;
    std::optional<Eigen::Isometry3d> target;
    QString raised;
    for (int i = 0; i < 8; ++i) {
        // Each branch starts from its own operation state, so no joint values leak from one solve
        // into the next.
        rm::State state = simulation_->stateFor(operation_, 1);
        state.update();
        record.configuration = i;
        TaskSpaceSolution solution;
        // A throw counts as a failed branch: the solution stays invalid without a tool pose, and
        // the message goes to the status list. The other branches are still tried.
        try {
            solution = kinematics_->solve(state, record);
        } catch (const std::runtime_error& error) {
            raised = QString::fromStdString(error.what());
        }
        // The first branch that got as far as a tool pose gives the target.
        if (!target && solution.hasToolPose())
            target = solution.toolPose;
        const bool isForbidden = std::find(forbidden.begin(), forbidden.end(), i) != forbidden.end();
        // A forbidden configuration is solved all the same, so that its icon can show a warning
        // instead of a cross, but it never counts as valid.
        const bool valid = solution.valid && !isForbidden;
        // The lowest valid index wins, whatever branch is chosen in the combo box. If none is
        // valid the earlier index stays.
        if (valid && !anyValid) {
            anyValid = true;
            lastValidConfiguration_ = i;
        }
        setBranchIcon(i + 1, solution.valid ? (isForbidden ? "warning" : "tick") : "cross");
        // One entry per pass, failed or not, so the position in the vector is the configuration
        // index.
        branches.emplace_back(valid, std::move(state));
    }
    setBranchIcon(0, anyValid ? "tick" : "cross");

    // The shown state is the chosen branch's, which was prepared just like a
    // fresh operation state.
    const int chosen = cfg->currentIndex();
    std::size_t branch = 0;
    // Item 3 reads entry 2. "First available" takes the first valid entry, or entry 0 when none is
    // valid, so there is a state to show in any case.
    if (chosen > 0) {
        branch = static_cast<std::size_t>(chosen - 1);
        result = branches[branch].first;
    } else {
        const auto first =
            std::find_if(branches.begin(), branches.end(), [](const auto& entry) { return entry.first; });
        branch = first != branches.end() ? static_cast<std::size_t>(first - branches.begin()) : 0;
        result = anyValid;
    }
    rm::State shown = std::move(branches[branch].second);
    // Unsolved: the tool hangs at the target, away from the robot.
    if (!result && target && robot_->flange && tool_->tcp) {
        // The offset X from flange to tool point is taken from the shown state. Placing the flange
        // at target * X⁻¹ puts the tool point at target * X⁻¹ * X, which is the target.
        const Eigen::Isometry3d flange = shown.linkTransform(robot_->flange);
        const Eigen::Isometry3d tcp = shown.linkTransform(tool_->tcp);
        shown.setLinkTransform(robot_->flange, *target * (flange.inverse() * tcp).inverse(), true);
        if (tool_->wireLink)
            shown.setLinkTransform(tool_->wireLink, *target * kinematics_->wireTransform(record.stickOut), false);
    }

    errors->clear();
    if (!raised.isEmpty())
        addStatus("cross", raised);
    if (!result)
        addStatus("cross", tr("Could not solve kinematics"));
    // Without a solution or a target there is no pose to show, and the simulation keeps its state.
    if (result || target) {
        rm::CollisionRequest request;
        request.contacts = true;
        request.verbose = false;
        const PaddingMap paddings = toolpathPaddings(tool_->planningParameters, *operation_);
        request.padding.insert(paddings.begin(), paddings.end());
        simulation_->setState(shown, &request);
    }
    const Simulation::Validity& validity = simulation_->validity();
    if (validity.colliding) {
        addStatus("cross", tr("Collision detected"));
        // Collected over all colliding pairs first, so each message appears once however many
        // contacts there are.
        bool toolHit = false;
        bool nozzleHit = false;
        bool wireHit = false;
        for (const auto& [first, second] : validity.collidingLinks) {
            for (const rm::Link* link : {first, second}) {
                // Nozzle and wire are tested before the set, so a wire link that is also among the
                // flange's descendants is reported as wire and not as tool.
                if (link == tool_->nozzle)
                    nozzleHit = true;
                else if (link == tool_->wireLink)
                    wireHit = true;
                else if (toolLinks_.contains(link))
                    toolHit = true;
            }
        }
        if (toolHit)
            addStatus("cross", tr("Tool is colliding"));
        if (nozzleHit)
            addStatus("cross", tr("Nozzle is colliding"));
        if (wireHit)
            addStatus("cross", tr("Wire is colliding"));
    }
    // Reported for a solved pose only; an unsolved one already has its own row.
    if (result && !validity.feasible)
        addStatus("cross", tr("Invalid due to workcell constraint"));
    // Catches an invalid state that none of the rows above has explained.
    if (errors->count() == 0 && !validity.valid)
        addStatus("cross", tr("Invalid"));
    // Only at the two ends of the path. The home values overwrite the shown state, so this has to
    // follow the call that hands that state to the simulation.
    if (record.alongPath == 0.0 || record.alongPath == 1.0) {
        if (const rm::GroupState* home = simulation_->homeState(robot_)) {
            home->apply(shown);
            if (!simulation_->planningContext()->isValid(shown))
                addStatus("cross", tr("Robot cannot go home"));
        }
    }
    // An empty list means that none of the checks above objected.
    if (errors->count() == 0)
        addStatus("tick", tr("Valid"));
    // Sent after failed solves too, once the simulation and the status rows are up to date.
    emit changed();
    return result;
}

// --- searching manipulator-positioner values

void TaskSpaceWidget::setSearchLocked(bool locked)
{
    // Covers the inputs that feed config(), so the rows still match the record the worker copied.
    // Cancel is shown and enabled exactly while these are locked.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{groupBox, stationPositionerGroup, cfg, freeWidget, extax, findSolutionButton})
        widget->setEnabled(!locked);
    cancelButton->setVisible(locked);
    cancelButton->setEnabled(locked);
}

void TaskSpaceWidget::findSolution()
{
    // One search at a time, and only with positioner rows to vary.
    if (searchThread_ || !bindable() || !robot_->positionerGroup || manipulatorBoxes_.empty())
        return;
    findSolutionButton->setIcon(widgetIcon("clock"));
    // finishSearch puts these back when nothing is found.
    savedManipulatorValues_ = manipulatorValues_;

    // The search works on copies: its own kinematics, a prepared state and
    // the rows' ranges in internal units.
    const std::vector<rm::Joint*>& joints = robot_->positionerGroup->activeJoints;
    std::vector<std::pair<double, double>> ranges;
    for (std::size_t i = 0; i < manipulatorBoxes_.size() && i < joints.size(); ++i) {
        const Quantity q = jointQuantity(*joints[i]);
        // A pinned joint has equal bounds, so every draw gives its set value.
        ranges.emplace_back(fromDisplay(q, manipulatorBoxes_[i]->minimum()),
                            fromDisplay(q, manipulatorBoxes_[i]->maximum()));
    }
    // The positioner solvers copy the simulated state when they are made; the
    // widget's own is made afresh too, so that a found value solves here as it
    // did in the search.
    kinematics_->setOperation(operation_);
    auto kinematics = std::make_shared<TaskSpaceKinematics>(simulation_, operation_);
    rm::State base = simulation_->stateFor(operation_, 1);
    base.update();
    const TaskSpaceConfig record = config();
    const std::vector<int> forbidden = robot_->record ? robot_->record->invalidConfigurations : std::vector<int>{};
    // Serves as stop flag and as identity of this search: the pointer is shared with the worker,
    // and its finish call counts only while searchCancel_ still holds the same one.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    searchCancel_ = cancel;

    setSearchLocked(true);
    errors->clear();
    addStatus("clock", tr("Searching… (attempt %1 of %2)").arg(1).arg(widgetSearchAttempts));

    QPointer<TaskSpaceWidget> self(this);
    // All captures are copies or shared pointers, so the worker reads no member of the widget
    // while the user interface goes on.
    searchThread_ = QThread::create([self, kinematics, base, record, forbidden, ranges, cancel] {
        std::mt19937 engine;
        rm::initRandomEngine(engine);
        TaskSpaceConfig attempt = record;
        bool found = false;
        // The flag is read between attempts, so cancelling takes effect after at most one round of
        // eight branches.
        for (int n = 0; n < widgetSearchAttempts && !cancel->load(); ++n) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, n] {
                    // Runs later on the widget's thread, when the widget may be gone or the list
                    // already cleared.
                    if (self && self->errors->count() > 0)
                        self->errors->item(0)->setText(
                            tr("Searching… (attempt %1 of %2)").arg(n + 1).arg(widgetSearchAttempts));
                },
                Qt::QueuedConnection);
            // Drawn before the first test as well, so the values shown in the rows are not
            // themselves tried. The vector has an entry for each range because both come from the
            // same joints.
            for (std::size_t j = 0; j < ranges.size(); ++j)
                attempt.manipulatorPositionerValues[static_cast<Eigen::Index>(j)] =
                    rm::randomReal(engine, ranges[j].first, ranges[j].second);
            try {
                // Reaching the pose is enough here; updateKinematics may still report a collision
                // for the values found.
                if (widgetAnyBranch(*kinematics, base, attempt, forbidden)) {
                    found = true;
                    break;
                }
            } catch (const std::runtime_error&) {
                // Ends the search as not found. An exception leaving the thread function would end
                // the program.
                break;
            }
        }
        const bool cancelled = cancel->load();
        const Eigen::VectorXd values = attempt.manipulatorPositionerValues;
        QMetaObject::invokeMethod(
            self.data(),
            [self, found, cancelled, values, cancel] {
                // After a cancel the tokens differ, so a late call cannot end a newer search.
                if (self && self->searchCancel_ == cancel)
                    self->finishSearch(found && !cancelled, values);
            },
            Qt::QueuedConnection);
    });
    // The finish call is queued before the thread ends, so searchThread_ is cleared before the
    // thread object is deleted.
    connect(searchThread_, &QThread::finished, searchThread_, &QObject::deleteLater);
    searchThread_->start();
}

void TaskSpaceWidget::cancelSearch()
{
    if (!searchThread_)
        return;
    // The flag goes first, or the wait would last for all remaining attempts. Waiting here cannot
    // lock up, since the worker posts its calls without waiting for an answer.
    searchCancel_->store(true);
    searchThread_->wait();
    // The finish call the thread queued finds another search token (or none)
    // and does nothing.
    finishSearch(false, {});
}

void TaskSpaceWidget::finishSearch(bool found, const Eigen::VectorXd& values)
{
    if (!searchCancel_)
        return;
    // Dropped at once, so a second call for the same search returns at the test above.
    searchCancel_.reset();
    searchThread_ = nullptr;
    setSearchLocked(false);
    findSolutionButton->setIcon(widgetIcon(found ? "tick" : "cross"));
    if (found && robot_ && robot_->positionerGroup) {
        const std::vector<rm::Joint*>& joints = robot_->positionerGroup->activeJoints;
        // Each changed row stores its value and solves through its own handler. The last change
        // sees the full set, so no extra solve is needed here.
        for (std::size_t i = 0; i < manipulatorBoxes_.size() && i < joints.size(); ++i) {
            if (static_cast<Eigen::Index>(i) < values.size())
                manipulatorBoxes_[i]->setValue(
                    toDisplay(jointQuantity(*joints[i]), values[static_cast<Eigen::Index>(i)]));
        }
        return;
    }
    manipulatorValues_ = savedManipulatorValues_;
    if (robot_ && robot_->positionerGroup) {
        const std::vector<rm::Joint*>& joints = robot_->positionerGroup->activeJoints;
        // The saved values go back without a solve per row; the call at the end solves once.
        const bool wasUpdating = updating_;
        updating_ = true;
        for (std::size_t i = 0; i < manipulatorBoxes_.size() && i < joints.size() && i < manipulatorValues_.size(); ++i)
            manipulatorBoxes_[i]->setValue(toDisplay(jointQuantity(*joints[i]), manipulatorValues_[i]));
        updating_ = wasUpdating;
    }
    // Also clears the search text from the status list, which the solve fills anew.
    updateKinematics();
}

} // namespace tamsor

#include "moc_task_space_widget.cpp"
