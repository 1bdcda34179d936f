/*
 * Keeps the robot model, names, UUIDs, references, mesh filenames and mimics in step with the
 * element tree. Additions and removals arrive at childrenAdded and childrenRemoved; between
 * beginOperation and endOperation they are queued, and endOperation reduces the additions to the
 * roots still in the tree and handles them in one pass. keepNamesOf and clone leave one-time marks
 * that the next pass of childrenAdded uses up. Mimics and state validators are rebuilt from the
 * elements and records rather than patched, so the tree stays the source of what the model holds.
 */
#include "cell/world.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/mimic.h"
#include "cell/model_lookup.h"
#include "cell/tree_queries.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/expression/expression_evaluator.h"
#include "rm/model/joint.h"
#include "rm/model/world.h"
#include "rm/planning/expression_state_validator.h"
#include "rm/planning/planning_context.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace editor::urdf {

namespace {

const std::string rootLinkName = "world";

// First occurrences only, in list order.
std::vector<Element*> withoutDuplicates(const std::vector<Element*>& elements)
{
    std::unordered_set<const Element*> seen;
    std::vector<Element*> result;
    for (Element* element : elements) {
        if (seen.insert(element).second)
            result.push_back(element);
    }
    return result;
}

} // namespace

// The base class is initialised first, so robot->name is read before robot is moved into robot_.
World::World(std::unique_ptr<rm::World> robot, std::unique_ptr<rm::PlanningContext> planningContext)
    : Element(robot->name), robot_(std::move(robot)), planningContext_(std::move(planningContext)),
      meshFormatId_(defaultMeshFormatId)
{}

World::World(std::string name) : Element(name), robot_(createRobot(name)), meshFormatId_(defaultMeshFormatId)
{
    // The context takes a plain pointer to the robot model, so robot_ has to exist by now and must
    // outlive it.
    planningContext_ = std::make_unique<rm::PlanningContext>(robot_.get());
    setWorld(this);
}

World::~World()
{
    setWorld(nullptr);
    // The planning context refers to the robot model, so it goes first.
    planningContext_.reset();
    robot_.reset();
}

std::unique_ptr<Element> World::clone() const
{
    // Copies what the world itself holds but none of its child elements.
    auto copy = std::make_unique<World>(name());
    copy->stateValidators = stateValidators;
    copy->keptUrdfNames = keptUrdfNames;
    copy->keptSrdfNames = keptSrdfNames;
    copy->meshFormatId_ = meshFormatId_;
    // The first childrenAdded pass on the copy then keeps names and UUIDs as they are instead of
    // making them unique.
    copy->adoptVerbatim_ = true;
    copy->robot_->extras = robot_->extras;
    copy->robot_->semanticExtras = robot_->semanticExtras;
    copy->robot_->rootLink->extras = robot_->rootLink->extras;
    return copy;
}

rm::Link* World::modelRootLink() const
{
    return robot_->rootLink;
}

bool World::isNameAvailable(const std::string& name, const Element* except) const
{
    if (name == rootLinkName)
        return false;
    for (const Element* element : descendantElements(this)) {
        // Elements of every kind count here, not only the uniquely named ones. A null except
        // leaves nobody out.
        if (element != except && element->name() == name)
            return false;
    }
    return name != this->name();
}

std::vector<Element*> World::parentCandidates(const Element* element)
{
    std::vector<Element*> result;
    for (Element* candidate : descendantElements(this)) {
        if (candidate->canAdopt(element))
            result.push_back(candidate);
    }
    // The present parent is offered without asking canAdopt.
    if (Element* parent = element->parent())
        result.push_back(parent);
    if (canAdopt(element))
        result.push_back(this);
    return result;
}

void World::setMeshFormatId(std::string formatId)
{
    meshFormatId_ = std::move(formatId);
    assignMeshFilenames(*this);
}

void World::meshShapeChanged()
{
    meshNumberingStale_ = true;
    // During an operation the flag just waits: endOperation ends in childrenAdded, which assigns
    // the filenames and clears it.
    if (!inOperation_)
        renumberMeshFiles();
}

void World::renumberMeshFiles()
{
    if (!meshNumberingStale_)
        return;
    meshNumberingStale_ = false;
    assignMeshFilenames(*this);
}

void World::keepNamesOf(const std::vector<Element*>& roots)
{
    // The UUID is kept beside the address so that another element later created at the same
    // address is not taken for the one that returns.
    for (const Element* root : roots)
        returning_.emplace_back(root, root->uuid());
}

void World::beginOperation()
{
    inOperation_ = true;
}

void World::endOperation()
{
    // Elements that left the world again during the operation (or were
    // destroyed) are dropped: only those still in the tree are looked at.
    const std::vector<Element*> present = descendantElements(this);
    const std::unordered_set<const Element*> inTree(present.begin(), present.end());
    std::vector<Element*> added;
    // Queued pointers may be dangling, so they are only compared with the addresses in the tree
    // and not dereferenced until they are found there.
    for (Element* element : withoutDuplicates(pendingAdded_)) {
        if (inTree.count(element))
            added.push_back(element);
    }
    // An element added inside another added one is covered by that one's subtree; keeping both
    // would process it twice.
    added = subtreeRoots(added);
    pendingAdded_.clear();
    pendingRemoved_.clear();
    // Has to be cleared before the two calls below, which would otherwise queue their work again.
    inOperation_ = false;
    childrenRemoved({});
    // Runs even when nothing was added, so a waiting mesh numbering is settled and the one-time
    // marks are used up.
    childrenAdded(added);
}

void World::childrenAdded(const std::vector<Element*>& elements)
{
    if (inOperation_) {
        pendingAdded_.insert(pendingAdded_.end(), elements.begin(), elements.end());
        return;
    }
    // Both marks are taken only after the early return above, so they survive an operation's
    // queued calls and are used by the pass at its end.
    const bool verbatim = std::exchange(adoptVerbatim_, false);
    const std::vector<std::pair<const Element*, tamsor::Uuid>> returning = std::exchange(returning_, {});
    const auto returns = [&](const Element* element) {
        return std::find(returning.begin(), returning.end(), std::pair(element, element->uuid())) != returning.end();
    };
    // The new elements are already in the tree, so both lists include them. That gives uniqueName
    // the entry it expects for each name.
    std::vector<std::string> names = sortedNames(this);
    const std::vector<tamsor::Uuid> uuids = sortedUuids(this);
    // This also settles the numbering a shape change left waiting.
    meshNumberingStale_ = false;

    if (verbatim) {
        assignMeshFilenames(*this);
        // References are still turned into UUID form, but names and UUIDs stay untouched, so no
        // targets need to be remembered first.
        for (Element* element : elements)
            normaliseReferences(element);
        updateMimics();
        return;
    }

    // What every reference of the new elements means, decided before names and
    // UUIDs change: the nearest target, so that a reference inside one of
    // several copies (which share names and UUIDs) stays inside that copy.
    struct Resolved
    {
        HasReferences* holder;
        ref::Base reference;
        const Element* target;
    };
    std::vector<Resolved> resolved;
    for (Element* element : elements) {
        for (HasReferences* holder : subtreeOfType<HasReferences>(element)) {
            for (const ref::Base& reference : holder->references()) {
                // The target is remembered as a pointer, which stays valid through the renaming
                // and the new UUIDs below. References that do not resolve are left to
                // normaliseReferences.
                if (const Element* target = ref::follow(holderElement(holder), reference))
                    resolved.push_back({holder, reference, target});
            }
        }
    }

    for (Element* element : elements) {
        // A returning element keeps its names and UUIDs, and so does its whole subtree.
        if (returns(element))
            continue;
        for (auto* named : subtreeOfType<UniquelyNamed<Element>>(element)) {
            std::string fresh = uniqueName(named->name(), names);
            if (fresh != named->name())
                named->storeName(fresh);
        }
        for (Element* item : subtree(element)) {
            const auto run = std::equal_range(uuids.begin(), uuids.end(), item->uuid());
            // The UUID list is not updated along the way. With an original and two new copies the
            // count is 3 for both copies, so each gets a fresh UUID, while the original is not
            // among the new elements and keeps its own.
            if (run.second - run.first >= 2)
                item->regenerateUuid();
        }
    }
    // Named after the links as they are now: copies of a robot get files of
    // their own links, the names an opened cell gives them again.
    assignMeshFilenames(*this);
    for (const Resolved& entry : resolved) {
        const ref::Base now(entry.target);
        // A reference that already equals the target's present one needs no change. The rest must
        // be moved before normaliseReferences runs, which would look up the old names and UUIDs
        // and could find another element or none.
        if (!(entry.reference == now))
            entry.holder->replaceReference(entry.reference, now);
    }
    for (Element* element : elements)
        normaliseReferences(element);
    updateMimics();
}

void World::childrenRemoved(const std::vector<Element*>& elements)
{
    // The robot model must not keep mimic records that point at joints which
    // left it: those joints may be destroyed before the operation ends.
    for (Element* element : elements) {
        for (Joint* joint : subtreeOfType<Joint>(element))
            clearMimicRecords(joint->modelJoint());
    }
    // The records above are cleared at once even during an operation; only the rebuilding of
    // mimics waits for its end.
    if (inOperation_) {
        pendingRemoved_.insert(pendingRemoved_.end(), elements.begin(), elements.end());
        return;
    }
    updateMimics();
}

void World::updateMimics()
{
    // Everything is cleared first, so a mimic whose element is gone leaves no record behind and
    // the function can be called at any time to the same effect.
    for (const auto& joint : robot_->joints) {
        if (joint->mimic)
            joint->clearMimic();
    }
    for (Mimic* mimic : descendantsOfType<Mimic>(this)) {
        Joint* joint = mimic->joint();
        // A mimic element without a joint contributes nothing.
        if (!joint)
            continue;
        const auto variables = mimic->nameToModelJoint();
        std::map<std::string, rm::Joint*> bound;
        for (const auto& [name, modelJoint] : variables)
            bound.emplace(name, const_cast<rm::Joint*>(modelJoint));
        // The expression is built on the same name-to-joint map that is handed over with it, so
        // its variables and the joints bound to them agree.
        joint->modelJoint()->setMimic(bound, rm::makeMimicExpression(mimic->expression(), bound));
    }
}

void World::updateMimicsUnlessDeferred()
{
    // An operation rebuilds the mimics when it ends, so doing it earlier would be wasted work on a
    // half-changed tree.
    if (!inOperation_)
        updateMimics();
}

void World::applyStateValidators()
{
    // Without this, each call would add the same validators once more.
    planningContext_->clearStateValidators();
    for (const StateValidator& record : stateValidators) {
        rm::ExpressionStateValidator::Variables variables;
        for (const auto& [key, name] : record.variables) {
            if (const auto* joint = std::get_if<ref::Typed<const Joint*>>(&key)) {
                // A variable whose reference does not resolve is left out, and the validator is
                // still added with the remaining ones.
                if (const Joint* element = ref::followJoint(this, *joint))
                    variables.emplace(name, element->modelJoint());
            } else if (const auto* link = std::get_if<ref::Typed<Link*>>(&key)) {
                if (const Link* element = ref::followLink(this, *link))
                    variables.emplace(name, element->modelLink());
            }
        }
        planningContext_->addStateValidator(record.name,
                                            rm::ExpressionStateValidator(record.expression, std::move(variables)));
    }
}

rm::AllowedCollisionMatrix World::collisionMatrix() const
{
    // Built afresh on each call from the links' own lists, so changing the returned matrix does
    // not change the elements.
    rm::AllowedCollisionMatrix matrix(robot_.get());
    for (const Link* link : descendantsOfType<Link>(this)) {
        for (const Link* partner : link->disabledCollisions()) {
            matrix.setEnabled(link->modelLink(), partner->modelLink(), false);
        }
    }
    return matrix;
}

Link* World::linkByName(const std::string& name) const
{
    return findLinkByName(this, name);
}

std::map<const rm::Joint*, Joint*> jointsByModelJoint(const Element* element)
{
    std::map<const rm::Joint*, Joint*> result;
    // Covers what lies below element, not element itself. Model joints without a Joint element
    // have no entry, so callers must expect a lookup to fail.
    for (Joint* joint : descendantsOfType<Joint>(element))
        result[joint->modelJoint()] = joint;
    return result;
}

std::map<const rm::Link*, Link*> linksByModelLink(const Element* element)
{
    std::map<const rm::Link*, Link*> result;
    for (Link* link : descendantsOfType<Link>(element))
        result[link->modelLink()] = link;
    return result;
}

std::unique_ptr<rm::World> createRobot(const std::string& name)
{
    return std::make_unique<rm::World>(name);
}

} // namespace editor::urdf
