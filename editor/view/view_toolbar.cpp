/*
 * Keeps five checkable actions and one flag value in step, and lays out the project toolbar from
 * actions its caller passes in. The check marks are the only state: flags() computes the value
 * from them each time, and setFlags() changes them. Once the constructor has connected the
 * toggles, each change of a check mark, by click or by setFlags(), reports the whole value and
 * refreshes the tooltips.
 */
#include "view/view_toolbar.h"

#include "icons/icons.h"

#include <QAction>

namespace editor {

namespace {

// 122 is 64 + 32 + 16 + 8 + 2: measurements, grid and visual bodies start on, collision bodies and
// kinematics off. No toggle reads 32 or 8, so flags() then returns 90, that is 64 + 16 + 8 + 2.
constexpr ViewFlags kViewStartFlags = 122;

} // namespace

ViewToolbar::ViewToolbar(QWidget* parent) : QToolBar(QStringLiteral("View"), parent)
{
    collisionAction = addAction(tamsor::icon(tamsor::Icon::ShowCollision), tr("collision bodies"));
    visualAction = addAction(tamsor::icon(tamsor::Icon::Eye), tr("visual bodies"));
    kinematicsAction = addAction(tamsor::icon(tamsor::Icon::Kinematics), tr("kinematics view"));
    gridAction = addAction(tamsor::icon(tamsor::Icon::ShowGrid), tr("grid"));
    measurementsAction = addAction(tamsor::icon(tamsor::Icon::ShowRuler), tr("measurements"));
    const QList<QAction*> toggles{collisionAction, visualAction, kinematicsAction, gridAction, measurementsAction};
    for (QAction* action : toggles)
        action->setCheckable(true);
    // Set before the toggles are connected, so the start state does not go out as a series of
    // partial values. The tooltips miss these changes too, which is why they are updated once by
    // hand below.
    setFlags(kViewStartFlags);
    for (QAction* action : toggles) {
        connect(action, &QAction::toggled, this, [this] { emit flagsChanged(flags()); });
        connect(action, &QAction::toggled, this, &ViewToolbar::updateToggleText);
    }
    updateToggleText();
}

ViewFlags ViewToolbar::flags() const
{
    ViewFlags result = 8;
    if (collisionAction->isChecked())
        result |= 1;
    if (visualAction->isChecked())
        result |= 2;
    if (kinematicsAction->isChecked())
        result |= 4;
    if (gridAction->isChecked())
        result |= 16;
    if (measurementsAction->isChecked())
        result |= 64;
    return result;
}

// Each setChecked that changes a toggle emits flagsChanged with the state reached so far, so
// receivers see intermediate values in the order of this table. Going from 90 to 1 reports 88, 89,
// 73 and finally 9, as bit 8 stays set.
void ViewToolbar::setFlags(ViewFlags flags)
{
    const std::pair<QAction*, ViewFlags> order[] = {
        {visualAction, 2}, {collisionAction, 1}, {gridAction, 16}, {kinematicsAction, 4}, {measurementsAction, 64}};
    bool changed = false;
    for (const auto& [action, bit] : order) {
        const bool on = (flags & bit) != 0;
        if (action->isChecked() != on) {
            action->setChecked(on);
            changed = true;
        }
    }
    if (!changed)
        emit flagsChanged(this->flags());
}

void ViewToolbar::updateToggleText()
{
    for (QAction* action : actions()) {
        // Leaves alone any action without a check mark, for which Hide or Show would mean nothing.
        if (!action->isCheckable())
            continue;
        action->setToolTip(tr("%1 %2").arg(action->isChecked() ? tr("Hide") : tr("Show"), action->text()));
    }
}

FileToolbar::FileToolbar(QWidget* mainWindow, QAction* actionNew, QAction* actionOpen, QAction* actionSave,
                         QAction* actionImportStep, QAction* actionModel, QAction* actionValidators,
                         QAction* actionOpenInTamsor)
    : QToolBar(tr("Project"), mainWindow)
{
    addAction(actionNew);
    addAction(actionOpen);
    addAction(actionSave);
    addAction(actionImportStep);
    addSeparator();
    addAction(actionModel);
    addAction(actionValidators);
    addAction(actionOpenInTamsor);
}

} // namespace editor

#include "moc_view_toolbar.cpp"
