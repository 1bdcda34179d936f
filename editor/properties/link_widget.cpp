/*
 * Shows what places a link and edits the links its collisions are disabled with. load fills the
 * note and the list; a change in the list runs through propertySlot to disabledChanged, which
 * stores the pairs in the document. Partners joined by fixed joints are added as read-only entries
 * while a preference is on. That preference and the register of live pages are shared by all
 * pages, so one call can refresh them all.
 */
#include "properties/link_widget.h"

#include "document/document.h"
#include "models/view_state.h"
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

// Holds an empty function until the application sets one, and rigidPartners takes empty as off.
std::function<bool()>& fixedPairsPreference()
{
    static std::function<bool()> preference;
    return preference;
}

// The live pages, for a preference change.
std::vector<LinkWidget*>& linkPages()
{
    // The constructor adds a page and the destructor removes it, so the loop over the pages meets
    // no deleted one.
    static std::vector<LinkWidget*> pages;
    return pages;
}

// These are the targets of the links in the note. QLabel hands them back through linkActivated,
// and selectPlacingJoints tells from them which joints are meant.
const QString ownJoint = QStringLiteral("joint");
const QString jointsBelow = QStringLiteral("below");

} // namespace

LinkWidget::LinkWidget(QWidget* parent)
    : NamedElementWidget(parent), placement_(new QLabel(this)), disabled_(new MultipleElementSelector(this))
{
    // A link has no place of its own on this page: the note says what places it, where the user
    // looks for its transform.
    placement_->setObjectName(QStringLiteral("placement"));
    placement_->setWordWrap(true);
    // With the format fixed to rich text, any name put into the note must be escaped first.
    placement_->setTextFormat(Qt::RichText);
    placement_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(placement_, &QLabel::linkActivated, this, &LinkWidget::selectPlacingJoints);
    formLayout()->addRow(placement_);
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
    // Storing the function refreshes no page; fixedPairsPreferenceChanged does that.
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
    // The link itself is left out of the choice, so it cannot be paired with itself.
    filter.exceptElements = QSet<const urdf::Element*>{link};
    disabled_->setFilter(filter);
    const std::vector<urdf::Link*> partners = link->disabledCollisions();
    // A vector of links does not convert to a vector of elements, hence the copy through
    // iterators.
    disabled_->setItems(std::vector<urdf::Element*>(partners.begin(), partners.end()));
    disabled_->setReadOnlyItems(rigidPartners(link));
    showPlacement(link);
}

void LinkWidget::showPlacement(const urdf::Link* link)
{
    if (const urdf::Joint* joint = link->parentJoint()) {
        // Escaping keeps a name such as "a<b" from being read as markup. Both arguments go into
        // one arg call, so a "%1" inside the name is not replaced in a second pass.
        placement_->setText(tr("Placed by its joint <a href=\"%1\">%2</a>, which the Manipulation panel moves.")
                                .arg(ownJoint, QString::fromStdString(joint->name()).toHtmlEscaped()));
        return;
    }
    QString text = tr("No joint places this link: it stays at the world's origin.");
    if (!link->childrenOfType<urdf::Joint>().empty())
        text +=
            QLatin1Char(' ') + tr("To move its parts, <a href=\"%1\">select the joints below it</a>.").arg(jointsBelow);
    placement_->setText(text);
}

void LinkWidget::selectPlacingJoints(const QString& which)
{
    // The cast also yields null when no element is shown.
    auto* link = dynamic_cast<urdf::Link*>(element());
    if (!link || !document())
        return;
    QList<tamsor::ProjectItem*> joints;
    if (which == ownJoint) {
        if (urdf::Joint* joint = link->parentJoint())
            joints << joint;
    } else {
        for (urdf::Joint* joint : link->childrenOfType<urdf::Joint>())
            joints << joint;
    }
    // With no joint found, the current selection stays instead of being cleared.
    if (!joints.isEmpty())
        document()->viewState().setSelection(joints);
}

void LinkWidget::unload()
{
    NamedElementWidget::unload();
    // Nothing may keep pointing at elements of a cell that may be gone.
    runUpdating([this] {
        // itemsChanged is connected to propertySlot, so the emptying runs inside runUpdating: it
        // is the page's own change, not an edit of the link's pairs.
        disabled_->setItems({});
        disabled_->setReadOnlyItems({});
    });
    placement_->clear();
}

std::vector<urdf::Element*> LinkWidget::rigidPartners(urdf::Link* link) const
{
    const std::function<bool()>& preference = fixedPairsPreference();
    // The function is tested before it is called, because calling an empty std::function throws.
    if (!document() || !preference || !preference())
        return {};
    const urdf::Project& project = *document()->project();
    if (urdf::collisionLinks({link}, project).empty())
        return {};
    // Collected as elements because collisionLinks takes those; it then keeps the partners that
    // matter for collisions.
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
    // Only the greyed entries are replaced; the pairs the user can edit stay as they are.
    runUpdating([this, shown] { disabled_->setReadOnlyItems(rigidPartners(static_cast<urdf::Link*>(shown))); });
}

void LinkWidget::disabledChanged(urdf::Element* element)
{
    // The list holds the shown link's partners. Writing it to another selected link would
    // overwrite that link's pairs with these.
    if (element->type() != urdf::ElementType::Link || element != this->element())
        return;
    document()->setLinkDisabledCollisions(static_cast<urdf::Link*>(element), disabled_->items<urdf::Link>());
}

} // namespace editor

#include "moc_link_widget.cpp"
