/*
 * Edits what a group contains and which group it belongs to. Loading fills the two selectors from
 * the group, and a change in either reaches its registered handler through the base page's
 * propertySlot. The handlers write through the document, and a change of contents also gives newly
 * added movable joints a value in the group's states.
 */
#include "properties/group_widget.h"

#include "document/document.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"

#include <QFormLayout>

#include <algorithm>

namespace editor {

GroupWidget::GroupWidget(QWidget* parent)
    : NamedElementWidget(parent), contents_(new MultipleElementSelector(this)), groupParent_(new ElementSelector(this))
{
    // Joints, links and groups can be members, while the parent field offers groups alone.
    WorldFilter contentsFilter;
    contentsFilter.types = urdf::ElementType::Joint | urdf::ElementType::Link | urdf::ElementType::Group;
    contents_->setFilter(contentsFilter);
    WorldFilter parentFilter;
    parentFilter.types = urdf::ElementType::Group;
    groupParent_->setFilter(parentFilter);

    registerProperty(
        contents_, [this](urdf::Element* element) { elementsChanged(element); }, tr("Modify Group Contents"));
    registerProperty(
        groupParent_, [this](urdf::Element* element) { groupParentChanged(element); }, tr("Change Group Parent"));
    connect(contents_, &MultipleElementSelector::itemsChanged, this, &GroupWidget::propertySlot);
    connect(groupParent_, &ElementSelector::selectedItemChanged, this, &GroupWidget::propertySlot);

    formLayout()->addRow(tr("Group Parent"), groupParent_);
    formLayout()->addRow(contents_);
    setParentVisible(false);
}

void GroupWidget::load(urdf::Element* element)
{
    NamedElementWidget::load(element);
    // The parent row stays hidden whatever the base load did.
    setParentVisible(false);
    auto* group = static_cast<urdf::Group*>(element);
    contents_->setItems(group->elements());
    groupParent_->setElement(group->parentGroup());
}

void GroupWidget::elementsChanged(urdf::Element* element)
{
    if (element->type() != urdf::ElementType::Group)
        return;
    auto* group = static_cast<urdf::Group*>(element);
    // The old contents are copied before the document changes them, since the comparison below
    // needs both lists.
    const std::vector<urdf::Element*> old = group->elements();
    const std::vector<urdf::Element*> current = contents_->items<urdf::Element>();
    document()->setGroupElements(group, current);
    std::vector<const urdf::Joint*> added;
    for (urdf::Element* candidate : current) {
        // Only directly added joints count. Going from j1 to j1, a revolute j2 and a link gives j2
        // alone; joints that come with an added link or nested group are not looked up.
        if (std::find(old.begin(), old.end(), candidate) != old.end() || candidate->type() != urdf::ElementType::Joint)
            continue;
        const auto* joint = static_cast<const urdf::Joint*>(candidate);
        if (joint->jointType() == urdf::JointType::Revolute || joint->jointType() == urdf::JointType::Prismatic)
            added.push_back(joint);
    }
    // Each group state directly under the group gets the new joints pinned at 0. This follows
    // setGroupElements, so the joints are already members when their values are set.
    for (urdf::GroupState* state : group->childrenOfType<urdf::GroupState>())
        for (const urdf::Joint* joint : added)
            document()->setGroupStateValue(state, joint, 0.0, true);
}

void GroupWidget::groupParentChanged(urdf::Element* element)
{
    if (element->type() != urdf::ElementType::Group)
        return;
    auto* group = static_cast<urdf::Group*>(element);
    urdf::Element* named = groupParent_->currentElement();
    // An empty field, or an element that is not a group, gives null, which stands for no parent
    // group.
    auto* target = named && named->type() == urdf::ElementType::Group ? static_cast<urdf::Group*>(named) : nullptr;
    // Naming the present parent again makes no document change, so filling the field in load is
    // harmless even if it signals. A group cannot be made its own parent.
    if (target == group->parentGroup() || target == group)
        return;
    document()->changeGroupParent(group, target);
    // Sets the field to the group that was applied, or empties its element when there is none.
    groupParent_->setElement(target);
}

} // namespace editor

#include "moc_group_widget.cpp"
