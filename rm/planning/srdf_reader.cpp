#include "rm/planning/srdf_reader.h"

#include "rm/io/kept_extras_p.h"
#include "rm/io/text_numbers_p.h"
#include "rm/model/group_state.h"
#include "rm/model/world.h"
#include "rm/planning/expression_state_validator.h"
#include "rm/planning/planning_context.h"
#include "rm/util/file_checks.h"
#include "rm/util/message_sink.h"

#include <boost/nowide/fstream.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rm {

namespace {

// The first element of each name in list order, as World's look-ups find it,
// hashed so that large robots are not read in quadratic time.
template <typename T>
std::unordered_map<std::string, T*> firstByName(const std::vector<std::unique_ptr<T>>& list)
{
    std::unordered_map<std::string, T*> result;
    result.reserve(list.size());
    for (const auto& item : list)
        result.try_emplace(item->name, item.get());
    return result;
}

// What each element of the document holds beyond what the reader interprets
// is kept with its owner (see SemanticExtras).
const detail::Schema robotSchema{
    {}, {{"group", nullptr}, {"group_state", nullptr}, {"disable_collisions", nullptr}, {"state_validator", nullptr}}};
const detail::Schema groupSchema{{"name", "preset"},
                                 {{"chain", nullptr}, {"joint", nullptr}, {"link", nullptr}, {"group", nullptr}}};
const detail::Schema groupStateSchema{{"name", "group"}, {{"joint", nullptr}}};
const detail::Schema pairSchema{{"link1", "link2", "automatic"}, {}};
const detail::Schema validatorSchema{{"name", "expression"}, {{"variable", nullptr}}};

// The extras of one element, or nothing when it holds none.
std::optional<DescriptionExtras> extrasOf(const pugi::xml_node& node, const detail::Schema& schema)
{
    DescriptionExtras extras;
    detail::keepExtras(node, schema, "", extras);
    if (extras.attributes.empty() && extras.elements.empty())
        return std::nullopt;
    return extras;
}

template <typename T>
T* find(const std::unordered_map<std::string, T*>& table, const std::string& name)
{
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

class SrdfReader
{
public:
    SrdfReader(World& world, PlanningContext& context, bool includeAutomatic, std::vector<std::string>* skipped,
               double lengthScale)
        : world(world), context(context), includeAutomatic(includeAutomatic), skipped(skipped),
          lengthScale(lengthScale), links(firstByName(world.links)), joints(firstByName(world.joints))
    {}

    // `parseFailure` is the message for a document that is not well-formed.
    void read(std::istream& stream, const char* parseFailure);

private:
    void readVirtualJoints(const pugi::xml_node& robot);
    void createGroups(const pugi::xml_node& robot);
    void readMembers(const pugi::xml_node& node);
    void readGroupState(const pugi::xml_node& node);
    void readDisabledPair(const pugi::xml_node& node);
    void readStateValidator(const pugi::xml_node& node);
    void resolveSubgroups();
    // An entry names something the robot lacks: thrown when reading strictly,
    // else noted and the entry left out.
    // `entry` names what was left out, for the reader of the list.
    void missing(const std::string& message, const std::string& entry);
    // The link of that name. The robot model's root link only where the
    // description has it: "world" names nothing in a URDF without that link.
    Link* describedLink(const std::string& name) const
    {
        Link* link = find(links, name);
        return link && link == world.rootLink && !link->extras.fromDescription ? nullptr : link;
    }
    void resolveSubgroupsOf(JointGroup* start);
    const std::vector<pugi::xml_node>& subgroupReferences(const JointGroup* group) const;

    World& world;
    PlanningContext& context;
    bool includeAutomatic;
    std::vector<std::string>* skipped;
    double lengthScale;
    std::unordered_map<std::string, Link*> links;
    std::unordered_map<std::string, Joint*> joints;
    // The document's own virtual joints (the robot's pose in the world) by
    // name, with the number of lengths their values begin with: groups and
    // states may name them like the URDF's joints.
    std::unordered_map<std::string, int> virtualJoints;

    std::vector<std::unique_ptr<JointGroup>> groups;
    std::map<std::string, JointGroup*> groupsByName;
    // Subgroup references per referring group, in the order the referring
    // groups were first met, so that nested subgroups resolve the same way on
    // every run.
    std::vector<std::pair<JointGroup*, std::vector<pugi::xml_node>>> pendingSubgroups;
    std::unordered_map<const JointGroup*, bool> subgroupsResolved;
    std::vector<std::pair<const Link*, const Link*>> disabledPairs;
    SemanticExtras extras;
};

void SrdfReader::read(std::istream& stream, const char* parseFailure)
{
    pugi::xml_document document;
    if (const pugi::xml_parse_result parsed = document.load(stream, pugi::parse_default, pugi::encoding_auto); !parsed)
        throw SrdfLoadError(parseFailure, static_cast<int>(parsed.offset), parsed.description());
    const pugi::xml_node robot = document.first_child();
    if (std::string_view(robot.name()) != "robot")
        throw SrdfLoadError("The root element is not <robot>");

    detail::keepExtras(robot, robotSchema, "", extras.robot);
    readVirtualJoints(robot);
    createGroups(robot);
    for (const pugi::xml_node& node : robot.children("group"))
        readMembers(node);
    for (const pugi::xml_node& node : robot.children("group_state"))
        readGroupState(node);
    for (const pugi::xml_node& node : robot.children("disable_collisions"))
        readDisabledPair(node);
    for (const pugi::xml_node& node : robot.children("state_validator"))
        readStateValidator(node);
    resolveSubgroups();

    // Nothing can fail from here on: only now do matrix and world change.
    for (const auto& [a, b] : disabledPairs)
        context.collisionMatrix.setEnabled(a, b, false);
    for (auto& group : groups)
        world.addGroup(std::move(group));
    world.semanticExtras = std::move(extras);
}

void SrdfReader::readVirtualJoints(const pugi::xml_node& robot)
{
    for (const pugi::xml_node& node : robot.children("virtual_joint")) {
        const std::string name = node.attribute("name").as_string();
        // A joint of the URDF is that joint, whatever the SRDF says of it.
        if (name.empty() || find(joints, name))
            continue;
        const std::string_view type = node.attribute("type").as_string();
        virtualJoints[name] = type == "floating" ? 3 : type == "planar" ? 2 : 0;
    }
}

void SrdfReader::createGroups(const pugi::xml_node& robot)
{
    for (const pugi::xml_node& node : robot.children("group")) {
        const std::string name = node.attribute("name").as_string();
        if (groupsByName.count(name))
            rm::warning() << "The joint group '" << name << "' is duplicated";
        groups.push_back(std::make_unique<JointGroup>(name));
        detail::keepExtras(node, groupSchema, "", groups.back()->extras);
        groupsByName[name] = groups.back().get();
    }
}

void SrdfReader::readMembers(const pugi::xml_node& node)
{
    JointGroup* group = groupsByName.at(node.attribute("name").as_string());
    if (node.attribute("preset"))
        group->preset = true;
    // The members the robot has, by element, to be listed in document order.
    std::map<const void*, SemanticMember> accepted;
    const auto accept = [&](const pugi::xml_node& member, SemanticMember::Kind kind, const char* name,
                            const char* tip = nullptr) {
        accepted[member.internal_object()] =
            SemanticMember{kind, member.attribute(name).as_string(), tip ? member.attribute(tip).as_string() : ""};
    };

    for (const pugi::xml_node& chain : node.children("chain")) {
        Link* base = find(links, chain.attribute("base_link").as_string());
        Link* tip = find(links, chain.attribute("tip_link").as_string());
        const std::string entry = "chain from '" + std::string(chain.attribute("base_link").as_string()) + "' to '"
                                  + chain.attribute("tip_link").as_string() + "' of group '" + group->name + "'";
        if (!base || !tip) {
            missing("Could not find base or tip link for chain", entry);
            continue;
        }
        try {
            group->addMember(Chain{base, tip});
            accept(chain, SemanticMember::Kind::Chain, "base_link", "tip_link");
        } catch (const std::runtime_error&) {
            missing("Invalid chain from '" + base->name + " to " + tip->name, entry);
        }
    }
    for (const pugi::xml_node& jointNode : node.children("joint")) {
        const std::string name = jointNode.attribute("name").as_string();
        Joint* joint = find(joints, name);
        if (!joint) {
            // The robot's virtual joint is no joint of the model; the group keeps naming it.
            if (virtualJoints.contains(name))
                accept(jointNode, SemanticMember::Kind::Joint, "name");
            else
                missing("Could not find joint '" + name + "' for group", "group '" + group->name + "'");
            continue;
        }
        group->addMember(joint);
        accept(jointNode, SemanticMember::Kind::Joint, "name");
    }
    for (const pugi::xml_node& subgroup : node.children("group")) {
        // A reference to a group the document lacks is reported when subgroups are resolved.
        if (groupsByName.contains(subgroup.attribute("name").as_string()))
            accept(subgroup, SemanticMember::Kind::Group, "name");
        auto it = std::find_if(pendingSubgroups.begin(), pendingSubgroups.end(),
                               [group](const auto& entry) { return entry.first == group; });
        if (it == pendingSubgroups.end()) {
            pendingSubgroups.emplace_back(group, std::vector<pugi::xml_node>());
            it = std::prev(pendingSubgroups.end());
        }
        it->second.push_back(subgroup);
    }
    for (const pugi::xml_node& linkNode : node.children("link")) {
        const std::string name = linkNode.attribute("name").as_string();
        Link* link = describedLink(name);
        if (!link) {
            missing("Could not find link '" + name + "' for group", "group '" + group->name + "'");
            continue;
        }
        // A link member stands for its parent joint. The root link has none
        // (a description fixed to a link named "world" lists it as often as
        // not): it adds no joint, and the group keeps naming it.
        if (!link->parentJoint) {
            accept(linkNode, SemanticMember::Kind::Link, "name");
            continue;
        }
        try {
            group->addMember(link);
        } catch (const std::runtime_error& error) {
            throw SrdfLoadError("Could not add link '" + name + "' to group: " + error.what());
        }
        accept(linkNode, SemanticMember::Kind::Link, "name");
    }
    for (const pugi::xml_node& member : node.children()) {
        if (const auto it = accepted.find(member.internal_object()); it != accepted.end())
            group->listedMembers.push_back(it->second);
    }
}

void SrdfReader::readGroupState(const pugi::xml_node& node)
{
    const std::string stateName = node.attribute("name").as_string();
    const std::string groupName = node.attribute("group").as_string();
    const auto it = groupsByName.find(groupName);
    if (it == groupsByName.end()) {
        missing("Could not find group for group state", "group state '" + stateName + "' of group '" + groupName + "'");
        return;
    }
    JointGroup* group = it->second;
    GroupState state(group, node.attribute("name").as_string());
    detail::keepExtras(node, groupStateSchema, "", state.extras);
    for (const pugi::xml_node& jointNode : node.children("joint")) {
        const std::string name = jointNode.attribute("name").as_string();
        const char* const text = jointNode.attribute("value").value();
        const Joint* joint = find(joints, name);
        if (!joint) {
            // The pose of the robot's virtual joint, kept as written.
            if (const auto it = virtualJoints.find(name); it != virtualJoints.end()) {
                state.listedValues.push_back({name, text, it->second, lengthScale});
                continue;
            }
            missing("Could not find joint for group state",
                    "joint '" + name + "' of group state '" + stateName + "' of group '" + groupName + "'");
            continue;
        }
        Eigen::VectorXd value(1);
        value[0] = detail::leadingDouble(text);
        if (joint->isPrismatic())
            value[0] *= lengthScale;
        state.setJointValues(joint, value);
        state.listedValues.push_back({name, text, joint->isPrismatic() ? 1 : 0, lengthScale});
    }
    group->addGroupState(std::move(state));
}

void SrdfReader::readDisabledPair(const pugi::xml_node& node)
{
    if (node.attribute("automatic") && !includeAutomatic)
        return;
    const std::string name1 = node.attribute("link1").as_string();
    const std::string name2 = node.attribute("link2").as_string();
    const Link* link1 = describedLink(name1);
    const Link* link2 = describedLink(name2);
    if (!link1 || !link2) {
        missing("Could not find pair '" + name1 + "' and '" + name2 + "' to disable collision", {});
        return;
    }
    disabledPairs.emplace_back(link1, link2);
    // Every pair, so that a writer names its links in the document's order.
    extras.disabledPairs[{name1, name2}] = extrasOf(node, pairSchema).value_or(DescriptionExtras{});
}

void SrdfReader::readStateValidator(const pugi::xml_node& node)
{
    const std::string name = node.attribute("name").as_string();
    const std::string expression = node.attribute("expression").as_string();
    const World& robot = *context.robot;
    ExpressionStateValidator::Variables variables;
    for (const pugi::xml_node& variable : node.children("variable")) {
        const std::string jointName = variable.attribute("joint").as_string();
        const std::string linkName = variable.attribute("link").as_string();
        const Joint* joint = robot.jointByName(jointName);
        const Link* link = robot.linkByName(linkName);
        if (!jointName.empty() && !linkName.empty())
            throw SrdfLoadError("Variable cannot refer to both a joint and link");
        const std::string variableName = variable.attribute("name").as_string();
        if (!jointName.empty()) {
            if (!joint) {
                missing("Could not find validator joint target '" + jointName + "'", "state validator '" + name + "'");
                return;
            }
            variables[variableName] = joint;
        } else {
            if (!link) {
                missing("Could not find validator link target '" + linkName + "'", "state validator '" + name + "'");
                return;
            }
            variables[variableName] = link;
        }
    }
    if (std::optional<DescriptionExtras> kept = extrasOf(node, validatorSchema))
        extras.stateValidators[name] = std::move(*kept);
    ExpressionStateValidator validator(rewriteValidatorExpression(expression), std::move(variables));
    // Held as itself, so that the cell's world can read its expression and variables back.
    context.addStateValidator(name, std::move(validator));
}

void SrdfReader::missing(const std::string& message, const std::string& entry)
{
    if (!skipped)
        throw SrdfLoadError(message);
    skipped->push_back(entry.empty() ? message : message + " (" + entry + ")");
}

// A group takes its subgroups' joints as they stand when it adds them, so every
// subgroup is completed first, whatever the order of the document.
void SrdfReader::resolveSubgroups()
{
    for (const auto& [group, references] : pendingSubgroups)
        resolveSubgroupsOf(group);
}

// Depth first without recursion: a document may nest groups deeply.
void SrdfReader::resolveSubgroupsOf(JointGroup* start)
{
    struct Step
    {
        JointGroup* group;
        std::size_t next;
    };
    if (subgroupsResolved.contains(start))
        return;
    std::vector<Step> path{{start, 0}};
    subgroupsResolved[start] = false;
    while (!path.empty()) {
        JointGroup* group = path.back().group;
        const std::vector<pugi::xml_node>& references = subgroupReferences(group);
        if (path.back().next == references.size()) {
            for (const pugi::xml_node& reference : references) {
                const auto it = groupsByName.find(reference.attribute("name").as_string());
                if (it != groupsByName.end()) // a missing one was left out when met below
                    group->addMember(it->second);
            }
            subgroupsResolved[group] = true;
            path.pop_back();
            continue;
        }
        const std::string name = references[path.back().next++].attribute("name").as_string();
        if (name == group->name)
            throw SrdfLoadError("Group cannot reference itself");
        const auto it = groupsByName.find(name);
        if (it == groupsByName.end()) {
            missing("Could not find group '" + name + "' for group", "group '" + group->name + "'");
            continue;
        }
        JointGroup* subgroup = it->second;
        const auto resolved = subgroupsResolved.find(subgroup);
        if (resolved == subgroupsResolved.end()) {
            subgroupsResolved[subgroup] = false;
            path.push_back({subgroup, 0});
        } else if (!resolved->second) {
            // Still on the path: the references lead back to it.
            std::string cycle;
            const auto first =
                std::find_if(path.begin(), path.end(), [subgroup](const Step& step) { return step.group == subgroup; });
            for (auto step = first; step != path.end(); ++step)
                cycle += "'" + step->group->name + "' -> ";
            throw SrdfLoadError("The groups " + cycle + "'" + subgroup->name + "' reference each other in a cycle");
        }
    }
}

const std::vector<pugi::xml_node>& SrdfReader::subgroupReferences(const JointGroup* group) const
{
    static const std::vector<pugi::xml_node> none;
    const auto it = std::find_if(pendingSubgroups.begin(), pendingSubgroups.end(),
                                 [group](const auto& entry) { return entry.first == group; });
    return it == pendingSubgroups.end() ? none : it->second;
}

} // namespace

std::string rewriteValidatorExpression(const std::string& expression)
{
    // A run of "&" is one "and"; "!=" is the evaluator's own not-equal operator and must survive.
    std::string rewritten;
    rewritten.reserve(expression.size() + 8);
    for (std::size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '&') {
            while (i + 1 < expression.size() && expression[i + 1] == '&')
                ++i;
            rewritten += " and ";
        } else if (c == '!' && (i + 1 == expression.size() || expression[i + 1] != '=')) {
            rewritten += " not ";
        } else {
            rewritten += c;
        }
    }
    return rewritten;
}

void loadSrdf(std::istream& stream, World& world, PlanningContext& context, bool includeAutomatic,
              std::vector<std::string>* skipped, double lengthScale)
{
    SrdfReader(world, context, includeAutomatic, skipped, lengthScale).read(stream, "Could not parse SRDF");
}

void loadSrdf(const std::string& path, World& world, PlanningContext& context, bool includeAutomatic,
              std::vector<std::string>* skipped, double lengthScale)
{
    // A folder opens on some systems and then reads as an endless stream.
    if (pathKind(path) == PathKind::Folder)
        throw SrdfLoadError("Could not open SRDF file for reading: " + path + " "
                            + unreadableBecause(PathKind::Folder));
    boost::nowide::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file)
        throw SrdfLoadError("Could not open SRDF file for reading");
    SrdfReader(world, context, includeAutomatic, skipped, lengthScale)
        .read(file, "Could not open SRDF file for reading");
}

} // namespace rm
