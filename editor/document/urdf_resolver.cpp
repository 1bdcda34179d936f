/*
 * Matches a dropped element and its target to one of eight typed handlers, and after a successful
 * move offers to take the element out of groups it has left. The constructor fills the dispatch
 * table, canMove only looks a pair up in it, and removeFromGroups looks it up again before it runs
 * the handler. Two helpers serve such moves: one asks whether to keep the world position, the
 * other supplies joint values updated to the current model. The document and the retain flag are
 * shared state, set through the setters in the header.
 */
#include "document/urdf_resolver.h"

#include "document/asker.h"
#include "document/document.h"
#include "document/undo_macro.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"

#include "rm/model/state.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <set>

namespace editor {

namespace {

// Binds a handler of the resolver as the dispatcher's typed function.
template <typename A, typename B>
std::function<bool(A*, B*)> handler(UrdfResolver* resolver, bool (UrdfResolver::*function)(A*, B*))
{
    // The bound function keeps a plain pointer to the resolver, which stays valid because the
    // dispatcher is a member of that resolver.
    return std::bind(function, resolver, std::placeholders::_1, std::placeholders::_2);
}

} // namespace

UrdfResolver::UrdfResolver(QObject* parent) : QObject(parent)
{
    // The element types of each entry are deduced from the handler's parameters, so a new kind of
    // drop needs a handler and one more line here.
    dispatcher_.add(handler(this, &UrdfResolver::moveLinkToJoint));
    dispatcher_.add(handler(this, &UrdfResolver::moveJointToLink));
    dispatcher_.add(handler(this, &UrdfResolver::dropLinkOntoLink));
    dispatcher_.add(handler(this, &UrdfResolver::moveBodyToLink));
    dispatcher_.add(handler(this, &UrdfResolver::moveLinkToWorld));
    dispatcher_.add(handler(this, &UrdfResolver::moveGroupToWorld));
    dispatcher_.add(handler(this, &UrdfResolver::moveMeasurements));
    dispatcher_.add(handler(this, &UrdfResolver::moveCalibrations));
}

UrdfResolver::~UrdfResolver() = default;

bool UrdfResolver::canMove(urdf::Element* element, urdf::Element* target) const
{
    return element != target && dispatcher_.canDispatch(element, target);
}

bool UrdfResolver::removeFromGroups(urdf::Element* element, urdf::Element* target)
{
    if (!document_ || !canMove(element, target))
        return false;

    // Decided before anything moves: the groups that list the element itself
    // and do not cover the target. Child order keeps the question stable.
    std::vector<urdf::Group*> leaving;
    for (urdf::Group* group : urdf::childGroups(document_->project()->world())) {
        const std::vector<urdf::Element*> members = group->elements();
        if (std::find(members.begin(), members.end(), element) == members.end())
            continue;
        // A group that lists the element but also covers the target is left alone, since the
        // element stays within its reach after the move.
        const std::vector<urdf::Element*> covered = group->encompassedElements();
        if (std::find(covered.begin(), covered.end(), target) == covered.end())
            leaving.push_back(group);
    }

    // False means that nothing moved, so the groups must stay as they are.
    if (!dispatcher_.dispatch(element, target))
        return false;
    if (leaving.empty())
        return true;

    const QString word = leaving.size() == 1 ? tr("group") : tr("groups");
    QStringList names;
    for (const urdf::Group* group : leaving)
        names << QString::fromStdString(group->name());
    const QString text =
        tr("The item you are moving is in the %1 %2. Remove it from %1?").arg(word, names.join(tr(", ")));
    // Declining still returns true, because the move itself is already done.
    if (!asker().question(tr("Moving out of group"), text))
        return true;

    const std::vector<urdf::Element*> below = urdf::subtree(element);
    const std::set<const urdf::Element*> gone(below.begin(), below.end());
    // Opened only after the question, so a refusal records no empty step, and one undo brings the
    // element back into all the groups.
    UndoMacro macro(*document_->undoStack(), tr("Remove item from groups"));
    for (urdf::Group* group : leaving) {
        std::vector<urdf::Element*> members = group->elements();
        // Members below the moved element go as well, even where the group lists them separately.
        std::erase_if(members, [&](const urdf::Element* member) { return gone.count(member) != 0; });
        document_->setGroupElements(group, std::move(members));
    }
    return true;
}

bool UrdfResolver::askRetainGlobalTransform(const urdf::Element* element)
{
    if (retainAll_)
        return true;
    const QString name = element->name().empty() ? tr("this item") : QString::fromStdString(element->name());
    switch (asker().questionYesToAll(tr("Retain Global Transform"),
                                     tr("Would you like to retain the global position of %1?").arg(name))) {
    case Asker::Answer::YesToAll:
        retainAll_ = true;
        return true;
    case Asker::Answer::Yes:
        return true;
    // A No is not remembered, so the next element asks again.
    case Asker::Answer::No:
        break;
    }
    return false;
}

// Needs a document. The update is made on a local copy, which is returned by value.
rm::State UrdfResolver::currentState() const
{
    rm::State state = document_->state();
    if (!state.isCurrent())
        state.update();
    return state;
}

} // namespace editor

#include "moc_urdf_resolver.cpp"
