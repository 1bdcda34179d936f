/*
 * Turns a form of check boxes into a WorldFilter and back, and keeps the choice in QSettings. The
 * boxes are the only state: filter() reads them afresh at each call, and setFilter() writes to
 * them and then emits changed once. Each changed, from a click or from setFilter(), runs
 * persistFilter() and updateResetButton(). The constructor loads the stored masks before it makes
 * these connections, so loading writes nothing back.
 */
#include "widgets/filter_world_widget.h"

#include "ui_filter_world_widget.h"

#include "cell/joint.h"

#include "icons/icons.h"

#include <QCheckBox>
#include <QSettings>

namespace editor {

namespace {

// The constructor reads these keys and persistFilter() writes them. Under a renamed key the stored
// choice is no longer found, and the default takes its place.
const QString typesKey = QStringLiteral("WorldFilter/types");
const QString jointTypesKey = QStringLiteral("WorldFilter/jointTypes");
const QString bodyTypesKey = QStringLiteral("WorldFilter/bodyTypes");
const QString showContentsKey = QStringLiteral("WorldFilter/showContents");

void setBit(std::int32_t& mask, std::int32_t bit, bool set)
{
    // The other bits keep their value: with mask 0b0101, setting bit 0b0010 gives 0b0111, and
    // clearing bit 0b0100 gives 0b0001.
    mask = set ? mask | bit : mask & ~bit;
}

} // namespace

FilterWorldWidget::FilterWorldWidget(QWidget* parent)
    : QWidget(parent), form_(std::make_unique<Ui::FilterWorldWidget>())
{
    form_->setupUi(this);
    // The form starts collapsed, with only the link that opens the advanced part in view.
    // showAdvanced() keeps the two links opposite to each other from here on.
    form_->advanced->hide();
    form_->hideAdvanced->hide();
    const std::pair<QCheckBox*, tamsor::Icon> icons[] = {{form_->groupContents, tamsor::Icon::ChildJoints},
                                                         {form_->links, tamsor::Icon::Link},
                                                         {form_->visual, tamsor::Icon::Eye},
                                                         {form_->collision, tamsor::Icon::ShowCollision},
                                                         {form_->fixed, tamsor::Icon::Joint},
                                                         {form_->revolute, tamsor::Icon::JointRevolute},
                                                         {form_->prismatic, tamsor::Icon::JointPrismatic},
                                                         {form_->mimics, tamsor::Icon::Chain},
                                                         {form_->groups, tamsor::Icon::JointGroup},
                                                         {form_->groupStates, tamsor::Icon::GroupState},
                                                         {form_->presetGroups, tamsor::Icon::Bricks}};
    for (const auto& [box, icon] : icons)
        box->setIcon(tamsor::icon(icon));
    adjustSize();

    // A key not stored yet falls back to the value of a default WorldFilter. The masks travel as
    // unsigned numbers: a mask of -1 is kept as 4294967295, which toInt() would refuse if the
    // store returned it as text.
    const QSettings settings;
    WorldFilter stored;
    stored.types = static_cast<std::int32_t>(settings.value(typesKey, stored.types).toUInt());
    stored.jointTypes = static_cast<std::int32_t>(settings.value(jointTypesKey, stored.jointTypes).toUInt());
    stored.bodyTypes = static_cast<std::int32_t>(settings.value(bodyTypesKey, stored.bodyTypes).toUInt());
    stored.showContents = settings.value(showContentsKey, stored.showContents).toBool();
    setFilter(stored);

    // Every check box of the form is taken, so a new one triggers saving by itself, but filter()
    // and setFilter() must still be taught its bit.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, &FilterWorldWidget::changed);
    connect(this, &FilterWorldWidget::changed, this, &FilterWorldWidget::persistFilter);
    connect(this, &FilterWorldWidget::changed, this, &FilterWorldWidget::updateResetButton);
    connect(form_->reset, &QPushButton::clicked, this, &FilterWorldWidget::reset);
    connect(form_->showAdvanced, &QLabel::linkActivated, this, [this] { showAdvanced(true); });
    connect(form_->hideAdvanced, &QLabel::linkActivated, this, [this] { showAdvanced(false); });
    // The changed signal from loading came before the connections, so the button's first state is
    // set by hand.
    updateResetButton();
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
FilterWorldWidget::~FilterWorldWidget() = default;

// Affects only what is seen: hidden boxes keep their check marks and still count in filter().
void FilterWorldWidget::showAdvanced(bool show)
{
    form_->advanced->setVisible(show);
    form_->hideAdvanced->setVisible(show);
    form_->showAdvanced->setVisible(!show);
}

// Bits that have no box come from the default filter, not from the one last given to setFilter();
// the same goes for the element sets.
WorldFilter FilterWorldWidget::filter() const
{
    // The default's bit 8 belongs to no joint type and stays, so the joint bit
    // of types stays set even while no joint type is checked.
    WorldFilter filter;
    setBit(filter.types, urdf::ElementType::Link, form_->links->isChecked());
    setBit(filter.types, urdf::ElementType::Mimic, form_->mimics->isChecked());
    setBit(filter.types, urdf::ElementType::Group, form_->groups->isChecked());
    setBit(filter.types, urdf::ElementType::PresetGroup, form_->presetGroups->isChecked());
    setBit(filter.types, urdf::ElementType::GroupState, form_->groupStates->isChecked());
    setBit(filter.jointTypes, urdf::JointType::Fixed, form_->fixed->isChecked());
    setBit(filter.jointTypes, urdf::JointType::Revolute, form_->revolute->isChecked());
    setBit(filter.jointTypes, urdf::JointType::Prismatic, form_->prismatic->isChecked());
    setBit(filter.bodyTypes, 1, form_->visual->isChecked());
    setBit(filter.bodyTypes, 2, form_->collision->isChecked());
    // The Body bit is only cleared here, never set: as soon as one body box is checked, it keeps
    // the default's value.
    if (filter.bodyTypes == 0)
        setBit(filter.types, urdf::ElementType::Body, false);
    filter.showContents = form_->groupContents->isChecked();
    return filter;
}

void FilterWorldWidget::setFilter(const WorldFilter& filter)
{
    // The boxes still emit toggled, but this widget's changed is held back. Otherwise
    // persistFilter() would run after the first box and store a mix of old and new choices. If the
    // caller had already blocked the signals, they stay blocked and the final changed is not
    // delivered either.
    const bool blocked = blockSignals(true);
    const auto has = [](std::int32_t mask, std::int32_t bit) { return (mask & bit) != 0; };
    form_->links->setChecked(has(filter.types, urdf::ElementType::Link));
    form_->mimics->setChecked(has(filter.types, urdf::ElementType::Mimic));
    form_->groups->setChecked(has(filter.types, urdf::ElementType::Group));
    form_->presetGroups->setChecked(has(filter.types, urdf::ElementType::PresetGroup));
    form_->groupStates->setChecked(has(filter.types, urdf::ElementType::GroupState));
    // A body or joint box needs both the bit of its kind in types and its own bit. With the Joint
    // bit clear and Fixed set in jointTypes, the fixed box is unchecked, and filter() then returns
    // jointTypes without Fixed.
    const bool bodies = has(filter.types, urdf::ElementType::Body);
    form_->visual->setChecked(bodies && has(filter.bodyTypes, 1));
    form_->collision->setChecked(bodies && has(filter.bodyTypes, 2));
    const bool joints = has(filter.types, urdf::ElementType::Joint);
    form_->fixed->setChecked(joints && has(filter.jointTypes, urdf::JointType::Fixed));
    form_->revolute->setChecked(joints && has(filter.jointTypes, urdf::JointType::Revolute));
    form_->prismatic->setChecked(joints && has(filter.jointTypes, urdf::JointType::Prismatic));
    form_->groupContents->setChecked(filter.showContents);
    blockSignals(blocked);
    emit changed();
}

void FilterWorldWidget::reset()
{
    setFilter(WorldFilter{});
}

void FilterWorldWidget::updateResetButton()
{
    form_->reset->setEnabled(filter() != WorldFilter{});
}

void FilterWorldWidget::persistFilter()
{
    const WorldFilter current = filter();
    QSettings settings;
    settings.setValue(typesKey, static_cast<std::uint32_t>(current.types));
    settings.setValue(jointTypesKey, static_cast<std::uint32_t>(current.jointTypes));
    settings.setValue(bodyTypesKey, static_cast<std::uint32_t>(current.bodyTypes));
    settings.setValue(showContentsKey, current.showContents);
}

} // namespace editor

#include "moc_filter_world_widget.cpp"
