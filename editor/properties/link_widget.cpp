#include "properties/link_widget.h"

#include "document/document.h"
#include "widgets/multiple_element_selector.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/props_binding.h"

#include <QFormLayout>
#include <QLabel>

#include <utility>
#include <vector>

namespace editor {

namespace {

std::function<bool()>& fixedPairsPreference()
{
    static std::function<bool()> preference;
    return preference;
}

// The live pages, for a preference change.
std::vector<LinkWidget*>& linkPages()
{
    static std::vector<LinkWidget*> pages;
    return pages;
}

} // namespace

LinkWidget::LinkWidget(QWidget* parent) : NamedElementWidget(parent), disabled_(new MultipleElementSelector(this))
{
    registerProperty(
        disabled_, [this](urdf::Element* element) { disabledChanged(element); }, tr("Set Disabled Collisions"));
    connect(disabled_, &MultipleElementSelector::itemsChanged, this, &LinkWidget::propertySlot);
    formLayout()->addRow(new QLabel(tr("Links with Collision Disabled"), this));
    formLayout()->addRow(disabled_);
    linkPages().push_back(this);
}

LinkWidget::~LinkWidget()
{
    std::erase(linkPages(), this);
}

void LinkWidget::setFixedPairsPreference(std::function<bool()> preference)
{
    fixedPairsPreference() = std::move(preference);
}

void LinkWidget::fixedPairsPreferenceChanged()
{
    for (LinkWidget* page : linkPages())
        page->updateRigidPartners();
}

void LinkWidget::load(urdf::Element* element)
{
    NamedElementWidget::load(element);
    auto* link = static_cast<urdf::Link*>(element);
    WorldFilter filter;
    filter.types = urdf::ElementType::Link;
    filter.jointTypes = 15;
    filter.bodyTypes = 3;
    filter.exceptElements = QSet<const urdf::Element*>{link};
    disabled_->setFilter(filter);
    const std::vector<urdf::Link*> partners = link->disabledCollisions();
    disabled_->setItems(std::vector<urdf::Element*>(partners.begin(), partners.end()));
    disabled_->setReadOnlyItems(rigidPartners(link));
}

void LinkWidget::unload()
{
    NamedElementWidget::unload();
    // Nothing may keep pointing at elements of a cell that may be gone.
    runUpdating([this] {
        disabled_->setItems({});
        disabled_->setReadOnlyItems({});
    });
}

std::vector<urdf::Element*> LinkWidget::rigidPartners(urdf::Link* link) const
{
    const std::function<bool()>& preference = fixedPairsPreference();
    if (!document() || !preference || !preference())
        return {};
    const urdf::Project& project = *document()->project();
    if (urdf::collisionLinks({link}, project).empty())
        return {};
    std::vector<urdf::Element*> attached;
    for (urdf::Link* other : link->connectedLinks(urdf::JointType::Fixed))
        attached.push_back(other);
    return urdf::collisionLinks(attached, project);
}

void LinkWidget::updateRigidPartners()
{
    urdf::Element* shown = element();
    if (!shown || shown->type() != urdf::ElementType::Link)
        return;
    runUpdating([this, shown] { disabled_->setReadOnlyItems(rigidPartners(static_cast<urdf::Link*>(shown))); });
}

void LinkWidget::disabledChanged(urdf::Element* element)
{
    if (element->type() != urdf::ElementType::Link || element != this->element())
        return;
    document()->setLinkDisabledCollisions(static_cast<urdf::Link*>(element), disabled_->items<urdf::Link>());
}

} // namespace editor

#include "moc_link_widget.cpp"
