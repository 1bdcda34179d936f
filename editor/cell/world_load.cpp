// Building a World's element tree from a robot model read from URDF and SRDF.

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/kept_names.h"
#include "cell/link.h"
#include "cell/mimic.h"
#include "cell/model_lookup.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/world.h"
#include "rm/planning/expression_state_validator.h"
#include "rm/planning/planning_context.h"

#include <QDebug>

#include <map>
#include <stdexcept>

namespace editor::urdf {

namespace {

// Appends without hooks: the robot model already holds everything.
template <typename T>
T* append(Element* parent, std::unique_ptr<T> child)
{
    // The raw pointer is taken before the move, which leaves child null. The parent owns the
    // element afterwards, so callers only borrow the result.
    T* appended = child.get();
    // Naming the base class in the call switches off virtual dispatch, so an override of addChild
    // in the parent's class does not run.
    parent->tamsor::ProjectItem::addChild(std::move(child));
    return appended;
}

// The elements made for the robot model's joints and links, gathered while
// the tree is built rather than searched for afterwards.
struct ModelElements
{
    // Both maps are keyed by the address of the model object, so names that repeat cannot mix up
    // two elements. linkList holds the same links in the order they were met, each parent before
    // its children.
    std::map<const rm::Joint*, Joint*> joints;
    std::map<const rm::Link*, Link*> links;
    std::vector<Link*> linkList;
};

// Walks the model depth first. The element for link must already be in the tree; this adds its
// bodies and joints, then calls itself for the link behind each joint.
void fillLink(Link* element, rm::Link* link, ModelElements& made)
{
    made.links.emplace(link, element);
    made.linkList.push_back(element);
    // A body carries only its kind and its position in the model's list. A link with two visuals
    // and one collision gets Visual 0, Visual 1 and Collision 0, so these indices have to match
    // the model's vectors.
    for (std::size_t i = 0; i < link->visuals.size(); ++i)
        append(element, std::make_unique<Body>(Body::Visual, static_cast<std::int32_t>(i)));
    for (std::size_t i = 0; i < link->collisions.size(); ++i)
        append(element, std::make_unique<Body>(Body::Collision, static_cast<std::int32_t>(i)));
    for (rm::Joint* joint : link->childJoints) {
        Joint* jointElement = append(element, std::make_unique<Joint>(joint));
        made.joints.emplace(joint, jointElement);
        // A joint without a child link still gets its element and map entry; the branch just ends
        // there.
        if (joint->childLink) {
            Link* child = append(jointElement, std::make_unique<Link>(joint->childLink));
            fillLink(child, joint->childLink, made);
        }
    }
}

// Turns a model pointer into its element, or ends the load with an exception. The last three
// parameters serve only the message, for example: Joint "j1" of "arm" has no element in the cell.
template <typename Map, typename Key>
auto lookup(const Map& map, Key key, const char* what, const std::string& name, const std::string& owner)
{
    const auto it = map.find(key);
    if (it == map.end())
        throw std::runtime_error(std::string(what) + " \"" + name + "\" of \"" + owner
                                 + "\" has no element in the cell");
    return it->second;
}

// Replaces the model's own error with one that names the group and both ends of the chain. An end
// that is null appears as an empty name.
std::vector<rm::Joint*> chainJoints(const rm::Chain& chain, const std::string& group)
{
    try {
        return chain.joints();
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Chain of \"" + group + "\" from \"" + (chain.baseLink ? chain.baseLink->name : "")
                                 + "\" to \"" + (chain.tipLink ? chain.tipLink->name : "")
                                 + "\" does not lead from its base link to its tip link");
    }
}

// Such joints never reach fillLink, so they are missing from the joint map. Callers test for them
// before lookup, which would throw.
bool isRootJoint(const rm::Joint* joint, const rm::World& robot)
{
    return joint->parentLink == robot.rootLink;
}

// The element of the first model object of each name, as the readers find
// names: the model's list is in the order of the document.
template <typename T, typename Model>
std::map<std::string, T*> elementsByName(const std::vector<std::unique_ptr<Model>>& list,
                                         const std::map<const Model*, T*>& elements)
{
    std::map<std::string, T*> result;
    for (const auto& object : list) {
        // An object without an element, such as the root link, is passed over, so a later object
        // of the same name can still take the entry.
        if (const auto it = elements.find(object.get()); it != elements.end())
            result.try_emplace(object->name, it->second);
    }
    return result;
}

// Unlike lookup, a name that is not found is no error here: the reference stays empty.
template <typename T>
std::optional<ref::Base> referenceByName(const std::map<std::string, T*>& elements, const std::string& name)
{
    const auto it = elements.find(name);
    return it == elements.end() ? std::nullopt : std::optional<ref::Base>(ref::Base(it->second));
}

// What the description listed, bound to the elements it named: the forms
// then follow renames and copies of those elements.
struct ListedNames
{
    std::map<std::string, Joint*> joints;
    std::map<std::string, Link*> links;
    std::map<std::string, Group*> groups;

    // The listed name is kept even when no element answers to it. A chain needs two references,
    // its base through name and its tip through tip, both looked up among the links; the other
    // kinds fill only element.
    ListedMember member(const rm::SemanticMember& listed) const
    {
        ListedMember result{listed.kind, std::nullopt, std::nullopt, listed.name};
        switch (listed.kind) {
        case rm::SemanticMember::Kind::Chain:
            result.element = referenceByName(links, listed.name);
            result.tip = referenceByName(links, listed.tip);
            break;
        case rm::SemanticMember::Kind::Joint:
            result.element = referenceByName(joints, listed.name);
            break;
        case rm::SemanticMember::Kind::Link:
            result.element = referenceByName(links, listed.name);
            break;
        case rm::SemanticMember::Kind::Group:
            result.element = referenceByName(groups, listed.name);
            break;
        }
        return result;
    }

    // The listed value is stored whole beside the reference, so an unknown joint name loses
    // nothing.
    ListedValue value(const rm::SemanticValue& listed) const
    {
        return ListedValue{referenceByName(joints, listed.joint), listed};
    }
};

} // namespace

namespace {

// Fills each link's set from the matrix, asking about a pair once from either side: three links
// make six queries. Each link must have its model link, whose index serves as the key.
void setDisabledCollisions(const std::vector<Link*>& links, const rm::AllowedCollisionMatrix& matrix)
{
    // Sorting by model index makes the order of insertion independent of the order in which the
    // caller gathered the links.
    std::map<std::int64_t, Link*> byIndex;
    for (Link* link : links)
        byIndex[link->modelLink()->index] = link;
    // Every link of one tree reaches every other, so the references are made
    // by UUID at once instead of being searched for; they resolve on first use.
    for (const auto& [index, link] : byIndex) {
        // Earlier contents are dropped first, so a repeated call replaces the sets instead of
        // adding to them.
        Link::ReferenceSet& set = link->referenceSet();
        set.clear();
        for (const auto& [otherIndex, other] : byIndex) {
            if (other != link && !matrix.isEnabled(link->modelLink(), other->modelLink()))
                set.insert(ref::Typed<Link*>(other));
        }
    }
}

} // namespace

// For a tree that already stands: the links are searched for here, while load passes the list it
// gathered on the way.
void World::loadDisabledCollisions(World& world, const rm::AllowedCollisionMatrix& matrix)
{
    setDisabledCollisions(descendantsOfType<Link>(&world), matrix);
}

// Works in passes, because later ones need the elements of earlier ones: links and joints, mimics,
// groups, group states, validators, calibrations. When a pass throws, the partly built world is
// destroyed together with the two models it adopted.
std::unique_ptr<World> World::load(std::unique_ptr<rm::World> robot, std::unique_ptr<rm::PlanningContext> context)
{
    // Taken before the move below empties robot. The world owns the model from then on, so the
    // pointer stays valid to the end of this function.
    rm::World* model = robot.get();
    auto world = std::make_unique<World>(std::move(robot), std::move(context));
    ModelElements made;

    for (rm::Joint* joint : model->rootLink->childJoints) {
        if (!joint->childLink)
            continue;
        // Joints from the root link have no element: the cell joins every top
        // link to the root rigidly and in place.
        if (joint->variableCount() != 0 || !joint->origin.isApprox(Eigen::Isometry3d::Identity()))
            qWarning().noquote() << QString::fromStdString("Joint \"" + joint->name
                                                           + "\" from the root link is not fixed in place; the cell "
                                                             "cannot show it as an element");
        // The link hangs directly below the world, with no joint element between them. This
        // happens after the warning too, so a moving or displaced root joint does not stop the
        // load.
        Link* link = append(world.get(), std::make_unique<Link>(joint->childLink));
        fillLink(link, joint->childLink, made);
    }

    const auto& joints = made.joints;
    const auto& links = made.links;

    // Mimics need a pass of their own, since a joint may follow one that the walk reaches later;
    // by now the map holds all joints. A null result adds nothing.
    for (const auto& [modelJoint, joint] : joints) {
        if (std::unique_ptr<Mimic> mimic = Mimic::fromModelJoint(joint->modelJoint(), joints))
            append(joint, std::move(mimic));
    }

    // append runs no hooks, so the world is set here for the tree built so far. Groups, states and
    // calibrations come later and get their own setWorld call.
    world->setWorld(world.get());
    setDisabledCollisions(made.linkList, world->planningContext().collisionMatrix);

    std::map<const rm::JointGroup*, Group*> groups;
    ListedNames listed;
    listed.joints = elementsByName(model->joints, made.joints);
    listed.links = elementsByName(model->links, made.links);
    // All group elements are made before any member is bound, so a group can list one that stands
    // further down in the document.
    for (const auto& group : model->groups) {
        Group* element = group->preset ? append(world.get(), std::make_unique<PresetGroup>(group->name))
                                       : append(world.get(), std::make_unique<Group>(group->name));
        element->setWorld(world.get());
        // The extras can be moved out because the model's groups are removed further down.
        element->semanticExtras = std::move(group->extras);
        groups[group.get()] = element;
        // The reader takes the last group of a name a document repeats.
        listed.groups[group->name] = element;
    }
    for (const auto& group : model->groups) {
        for (const rm::SemanticMember& member : group->listedMembers)
            groups.at(group.get())->listedMembers.push_back(listed.member(member));
    }
    // Each pair with the link the description named first; a pair with the
    // root link, which has no element, with its other link.
    const std::string& rootName = model->rootLink->name;
    // With a root link named "root", the pair ("root", "a") becomes the rootPair of a with
    // rootFirst true, and ("a", "root") the same with false. The pair ("a", "b") goes into the
    // listedPairs of a under b. A pair is dropped if a link has no element or both names lead to
    // the same one.
    for (auto& [names, extras] : model->semanticExtras.disabledPairs) {
        if ((names.first == rootName) != (names.second == rootName)) {
            const bool rootFirst = names.first == rootName;
            const auto other = listed.links.find(rootFirst ? names.second : names.first);
            if (other != listed.links.end() && model->rootLink->extras.fromDescription)
                other->second->rootPair = Link::RootPair{rootFirst, std::move(extras)};
            continue;
        }
        const auto first = listed.links.find(names.first);
        const auto second = listed.links.find(names.second);
        if (first != listed.links.end() && second != listed.links.end() && first->second != second->second)
            first->second->listedPairs.insert_or_assign(ref::Typed<Link*>(second->second), std::move(extras));
    }
    // The extras of stored pairs have been moved into the links, so the leftover entries are
    // discarded.
    model->semanticExtras.disabledPairs.clear();
    // Lives outside the loop over groups, so one load warns at most once, naming the first group
    // concerned.
    bool warnedAboutRootChain = false;
    for (const auto& group : model->groups) {
        Group* element = groups.at(group.get());
        for (const auto& member : group->members) {
            if (const auto* chain = std::get_if<rm::Chain>(&member)) {
                // A chain is stored as its single joints. Only fixed joints from the root link are
                // skipped; a movable one goes on to lookup and ends the load with an exception.
                for (rm::Joint* joint : chainJoints(*chain, group->name)) {
                    if (joints.count(joint) == 0 && isRootJoint(joint, *model) && joint->variableCount() == 0) {
                        if (!warnedAboutRootChain)
                            qWarning().noquote()
                                << QString::fromStdString("Group \"" + group->name
                                                          + "\" starts at the root link; its fixed joints from the "
                                                            "root link are left out");
                        warnedAboutRootChain = true;
                        continue;
                    }
                    element->addElement(lookup(joints, joint, "Joint", joint->name, group->name));
                }
            } else if (const auto* joint = std::get_if<rm::Joint*>(&member)) {
                // A joint from the root link has no element; the group's list keeps naming it.
                if (joints.count(*joint) == 0 && isRootJoint(*joint, *model))
                    continue;
                element->addElement(lookup(joints, *joint, "Joint", (*joint)->name, group->name));
            } else if (const auto* link = std::get_if<rm::Link*>(&member)) {
                // The root link is not in the map, so a group that has it as a member makes lookup
                // throw.
                element->addElement(lookup(links, *link, "Link", (*link)->name, group->name));
            } else if (const auto* sub = std::get_if<rm::JointGroup*>(&member)) {
                element->addElement(lookup(groups, *sub, "Group", (*sub)->name, group->name));
            }
        }
        for (const auto& state : group->groupStates) {
            GroupState* stateElement = append(element, std::make_unique<GroupState>(state->name));
            stateElement->setWorld(world.get());
            stateElement->semanticExtras = state->extras;
            // The size test comes first and guards the values[0] below. Only a root joint may lack
            // an element; any other joint without one makes lookup throw.
            for (const auto& [joint, values] : state->values()) {
                // A joint from the root link has no element; the state's list keeps its value.
                if (values.size() == 0 || (joints.count(joint) == 0 && isRootJoint(joint, *model)))
                    continue;
                stateElement->setValueOfTreeJoint(lookup(joints, joint, "Joint", joint->name, state->name), values[0]);
            }
            for (const rm::SemanticValue& value : state->listedValues)
                stateElement->listedValues.push_back(listed.value(value));
        }
    }
    // The Group elements now hold this data. The keys of the groups map dangle once this loop has
    // run, so nothing after it may use that map or a model group.
    while (!model->groups.empty())
        model->removeGroup(model->groups.back().get()).reset();

    // Rewrites the model's mimic records from the Mimic elements, so those must already be in the
    // tree.
    world->updateMimics();
    bindKeptNames(*world);

    for (const auto& [name, validator] : world->planningContext().stateValidators) {
        // target returns null when the stored callable has another type, so a validator that is
        // not an expression cannot be loaded.
        const auto* expression = validator.target<rm::ExpressionStateValidator>();
        if (!expression)
            throw std::runtime_error("State validator \"" + name + "\" is not an expression");
        StateValidator record;
        record.name = name;
        record.expression = expression->evaluator().expression();
        // Turns the binding round: a variable "q" bound to joint J becomes an entry with J as key
        // and "q" as value.
        for (const auto& [variable, binding] : expression->variables()) {
            if (const auto* joint = std::get_if<const rm::Joint*>(&binding)) {
                Joint* element = lookup(joints, *joint, "Joint", (*joint)->name, name);
                record.variables.insert_or_assign(ref::makeTyped<const Joint*>(world.get(), element).value(), variable);
            } else if (const auto* link = std::get_if<const rm::Link*>(&binding)) {
                Link* element = lookup(links, *link, "Link", (*link)->name, name);
                record.variables.insert_or_assign(ref::makeTyped<Link*>(world.get(), element).value(), variable);
            }
        }
        world->stateValidators.push_back(std::move(record));
    }
    // Called after the loop, when the list of records is complete and nothing iterates over the
    // planning context's validators any more.
    world->applyStateValidators();

    // The calibration records stay in the robot model; the elements are copies.
    for (const auto& record : model->calibrations) {
        // Must come before the lookup, whose arguments already read the parent link's name.
        if (!record->parentLink)
            throw std::runtime_error("Calibration \"" + record->name + "\" names no parent link");
        Link* link = lookup(links, static_cast<const rm::Link*>(record->parentLink), "Link", record->parentLink->name,
                            record->name);
        auto calibration = std::make_unique<Calibration>(record->name);
        for (const rm::Measurement& sample : record->measurements) {
            auto measurement = std::make_unique<Measurement>(sample.name);
            measurement->pose = sample.origin;
            for (const auto& [joint, value] : sample.jointValues) {
                // A joint from the root link has no element, so a sample with a value for one ends
                // the load; the message gives the sample's name as owner.
                const Joint* element = lookup(joints, joint, "Joint", joint->name, sample.name);
                measurement->jointValues.insert_or_assign(ref::Typed<const Joint*>(element), value);
            }
            // The calibration is still outside the tree here, so its measurements go in through
            // the ordinary addChild. append then inserts the finished subtree.
            calibration->addChild(std::move(measurement));
        }
        append(link, std::move(calibration))->setWorld(world.get());
    }
    return world;
}

} // namespace editor::urdf
