/*
 * Keeps display choices in checkable menu actions whose data holds the mode or flag value, so the
 * checked actions are the stored choice. Clicks arrive through QActionGroup::triggered; checking
 * an action from code does not raise that signal, so the setters and the toggle step emit the
 * change signal themselves. DisplayModeOverride drives the mode menus through the same setter, so
 * listeners are told of the forced mode and of the return.
 */
#include "widgets/display_mode_menu.h"

#include "icons/icons.h"

#include <QActionGroup>

namespace tamsor {

DisplayModeMenu::DisplayModeMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent), modeGroup(new QActionGroup(this))
{
    modeGroup->setExclusive(true);
    struct Entry
    {
        int mode;
        const char* text;
        Icon icon;
    };
    // Table order is also the order Toggle steps in. Wireframe starts hidden, so the cycle runs
    // Solid, Transparent, Hidden, Solid until setModeVisible() shows it.
    const Entry entries[] = {
        {Solid, QT_TR_NOOP("Solid"), Icon::ShapeSquare},
        {Transparent, QT_TR_NOOP("Transparent"), Icon::LayerTransparent},
        {Wireframe, QT_TR_NOOP("Wireframe"), Icon::ImageMissing},
        {Hidden, QT_TR_NOOP("Hidden"), Icon::Cross},
    };
    for (const Entry& entry : entries) {
        QAction* action = addAction(tamsor::icon(entry.icon), tr(entry.text));
        action->setCheckable(true);
        action->setData(entry.mode);
        modeGroup->addAction(action);
        if (entry.mode == Solid)
            action->setChecked(true);
        if (entry.mode == Wireframe)
            action->setVisible(false);
    }
    // Outside the group, so it is never a mode itself and its click does not also raise the
    // group's signal.
    toggle = addAction(tr("Toggle"));
    connect(modeGroup, &QActionGroup::triggered, this, &DisplayModeMenu::displayModeChanged);
    connect(toggle, &QAction::triggered, this, &DisplayModeMenu::toggleDisplayMode);
}

// Hidden entries are searched as well, so setDisplayMode(Wireframe) works while its entry is not
// shown.
QAction* DisplayModeMenu::modeAction(int mode) const
{
    for (QAction* action : modeGroup->actions()) {
        if (action->data().toInt() == mode)
            return action;
    }
    return nullptr;
}

int DisplayModeMenu::displayMode() const
{
    const QAction* checked = modeGroup->checkedAction();
    return checked ? checked->data().toInt() : int(Solid);
}

void DisplayModeMenu::setDisplayMode(int mode)
{
    QAction* action = modeAction(mode);
    if (!action)
        return;
    action->setChecked(true);
    emit displayModeChanged();
}

void DisplayModeMenu::setModeVisible(int mode, bool visible)
{
    if (QAction* action = modeAction(mode))
        action->setVisible(visible);
}

void DisplayModeMenu::toggleDisplayMode()
{
    QList<QAction*> visible;
    int position = 0;
    for (QAction* action : modeGroup->actions()) {
        if (!action->isVisible())
            continue;
        // If the checked mode is not shown, position stays 0 and the step lands on the second
        // shown mode, or on the first if it is alone.
        if (action->isChecked())
            position = int(visible.size());
        visible.append(action);
    }
    if (visible.isEmpty())
        return;
    // With Solid, Transparent and Hidden shown, Hidden at position 2 gives (2 + 1) % 3 = 0, back
    // to Solid.
    visible[(position + 1) % visible.size()]->setChecked(true);
    emit displayModeChanged();
}

DisplayModeOverride::DisplayModeOverride(const std::map<DisplayModeMenu*, int>& modes)
{
    for (const auto& [menu, mode] : modes) {
        // Read before the menu is changed; afterwards it would return the forced mode.
        previous[menu] = menu->displayMode();
        menu->setDisplayMode(mode);
    }
}

DisplayModeOverride::~DisplayModeOverride()
{
    for (const auto& [menu, mode] : previous)
        menu->setDisplayMode(mode);
}

PointDisplayFlagMenu::PointDisplayFlagMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent), showAsGroup(new QActionGroup(this)), colourGroup(new QActionGroup(this)),
      optionGroup(new QActionGroup(this))
{
    showAsGroup->setExclusive(true);
    colourGroup->setExclusive(true);
    optionGroup->setExclusive(false);

    const auto entry = [this](QActionGroup* group, const QString& text, unsigned int flag, bool checked,
                              const QIcon& entryIcon = QIcon()) {
        QAction* action = addAction(entryIcon, text);
        action->setCheckable(true);
        action->setChecked(checked);
        action->setData(flag);
        group->addAction(action);
    };
    addSection(tr("Show as"));
    entry(showAsGroup, tr("Points"), ShowPoints, true, tamsor::icon(Icon::PointCloud));
    entry(showAsGroup, tr("Mesh"), ShowMesh, false, tamsor::icon(Icon::GeometryMesh));
    addSection(tr("Colour points"));
    entry(colourGroup, tr("Using capture"), ColourByCapture, true);
    entry(colourGroup, tr("Randomly per capture"), ColourRandomlyPerCapture, false);
    addSeparator();
    entry(optionGroup, tr("Highlight Unseen Faces?"), HighlightUnseenFaces, false);

    for (QActionGroup* group : {showAsGroup, colourGroup, optionGroup})
        connect(group, &QActionGroup::triggered, this, &PointDisplayFlagMenu::flagsChanged);
    // Connected before an owner can connect, so the highlight entry is already updated when the
    // owner's directly connected slots run.
    connect(this, &PointDisplayFlagMenu::flagsChanged, this, &PointDisplayFlagMenu::updateEnabledFlags);
}

int PointDisplayFlagMenu::flags() const
{
    // A new menu returns 256 + 512 + 1 + 16 = 785. A checked highlight entry adds 1024 even while
    // it is disabled.
    int result = 256 | 512;
    for (const QAction* action : actions()) {
        if (action->isCheckable() && action->isChecked())
            result |= int(action->data().toUInt());
    }
    return result;
}

void PointDisplayFlagMenu::setFlags(int flags)
{
    const bool showAsBlocked = showAsGroup->blockSignals(true);
    const bool colourBlocked = colourGroup->blockSignals(true);
    const bool optionBlocked = optionGroup->blockSignals(true);

    // An exclusive group keeps one entry checked; let go of that while a value may match none.
    showAsGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    colourGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Compared as a whole field: 2 checks Mesh, while 3 matches neither entry, leaves both
    // unchecked and drops those bits from flags().
    for (QAction* action : showAsGroup->actions())
        action->setChecked(int(flags & 0xf) == int(action->data().toUInt()));
    for (QAction* action : colourGroup->actions())
        action->setChecked(int(flags & 0xf0) == int(action->data().toUInt()));
    // Tested as a bit, since 256 and 512 share this range: 768 + 1024 checks the entry, 768 alone
    // does not.
    for (QAction* action : optionGroup->actions())
        action->setChecked((flags & 0xff00 & int(action->data().toUInt()) & 0xf00) != 0);
    showAsGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    colourGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);

    // The menu's own signal still goes out, as only the groups are blocked.
    emit flagsChanged();

    showAsGroup->blockSignals(showAsBlocked);
    colourGroup->blockSignals(colourBlocked);
    optionGroup->blockSignals(optionBlocked);
}

QAction* PointDisplayFlagMenu::action(int flag) const
{
    for (QAction* entry : actions()) {
        // An entry without data would convert to 0 and so match a flag of 0.
        if (!entry->isSeparator() && entry->data().isValid() && int(entry->data().toUInt()) == flag)
            return entry;
    }
    return nullptr;
}

void PointDisplayFlagMenu::updateEnabledFlags()
{
    if (QAction* highlight = action(HighlightUnseenFaces))
        highlight->setEnabled((flags() & 0xf) == ShowMesh);
}

} // namespace tamsor

#include "moc_display_mode_menu.cpp"
