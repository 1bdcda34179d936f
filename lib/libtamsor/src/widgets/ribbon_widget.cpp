/*
 * Builds a tabbed tool bar out of nested layouts: a tab widget holds ribbons, a ribbon holds a row
 * of groups, and a group holds large buttons and columns of small ones. Buttons made from an
 * action listen to its changed signal and copy its visibility. In a group that signal also leads
 * to a check whether the group itself should stay shown. Colours are read from the scheme and
 * palette at construction.
 */
#include "widgets/ribbon_widget.h"

#include "widgets/colour_scheme.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tamsor {

namespace {

// A button shows while its action does; the group hears of it to follow suit.
QToolButton* buttonFor(QAction* action, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    // Sets the starting state, since the changed signal reports only later changes. On a parent
    // not yet on screen this merely marks the button as shown or hidden, and updateVisibility
    // reads that mark.
    button->setVisible(action->isVisible());
    return button;
}

} // namespace

RibbonGroup::RibbonGroup(const QString& title, QWidget* parent) : QWidget(parent)
{
    const bool dark = isDarkColourScheme();
    setContentsMargins(0, 0, 0, 0);

    separator_ = new QFrame(this);
    separator_->setFrameShape(QFrame::VLine);
    separator_->setFrameShadow(QFrame::Plain);
    separator_->setStyleSheet(dark ? QStringLiteral("color: #6E6E6E") : QStringLiteral("color: #C0C0C0;"));

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(2);

    title_ = new QLabel(title, this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(dark ? QStringLiteral("QLabel { color: #999; }") : QStringLiteral("QLabel { color: #666; }"));
    QFont font = title_->font();
    // Scales whatever size the style gives: a 10 point font becomes 8 point.
    font.setPointSizeF(font.pointSizeF() * 0.8);
    title_->setFont(font);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(2, 2, 2, 2);
    column->addLayout(buttons_);
    column->addWidget(title_);

    // Only this layout is installed on the widget. The column and button row are nested in it, so
    // widgets added to the row later become children of the group.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(column);
    outer->addWidget(separator_);
}

QToolButton* RibbonGroup::addAction(QAction* action)
{
    QToolButton* button = buttonFor(action, this);
    addButton(button);
    // The button is the context object, so the connection ends with it and the lambda never
    // touches a deleted button. The button must change first, because updateVisibility judges by
    // the buttons' state.
    connect(action, &QAction::changed, button, [this, button, action] {
        button->setVisible(action->isVisible());
        updateVisibility();
    });
    // Covers an action that is already hidden when added: as the sole entry it hides the group,
    // and a visible action added next brings it back.
    updateVisibility();
    return button;
}

void RibbonGroup::addButton(QToolButton* button)
{
    button->setMinimumSize(72, 72);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    buttons_->addWidget(button);
}

RibbonActionGroup* RibbonGroup::addActionGroup()
{
    auto* group = new RibbonActionGroup(this);
    buttons_->addWidget(group);
    return group;
}

QString RibbonGroup::title() const
{
    return title_->text();
}

QList<QWidget*> RibbonGroup::rowWidgets() const
{
    QList<QWidget*> widgets;
    for (int i = 0; i < buttons_->count(); ++i)
        if (QWidget* widget = buttons_->itemAt(i)->widget())
            widgets.append(widget);
    return widgets;
}

void RibbonGroup::updateVisibility()
{
    const QList<QWidget*> widgets = rowWidgets();
    // isHidden() tells a widget's own state, whereas isVisible() would be false for every button
    // while the ribbon's tab is in the background. An empty row counts as shown, so a new group is
    // not hidden before it gets buttons.
    const bool anyShown =
        widgets.isEmpty() || std::any_of(widgets.begin(), widgets.end(), [](QWidget* w) { return !w->isHidden(); });
    // Acts only when the state differs, so the frequent changed signals do not cause needless show
    // and hide calls.
    if (anyShown == isHidden())
        setVisible(anyShown);
}

RibbonActionGroup::RibbonActionGroup(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setSpacing(2);
    column_->setContentsMargins(0, 0, 0, 0);
    // This stretch stays the last item and pushes the buttons to the top; addButton relies on its
    // place.
    column_->addStretch();
}

QToolButton* RibbonActionGroup::addAction(QAction* action)
{
    QToolButton* button = buttonFor(action, this);
    addButton(button);
    connect(action, &QAction::changed, button, [button, action] { button->setVisible(action->isVisible()); });
    return button;
}

void RibbonActionGroup::addButton(QToolButton* button)
{
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Inserts just before the stretch. With two buttons the count is 3, so the new one goes to
    // index 2 and the stretch moves to 3.
    column_->insertWidget(column_->count() - 1, button);
}

QList<QToolButton*> RibbonActionGroup::buttons() const
{
    QList<QToolButton*> buttons;
    for (int i = 0; i < column_->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(column_->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

RibbonWidget::RibbonWidget(QWidget* parent) : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    groups_ = new QHBoxLayout;
    groups_->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Groups get a layout of their own with the stretch outside it, so addGroup can simply append.
    outer->addLayout(groups_);
    outer->addStretch();
}

RibbonGroup* RibbonWidget::addGroup(const QString& title)
{
    auto* group = new RibbonGroup(title, this);
    groups_->addWidget(group);
    return group;
}

QList<RibbonGroup*> RibbonWidget::groups() const
{
    QList<RibbonGroup*> groups;
    for (int i = 0; i < groups_->count(); ++i)
        if (auto* group = qobject_cast<RibbonGroup*>(groups_->itemAt(i)->widget()))
            groups.append(group);
    return groups;
}

StackedRibbonWidget::StackedRibbonWidget(QWidget* parent) : QWidget(parent)
{
    const QPalette palette = QApplication::palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor mid = palette.color(QPalette::Mid);

    setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setContentsMargins(0, 0, 0, 0);
    tabs_->setAutoFillBackground(true);
    // Each arg() fills all places of the lowest marker left, so %1 to %3 take the base colour and
    // %4 to %6 the mid colour. The pane is moved up by 1px, and the selected tab's bottom border
    // in the base colour hides the line there. That tab has 19px side padding plus a 1px border,
    // matching the 20px of the others, so its text does not shift when selected. The last rule
    // keeps the hover colour off the selected tab.
    tabs_->setStyleSheet(
        QStringLiteral(
            "QTabWidget::pane {  border-top: 1px solid rgb(%4, %5, %6);  position: absolute;  top: -1px;}"
            "QTabBar::tab {  padding-top: 5px;  padding-bottom: 5px;  padding-left: 20px;  padding-right: 20px;  "
            "margin-top: 1px;}"
            "QTabBar::tab::!selected {  border-bottom: 1px solid rgb(%4, %5, %6);}"
            "QTabBar::tab:selected {  background-color: rgb(%1, %2, %3);  border-top: 1px solid rgb(%4, %5, %6);  "
            "border-right: 1px solid rgb(%4, %5, %6);  border-left: 1px solid rgb(%4, %5, %6);  padding-left: 19px;  "
            "padding-right  : 19px;  border-bottom: 1px solid rgb(%1, %2, %3);}"
            "QTabBar::tab:hover{  background-color: rgb(205, 232, 255);}"
            "QTabBar::tab:selected:hover {  background-color: rgb(%1, %2, %3);}")
            .arg(base.red())
            .arg(base.green())
            .arg(base.blue())
            .arg(mid.red())
            .arg(mid.green())
            .arg(mid.blue()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
}

RibbonWidget* StackedRibbonWidget::addRibbon(const QString& title, const QIcon& icon)
{
    auto* ribbon = new RibbonWidget(this);
    // addTab moves the ribbon from this widget into the tab widget, which owns it from then on.
    tabs_->addTab(ribbon, icon, title);
    return ribbon;
}

int StackedRibbonWidget::currentIndex() const
{
    return tabs_->currentIndex();
}

void StackedRibbonWidget::setCurrentIndex(int index)
{
    tabs_->setCurrentIndex(index);
}

} // namespace tamsor

#include "moc_ribbon_widget.cpp"
