/*
 * Holds the manipulator's handle switches and snap steps, and carries them to and from JSON. The
 * steps live in millimetres and radians beside the spin boxes, which only show them in the display
 * unit: an edit converts into the stored value, and a unit change or a restore converts back out.
 * Everything that reads the settings takes the stored values, so the rounding of the boxes does
 * not reach them. Changes are announced through settingsChanged.
 */
#include "viewtools/manipulator_toolbar.h"

#include "icons/icons.h"
#include "units/units.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QSignalBlocker>

namespace tamsor {

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

ManipulatorToolbar::ManipulatorToolbar(QWidget* parent) : QToolBar(parent)
{
    setWindowTitle(tr("Transform Controls"));
    setObjectName(QStringLiteral("ManipulatorToolbar"));
    setIconSize(QSize(24, 24));
    setContentsMargins(0, 0, 2, 2);

    distance = new QDoubleSpinBox(this);
    angle = new QDoubleSpinBox(this);
    move = addAction(icon(Icon::TransformMove), tr("move handles"));
    rotate = addAction(icon(Icon::TransformRotate), tr("rotate handles"));
    planar = addAction(icon(Icon::TransformPlanar), tr("planar handles"));
    addSeparator();
    snap = addAction(icon(Icon::Magnet), tr("snap"));
    addWidget(distance);
    addWidget(angle);

    // Gives the boxes their units, ranges and first values before any signal is connected.
    changeUnits();

    for (QAction* action : {move, rotate, planar, snap}) {
        action->setCheckable(true);
        // Checked before the connections below, so setting the defaults does not emit
        // settingsChanged.
        action->setChecked(true);
    }

    for (QAction* action : findChildren<QAction*>()) {
        connect(action, &QAction::toggled, this, &ManipulatorToolbar::settingsChanged);
        connect(action, &QAction::toggled, this, &ManipulatorToolbar::updateToggleText);
    }
    // These two connections must come before those to settingsChanged. Qt calls slots in the order
    // of connection, so a listener that asks for snapSettings() already gets the new step.
    connect(distance, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { distanceMillimetres = fromDisplay(Quantity::Length, value); });
    connect(angle, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { angleRadians = fromDisplay(Quantity::Angle, value); });
    connect(distance, &QDoubleSpinBox::valueChanged, this, &ManipulatorToolbar::settingsChanged);
    connect(angle, &QDoubleSpinBox::valueChanged, this, &ManipulatorToolbar::settingsChanged);
    updateToggleText();
}

void ManipulatorToolbar::changeUnits()
{
    // The stored steps are shown anew in the new units; a unit change never changes what they
    // mean (100 mm stays 100 mm), and a range that shrinks must not clamp them meanwhile.
    const QSignalBlocker distanceBlocker(distance);
    // With signals blocked, the rounded display value cannot flow back into the stored angle, and
    // no settingsChanged goes out for a mere change of units.
    const QSignalBlocker angleBlocker(angle);
    distance->setSuffix(unitSuffix(Quantity::Length));
    angle->setSuffix(unitSuffix(Quantity::Angle));
    distance->setRange(0.0, 99999.0);
    distance->setSingleStep(100.0);
    angle->setSingleStep(toDisplay(Quantity::Angle, kPi / 8));
    // The range must be set before the value. Going from radians to degrees, a step of 90 would
    // otherwise be cut to the old maximum of about 3.14.
    angle->setRange(0.0, toDisplay(Quantity::Angle, kPi));
    distance->setValue(toDisplay(Quantity::Length, distanceMillimetres));
    angle->setValue(toDisplay(Quantity::Angle, angleRadians));
}

void ManipulatorToolbar::updateToggleText()
{
    for (QAction* action : actions()) {
        // Skips the separator and the actions that carry the spin boxes, which have no on and off
        // state.
        if (!action->isCheckable())
            continue;
        action->setToolTip(
            QStringLiteral("%1 %2").arg(action->isChecked() ? tr("Disable") : tr("Enable"), action->text()));
    }
}

// Packs the switches into bits: 1 for rotate, 2 for move, 4 for planar. All three give 7, move and
// planar without rotate give 6. saveSettings takes the same bits apart, so both must change
// together.
int ManipulatorToolbar::enabledHandles() const
{
    return (rotate->isChecked() ? 1 : 0) | (move->isChecked() ? 2 : 0) | (planar->isChecked() ? 4 : 0);
}

SnapSettings ManipulatorToolbar::snapSettings() const
{
    // Filled from the stored steps, not from the boxes: pi/8 shown in radians reads 0.39, while
    // the stored value stays 0.3927.
    SnapSettings settings;
    settings.distance = distanceMillimetres;
    settings.angle = angleRadians;
    settings.enabled = snap->isChecked();
    return settings;
}

// Missing keys fall back to steps of 0, snapping off and all handles on, so an empty object is
// valid input.
void ManipulatorToolbar::restoreSettings(const QJsonObject& json)
{
    const QJsonObject snapJson = json.value(QLatin1String("snap")).toObject();
    const QJsonObject manipulator = json.value(QLatin1String("manipulator")).toObject();
    const double storedDistance = snapJson.value(QLatin1String("distance")).toDouble(0.0);
    const double storedAngle = snapJson.value(QLatin1String("angle")).toDouble(0.0);
    // Both steps are stored before the boxes are touched, because setting the distance box can
    // already emit settingsChanged, and a listener would otherwise read the old angle.
    distanceMillimetres = storedDistance;
    angleRadians = storedAngle;
    distance->setValue(toDisplay(Quantity::Length, storedDistance));
    angle->setValue(toDisplay(Quantity::Angle, storedAngle));
    // The boxes hold two decimals of the display unit; keep the stored values whole.
    distanceMillimetres = storedDistance;
    angleRadians = storedAngle;
    // setChecked emits toggled only when the state differs, so a switch that already matches stays
    // silent.
    snap->setChecked(snapJson.value(QLatin1String("enabled")).toBool(false));
    move->setChecked(manipulator.value(QLatin1String("translation")).toBool(true));
    rotate->setChecked(manipulator.value(QLatin1String("rotation")).toBool(true));
    planar->setChecked(manipulator.value(QLatin1String("planar")).toBool(true));
}

QJsonObject ManipulatorToolbar::saveSettings() const
{
    const SnapSettings settings = snapSettings();
    const int handles = enabledHandles();
    QJsonObject snapJson;
    // Written in millimetres whatever unit is displayed, so the file reads the same after a change
    // of units. restoreSettings expects these same keys.
    snapJson.insert(QLatin1String("distance"), settings.distance);
    snapJson.insert(QLatin1String("angle"), settings.angle);
    snapJson.insert(QLatin1String("enabled"), settings.enabled);
    QJsonObject manipulator;
    manipulator.insert(QLatin1String("translation"), (handles & 2) != 0);
    manipulator.insert(QLatin1String("rotation"), (handles & 1) != 0);
    manipulator.insert(QLatin1String("planar"), (handles & 4) != 0);
    QJsonObject json;
    json.insert(QLatin1String("snap"), snapJson);
    json.insert(QLatin1String("manipulator"), manipulator);
    return json;
}

ManipulatorToolbar* ManipulatorToolbar::find(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* top = widget;
    // Climbs past dialogs and other windows that have a parent, so a widget in a child dialog
    // still reaches the main window's toolbar.
    while (top->parentWidget())
        top = top->parentWidget();
    // findChild looks only below its object, so a toolbar that is itself the topmost widget has to
    // be tested first. With no toolbar in the tree the result is null.
    if (auto* self = qobject_cast<ManipulatorToolbar*>(top))
        return self;
    return top->findChild<ManipulatorToolbar*>();
}

} // namespace tamsor

#include "moc_manipulator_toolbar.cpp"
