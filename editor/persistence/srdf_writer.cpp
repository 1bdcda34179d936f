/*
 * Writes the semantic description (SRDF) of a whole cell or of one preset group. A SrdfWriter
 * serves one document: its constructor puts the XML header on the stream, then writeWorld or
 * writePreset builds the tree in memory, groups with their states first, disabled collision pairs
 * and state validators after them, and print sends it out last. What an earlier description listed
 * comes first and in its old order, as far as the cell still holds it, and the rest follows in an
 * order taken from the element tree. The overloads that take a path render into a string and touch
 * the file only when that has succeeded, so an error on the way leaves the old file as it was.
 */
#include "persistence/srdf_writer.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/kept_names.h"
#include "cell/link.h"
#include "cell/model_lookup.h"
#include "persistence/kept_extras.h"
#include "persistence/number_text.h"
#include "persistence/urdf_writer.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "platform/replace_file.h"

#include "rm/model/link.h"
#include "rm/model/world.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

namespace editor {

namespace {

using namespace urdf;

const char* const openFailure = "Could not open the SRDF file for writing.";

// Use one object for one document: a second write call would append another robot element to the
// same tree. World and options are held by reference, so both must outlive the writer, and the
// world must not change meanwhile because several lookups are cached.
class SrdfWriter
{
public:
    SrdfWriter(std::ostream& stream, const World& world, const SrdfWriteOptions& options)
        : stream_(stream), options_(options), world_(world)
    {
        if (!stream_.good())
            throw SrdfWriteError(openFailure);
        // The XML declaration is written by hand here, which is why print tells pugixml to leave
        // out its own. Without that flag the text would hold two declarations.
        stream_ << "<?xml version=\"1.0\"?>\n<!-- Generated with Kestrune Moldrake -->\n";
    }

    void writeWorld()
    {
        robot_ = document_.append_child("robot");
        robot_.append_attribute("name").set_value(robotName().c_str());
        for (const Group* group : descendantsOfType<Group>(&world_))
            writeGroupWithStates(*group, false);
        // All links of the robot model are selected, the root link among them, so that
        // writeDisabledCollisions can also write the pairs kept with the root.
        std::set<const rm::Link*> selected;
        for (const auto& link : world_.robot().links)
            selected.insert(link.get());
        writeDisabledCollisions(selected);
        writeStateValidators(nullptr);
        // What the description held beyond that: end effectors, virtual and passive joints, ...
        applyExtras(robot_, keptRobot(), "");
        print();
    }

    // The robot takes the group's name, and the kept content of the cell's own description is not
    // merged in. Collision pairs need both links inside the group, so a pair that reaches out of
    // it is left out.
    void writePreset(const Group& group)
    {
        robot_ = document_.append_child("robot");
        robot_.append_attribute("name").set_value(group.name().c_str());
        writeGroupWithStates(group, true);
        std::set<const rm::Link*> selected;
        for (const Link* link : group.encompassed<Link>())
            selected.insert(link->modelLink());
        writeDisabledCollisions(selected);
        writeStateValidators(&group);
        print();
    }

private:
    // The options' name, else the one the semantic description gave, else
    // the description's (as the URDF writer names the robot).
    std::string robotName() const { return srdfRobotName(world_, options_); }

    void print()
    {
        document_.save(stream_, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_auto);
    }

    void writeGroupWithStates(const Group& group, bool preset)
    {
        writeGroup(group, preset);
        for (const GroupState* state : group.childrenOfType<GroupState>())
            writeGroupState(*state, preset);
    }

    // The members as the description listed them, as far as the group still
    // holds them, then the others by depth and row. A preset's own
    // description has no virtual joints.
    void writeGroup(const Group& group, bool preset)
    {
        pugi::xml_node node = robot_.append_child("group");
        node.append_attribute("name").set_value(group.name().c_str());
        // The presence of the attribute is the mark; its value stays empty.
        if (group.type() == ElementType::PresetGroup)
            node.append_attribute("preset").set_value("");
        applyExtras(node, group.semanticExtras, "");
        const std::vector<Element*> members = group.sortedElements();
        // held decides whether a listed member may still be written, and written keeps the closing
        // loop from naming a member again.
        const std::set<const Element*> held(members.begin(), members.end());
        std::set<const Element*> written;
        for (const ListedMember& listed : group.listedMembers) {
            if (listed.kind == rm::SemanticMember::Kind::Chain) {
                // A base without element is the robot's root link.
                const Link* base = listed.element ? ref::followLink(&group, *listed.element) : nullptr;
                const Link* tip = listed.tip ? ref::followLink(&group, *listed.tip) : nullptr;
                // A chain is dropped when its tip is gone, when its base had an element that no
                // longer resolves, or when a base without element does not bear the root link's
                // name.
                if (!tip || (listed.element && !base) || (!base && listed.name != world_.robot().rootLink->name))
                    continue;
                const std::optional<std::vector<const Joint*>> joints = chainJoints(base, tip);
                // Each joint along the chain must still be in the group, since a chain element
                // would bring back joints that were taken out. Joints of a dropped chain that the
                // group still holds are not lost: the closing loop names them one by one.
                if (!joints || joints->empty() || !std::all_of(joints->begin(), joints->end(), [&](const Joint* joint) {
                        return held.count(joint);
                    }))
                    continue;
                pugi::xml_node chain = node.append_child("chain");
                chain.append_attribute("base_link").set_value(base ? base->name().c_str() : listed.name.c_str());
                chain.append_attribute("tip_link").set_value(tip->name().c_str());
                // Only the joints count as written. Links along the chain that the group holds as
                // members get entries of their own further down.
                written.insert(joints->begin(), joints->end());
                continue;
            }
            // A listed member without an element is known by name alone. It stays in a cell's
            // description if it is a joint that isJointWithoutElement accepts or the root link
            // while that is written; otherwise it is dropped, as the group would name something
            // that is not described.
            if (listed.element) {
                const Element* member = ref::follow(&group, *listed.element);
                const char* kind = member ? memberKind(member->type()) : nullptr;
                if (!kind || !held.count(member))
                    continue;
                // Also where a chain holds it too: the description named it twice.
                written.insert(member);
                node.append_child(kind).append_attribute("name").set_value(member->name().c_str());
            } else if (!preset && listed.kind == rm::SemanticMember::Kind::Joint
                       && isJointWithoutElement(listed.name)) {
                node.append_child("joint").append_attribute("name").set_value(listed.name.c_str());
            } else if (!preset && listed.kind == rm::SemanticMember::Kind::Link && writesRootLink()
                       && listed.name == world_.robot().rootLink->name) {
                node.append_child("link").append_attribute("name").set_value(listed.name.c_str());
            }
        }
        for (const Element* member : members) {
            if (written.count(member))
                continue;
            // The listed members skip an element of another type, so it ends up here, where it
            // stops the save instead of vanishing from the group without a word.
            const char* kind = memberKind(member->type());
            if (!kind)
                throw SrdfWriteError("Invalid element inside PresetGroup");
            node.append_child(kind).append_attribute("name").set_value(member->name().c_str());
        }
    }

    static const char* memberKind(std::int32_t type)
    {
        return type == ElementType::Joint   ? "joint"
               : type == ElementType::Link  ? "link"
               : type == ElementType::Group ? "group"
                                            : nullptr;
    }

    // The kept children of the description's <robot> as they read now.
    const rm::DescriptionExtras& keptRobot()
    {
        // Read on first use and kept, because virtualJoints needs it while the groups are written
        // and writeWorld needs it again at the end.
        if (!keptRobot_)
            keptRobot_ = keptRobotExtras(world_, KeptDocument::Srdf);
        return *keptRobot_;
    }

    // The joints a group may name that have no element in the cell: the
    // virtual joints of the semantic description that are written.
    const std::set<std::string>& virtualJoints()
    {
        if (virtualJoints_)
            return *virtualJoints_;
        // Set before it is filled, so that an empty result also counts as looked up and the search
        // runs once.
        virtualJoints_.emplace();
        for (const rm::DescriptionExtras::Child& child : keptRobot().elements) {
            // An empty parent means that the element stood directly below the robot element.
            if (!child.parent.empty() || keptElementName(child) != "virtual_joint")
                continue;
            // The kept elements are XML text, so each is parsed again to get at its name. One that
            // does not parse adds no name.
            pugi::xml_document document;
            if (document.load_buffer(child.xml.data(), child.xml.size()))
                virtualJoints_->insert(document.first_child().attribute("name").as_string());
        }
        return *virtualJoints_;
    }

    // Whether the URDF names the robot's root link: it came from the description.
    bool writesRootLink() const { return world_.robot().rootLink->extras.fromDescription; }

    // The joints from the root link to the top links, which have no element:
    // those a description named, when its root link is written.
    const std::set<std::string>& rootJoints()
    {
        if (rootJoints_)
            return *rootJoints_;
        rootJoints_.emplace();
        // Without a written root link its joints cannot be named either, and the empty set stays
        // cached.
        if (!writesRootLink())
            return *rootJoints_;
        for (const Link* link : world_.childrenOfType<Link>()) {
            const rm::Joint* joint = link->modelLink()->parentJoint;
            // "offset" is the robot model's stand-in for a joint the description never had.
            if (joint && joint->parentLink == world_.robot().rootLink && joint->name != "offset")
                rootJoints_->insert(joint->name);
        }
        return *rootJoints_;
    }

    // Whether groups and states may name the joint though no element stands for it.
    bool isJointWithoutElement(const std::string& name)
    {
        return virtualJoints().count(name) != 0 || rootJoints().count(name) != 0;
    }

    // The joints of the chain in the element tree, as the robot model's chains
    // run: up from the base link to the deepest link above both, then down to
    // the tip link; nothing when there is no such chain. A null base is the
    // root link, whose joints have no element and are not among them.
    std::optional<std::vector<const Joint*>> chainJoints(const Link* baseLink, const Link* tipLink) const
    {
        const bool fromRoot = !baseLink;
        // A link has no chain to itself. This check comes before the paths are built, so a missing
        // tip is caught here too.
        if (!tipLink || baseLink == tipLink)
            return std::nullopt;
        // The path runs from the given element upward, itself first, and stops below the world.
        const auto upward = [](const Element* from) {
            std::vector<const Element*> path;
            for (const Element* element = from; element && element->type() != ElementType::World;
                 element = element->parent())
                path.push_back(element);
            return path;
        };
        const auto jointsOf = [](auto begin, auto end) {
            std::vector<const Joint*> joints;
            for (auto it = begin; it != end; ++it) {
                if ((*it)->type() == ElementType::Joint)
                    joints.push_back(static_cast<const Joint*>(*it));
            }
            return joints;
        };
        // Suppose link A carries joint 1 to link B and joint 2 to link C. From base B to tip C the
        // upward path gives B, joint 1, A and the downward one, read from the tip, C, joint 2, A.
        // The common link is A, so the result is joint 1, joint 2.
        const std::vector<const Element*> down = upward(tipLink);
        std::vector<const Joint*> joints;
        auto downToCommon = down.end();
        if (!fromRoot) {
            const std::vector<const Element*> up = upward(baseLink);
            const std::set<const Element*> onTheWayDown(down.begin(), down.end());
            // The search starts at the base, so the first link that also lies above the tip, or is
            // the tip, is the deepest common one.
            const auto common = std::find_if(up.begin(), up.end(), [&](const Element* element) {
                return element->type() == ElementType::Link && onTheWayDown.count(element);
            });
            // Two links below different top links share no link. Then common is the end of the
            // path and downToCommon stays at the end of the other, so the chain holds the joints
            // of both paths in full and passes through the root link.
            joints = jointsOf(up.begin(), common);
            if (common != up.end())
                downToCommon = std::find(down.begin(), down.end(), *common);
        }
        const std::vector<const Joint*> below = jointsOf(down.begin(), downToCommon);
        // These joints were collected from the tip upward and are added in reverse to run down to
        // it.
        joints.insert(joints.end(), below.rbegin(), below.rend());
        return joints;
    }

    // The values in the order the description listed them, then those of the
    // group's joints by depth, then the others in tree order. A preset's own
    // description holds only the group's joints.
    void writeGroupState(const GroupState& state, bool preset)
    {
        pugi::xml_node node = robot_.append_child("group_state");
        node.append_attribute("name").set_value(state.name().c_str());
        const auto* group = dynamic_cast<const Group*>(state.parent());
        node.append_attribute("group").set_value(state.parent() ? state.parent()->name().c_str() : "");
        // A state whose parent is no group keeps its element with the two attributes but gets no
        // values.
        if (!group)
            return;
        std::vector<Joint*> joints = group->getJoints();
        // The sort is stable, so joints of equal depth stay in the order in which the group gives
        // them.
        std::stable_sort(joints.begin(), joints.end(),
                         [](const Joint* a, const Joint* b) { return depth(a) < depth(b); });
        const std::set<const Joint*> inGroup(joints.begin(), joints.end());
        const auto values = state.values();
        std::set<const Joint*> done;
        // The three passes below all go through this function, and the first one to write a joint
        // wins. The listed pass must therefore come first, as it alone brings the old text along.
        // The insertion into done is the last test, so a joint that is turned down is not marked
        // as written.
        const auto write = [&](const Joint* joint, const rm::SemanticValue* listed) {
            const auto it = values.find(joint);
            if (it == values.end() || (preset && !inGroup.count(joint)) || !done.insert(joint).second)
                return;
            pugi::xml_node value = node.append_child("joint");
            value.append_attribute("name").set_value(joint->name().c_str());
            value.append_attribute("value").set_value(
                valueText(it->second, joint->jointType() == JointType::Prismatic, listed).c_str());
        };
        for (const ListedValue& listed : state.listedValues) {
            if (listed.joint) {
                if (const Joint* joint = ref::followJoint(&state, *listed.joint))
                    write(joint, &listed.source);
            } else if (listed.source.text && !preset && isJointWithoutElement(listed.source.joint)) {
                // No element holds this value, so it can only be repeated from the text of the
                // description, with its lengths converted.
                pugi::xml_node value = node.append_child("joint");
                value.append_attribute("name").set_value(listed.source.joint.c_str());
                value.append_attribute("value").set_value(keptValue(listed.source).c_str());
            }
        }
        for (const Joint* joint : joints)
            write(joint, nullptr);
        // A state may hold values for joints outside its group. A cell's description keeps them, a
        // preset's does not.
        if (!preset) {
            for (const Joint* joint : jointsInTreeOrder())
                write(joint, nullptr);
        }
        applyExtras(node, state.semanticExtras, "");
    }

    const std::vector<const Joint*>& jointsInTreeOrder()
    {
        // Cached because each group state of a cell walks this list.
        if (!treeJoints_) {
            treeJoints_.emplace();
            for (const Joint* joint : descendantsOfType<Joint>(&world_))
                treeJoints_->push_back(joint);
        }
        return *treeJoints_;
    }

    // A joint's value: as the description wrote it while it is the value read
    // (its digits in the written unit), else in the form of the options.
    std::string valueText(double value, bool prismatic, const rm::SemanticValue* listed) const
    {
        // The written number is the value divided by scale. With a length scale of 0.001 a
        // prismatic joint at 0.25 is written as 250, while other joints are not scaled.
        const double scale = prismatic ? options_.lengthScale : 1.0;
        if (listed && listed->text) {
            const std::string& text = *listed->text;
            const std::size_t begin = text.find_first_not_of(" \t\n\r");
            // For blank text the failed search plus one wraps to 0. That does no harm, since begin
            // is npos then and the text is not read.
            const std::size_t end = text.find_last_not_of(" \t\n\r") + 1;
            double read = 0.0;
            if (begin != std::string::npos) {
                // std::from_chars does not accept a leading plus sign, so it is stepped over.
                const char* first = text.data() + begin + (text[begin] == '+' ? 1 : 0);
                const auto [stop, error] = std::from_chars(first, text.data() + end, read);
                const double unit = prismatic ? listed->lengthScale : 1.0;
                // The old text counts only if all of it is one number and gives exactly the
                // present value. Text "250" read at a scale of 0.001 gives 0.25: while the joint
                // stands at 0.25 and the scale is the same, "250" is written again as it was. With
                // another scale its digits are converted, and with another joint value the number
                // is formatted anew.
                if (error == std::errc() && stop == text.data() + end && read * unit == value)
                    return unit == scale ? text
                                         : keptDigits(text.substr(begin, end - begin), unit / scale, {value}, scale);
            }
        }
        return options_.shortestNumbers ? scaledDouble(value, scale) : formatDouble(value / scale);
    }

    // A value kept as the description wrote it, its lengths in the written unit.
    std::string keptValue(const rm::SemanticValue& listed) const
    {
        const std::string& text = *listed.text;
        // With no lengths in the value, or with the same scale on both sides, there is nothing to
        // convert.
        if (listed.lengths <= 0 || listed.lengthScale == options_.lengthScale)
            return text;
        std::string result;
        std::size_t position = 0;
        // The first listed.lengths numbers are lengths and the rest is copied. With 3 lengths in
        // "1000 0 0 0 0 0 1", read at 0.001 and written at 1, the first three numbers go through
        // keptDigits with the factor 0.001 and the last four stay as they stand.
        for (int index = 0; index < listed.lengths; ++index) {
            const std::size_t begin = text.find_first_not_of(" \t\n\r", position);
            if (begin == std::string::npos)
                break;
            // The last number has no blank behind it; the search then gives npos, which is cut to
            // the text's size.
            const std::size_t end = std::min(text.find_first_of(" \t\n\r", begin), text.size());
            const char* first = text.data() + begin + (text[begin] == '+' ? 1 : 0);
            double value = 0.0;
            const auto [stop, error] = std::from_chars(first, text.data() + end, value);
            // One part that is no number gives the whole text back unchanged, so that the result
            // is never half converted.
            if (error != std::errc() || stop != text.data() + end)
                return text;
            // The blanks before the number are copied, which keeps the spacing of the description.
            result.append(text, position, begin - position);
            result += keptDigits(text.substr(begin, end - begin), listed.lengthScale / options_.lengthScale,
                                 {value * listed.lengthScale}, options_.lengthScale);
            position = end;
        }
        return result + text.substr(position);
    }

    void writeDisabledCollisions(const std::set<const rm::Link*>& selected)
    {
        const auto elements = linksByModelLink(&world_);
        const rm::AllowedCollisionMatrix matrix =
            options_.collisionMatrix ? *options_.collisionMatrix : world_.collisionMatrix();
        const auto& links = world_.robot().links;
        const auto& table = matrix.entries();
        // Row and column numbers of the matrix are positions in the robot's link list, so a larger
        // matrix would index past its end. A smaller one is accepted, and the links it does not
        // cover get no pairs from it.
        if (table.rows() > static_cast<std::int64_t>(links.size())
            || table.cols() > static_cast<std::int64_t>(links.size()))
            throw SrdfWriteError("The collision matrix does not fit the robot model");
        // Called only for pairs that are about to be written, after the root link has been sorted
        // out, so a link without element is an error here.
        const auto elementOf = [&](const rm::Link* link) {
            const auto it = elements.find(link);
            if (it == elements.end())
                throw SrdfWriteError("The link '" + link->name + "' has no element in the cell");
            return it->second;
        };
        // Pairs follow the tree, not the robot model's list, which holds links in the order they
        // were made: a cell read back makes them in the order of its file.
        std::map<const Link*, std::size_t> treeOrder;
        // The size of the map before each insertion serves as the link's number: 0, 1, 2 and so
        // on.
        for (const Link* link : descendantsOfType<Link>(&world_))
            treeOrder.emplace(link, treeOrder.size());
        const auto place = [&](const Link* link) {
            const auto it = treeOrder.find(link);
            // A link that is not in the tree comes after all others.
            return it == treeOrder.end() ? treeOrder.size() : it->second;
        };
        const rm::Link* root = world_.robot().rootLink;
        // The pairs with the root link come from the links' rootPair and not from the matrix. A
        // preset's selection is gathered from elements, and the root link has none, so presets
        // write no such pairs.
        if (writesRootLink() && selected.count(root)) {
            for (const Link* link : descendantsOfType<Link>(&world_)) {
                if (!link->rootPair || !selected.count(link->modelLink()))
                    continue;
                pugi::xml_node node = robot_.append_child("disable_collisions");
                node.append_attribute("link1").set_value(link->rootPair->rootFirst ? root->name.c_str()
                                                                                   : link->name().c_str());
                node.append_attribute("link2").set_value(link->rootPair->rootFirst ? link->name().c_str()
                                                                                   : root->name.c_str());
                applyExtras(node, link->rootPair->extras, "");
            }
        }
        std::vector<std::pair<const Link*, const Link*>> pairs;
        for (std::int64_t i = 0; i < table.cols(); ++i) {
            // Starting at i + 1 visits each pair once and skips the diagonal. For three links the
            // entries read are (1, 0), (2, 0) and (2, 1), and an entry of 0 means that the pair is
            // not tested.
            for (std::int64_t j = i + 1; j < table.rows(); ++j) {
                const rm::Link* a = links[static_cast<std::size_t>(i)].get();
                const rm::Link* b = links[static_cast<std::size_t>(j)].get();
                // Pairs with the root link, which has no element, are the links' own (rootPair).
                if (table(j, i) != 0 || !selected.count(a) || !selected.count(b) || a == root || b == root)
                    continue;
                const Link* first = elementOf(a);
                const Link* second = elementOf(b);
                // The link that comes first in the tree leads, whatever its position in the
                // robot's list. If the list holds link 5 of the tree before link 2, the pair
                // becomes (2, 5).
                if (place(second) < place(first))
                    std::swap(first, second);
                pairs.emplace_back(first, second);
            }
        }
        // The loops above ran in the order of the robot's list, so the pairs are sorted again by
        // their places in the tree: (0, 3) comes before (1, 2).
        std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& x, const auto& y) {
            return std::pair(place(x.first), place(x.second)) < std::pair(place(y.first), place(y.second));
        });
        for (auto [first, second] : pairs) {
            // In the order the description named them.
            const rm::DescriptionExtras* kept = listedPair(*first, *second);
            // What was kept for a pair is stored with the link named first, hence the second look
            // the other way round. The swap changes this copy of the pair and the order of the
            // names, not the pair's position in the file.
            if (!kept && (kept = listedPair(*second, *first)))
                std::swap(first, second);
            // The attribute "automatic" marks a pair that neither link has disabled itself, so
            // that it comes from the matrix alone.
            pugi::xml_node node = robot_.append_child("disable_collisions");
            node.append_attribute("link1").set_value(first->name().c_str());
            node.append_attribute("link2").set_value(second->name().c_str());
            // Chosen on either link: a copy of a link holds its pairs with
            // links outside the copy alone.
            if (!first->isCollisionDisabled(second) && !second->isCollisionDisabled(first))
                node.append_attribute("automatic").set_value("");
            if (kept)
                applyExtras(node, *kept, "");
        }
    }

    // Only validators whose every variable lies inside the group, when a group is given.
    void writeStateValidators(const Group* group)
    {
        std::set<const Element*> inside;
        if (group) {
            for (const Link* link : group->encompassed<Link>())
                inside.insert(link);
            for (const Joint* joint : group->getJoints())
                inside.insert(joint);
        }
        for (const StateValidator& validator : world_.stateValidators) {
            // A variable that no longer resolves gives null, which is not in inside, so its
            // validator is left out of a preset. A validator without variables passes the test and
            // is written with any group.
            if (group && !std::all_of(validator.variables.begin(), validator.variables.end(), [&](const auto& entry) {
                    return inside.count(resolve(entry.first)) != 0;
                }))
                continue;
            pugi::xml_node node = robot_.append_child("state_validator");
            node.append_attribute("name").set_value(validator.name.c_str());
            const std::string expression =
                options_.legacyExpressions ? legacyExpression(validator.expression) : validator.expression;
            node.append_attribute("expression").set_value(expression.c_str());
            for (const auto& [reference, name] : validator.variables) {
                pugi::xml_node variable = node.append_child("variable");
                variable.append_attribute("name").set_value(name.c_str());
                // In a cell's description a variable whose joint or link is gone is still written,
                // with its name but without the attribute that would say what it refers to.
                if (const Element* element = resolve(reference))
                    variable.append_attribute(element->type() == ElementType::Link ? "link" : "joint")
                        .set_value(element->name().c_str());
            }
            // The lookup goes by the validator's present name; one that is not found there is
            // written without kept extras.
            const auto& keptValidators = world_.robot().semanticExtras.stateValidators;
            if (const auto kept = keptValidators.find(validator.name); kept != keptValidators.end())
                applyExtras(node, kept->second, "");
        }
    }

    // What the description held for the pair it named with first before second.
    static const rm::DescriptionExtras* listedPair(const Link& first, const Link& second)
    {
        const auto it = first.listedPairs.find(ref::Typed<Link*>(&second));
        return it == first.listedPairs.end() ? nullptr : &it->second;
    }

    const Element* resolve(const StateValidatorVariable& reference) const
    {
        // The reference holds either a joint or a link. If a third kind were added to the variant,
        // std::get would throw for it.
        if (const auto* joint = std::get_if<ref::Typed<const Joint*>>(&reference))
            return ref::followJoint(&world_, *joint);
        return ref::followLink(&world_, std::get<ref::Typed<Link*>>(reference));
    }

    std::ostream& stream_;
    const SrdfWriteOptions& options_;
    const World& world_;
    pugi::xml_document document_;
    pugi::xml_node robot_;
    // These four are filled when first asked for. An empty container inside means that the search
    // ran and found nothing, which differs from an unset value.
    std::optional<rm::DescriptionExtras> keptRobot_;
    std::optional<std::set<std::string>> virtualJoints_;
    std::optional<std::set<std::string>> rootJoints_;
    std::optional<std::vector<const Joint*>> treeJoints_;
};

// Evaluated before the writer is constructed, so a group without a world fails before a byte
// reaches the stream.
const World& worldOf(const Group& group)
{
    if (!group.world())
        throw SrdfWriteError("The group '" + group.name() + "' belongs to no world");
    return *group.world();
}

// The message names the path and carries the reason that the replacement gave.
void replaceFile(const std::string& path, const std::string& text)
{
    std::string reason;
    if (!tamsor::replaceFileContents(path, text, &reason))
        throw SrdfWriteError("Could not write " + path + ": " + reason);
}

// The dot counts as part of a name, so "arm.not" is one word to legacyExpression and its end is
// not taken for an operator. The cast is needed because std::isalnum is undefined for negative
// char values.
bool isNameByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Compares the range from begin up to but not including end, ignoring case in the text alone: word
// must be given in lower case. "And" and "AND" both match "and".
bool sameWord(const std::string& text, std::size_t begin, std::size_t end, const char* word)
{
    const std::size_t length = std::char_traits<char>::length(word);
    if (end - begin != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[begin + i])) != word[i])
            return false;
    }
    return true;
}

} // namespace

// An empty name counts as none in the options and in the kept description alike, so the URDF
// writer's choice is the last resort.
std::string srdfRobotName(const World& world, const SrdfWriteOptions& options)
{
    if (!options.robotName.empty())
        return options.robotName;
    if (const std::string* kept = world.robot().semanticExtras.robot.attribute("", "name"); kept && !kept->empty())
        return *kept;
    return urdfRobotName(world, {});
}

void writeSrdf(const std::string& path, const World& world, const SrdfWriteOptions& options)
{
    // The whole text is rendered first, since the writer can throw halfway through, for example
    // over a link without element.
    std::ostringstream text;
    writeSrdf(text, world, options);
    replaceFile(path, text.str());
}

void writeSrdf(std::ostream& stream, const World& world, const SrdfWriteOptions& options)
{
    SrdfWriter(stream, world, options).writeWorld();
}

void writePresetSrdf(const std::string& path, const Group& group, const SrdfWriteOptions& options)
{
    // Rendered in full before the file is replaced, as for a cell.
    std::ostringstream text;
    writePresetSrdf(text, group, options);
    replaceFile(path, text.str());
}

void writePresetSrdf(std::ostream& stream, const Group& group, const SrdfWriteOptions& options)
{
    SrdfWriter(stream, worldOf(group), options).writePreset(group);
}

// Turns the words "and" and "not" into "&&" and "!" and copies everything else, "or" included.
// Blanks on both sides of "and" and those after "not" go with the word: "a and not b" becomes
// "a&&!b", and "a or not b" becomes "a or !b".
std::string legacyExpression(const std::string& expression)
{
    std::string result;
    result.reserve(expression.size());
    std::size_t i = 0;
    while (i < expression.size()) {
        const char c = expression[i];
        if (c == '\'') {
            // A quoted string, with '' or \' inside it, is copied as it stands.
            std::size_t end = i + 1;
            // Finds the closing quote. A backslash takes the next character with it and a doubled
            // quote stands for one inside the string, so neither ends it. In "'a and b' and c"
            // only the second "and" is replaced.
            while (end < expression.size()) {
                if (expression[end] == '\\' && end + 1 < expression.size()) {
                    end += 2;
                    continue;
                }
                if (expression[end] == '\'') {
                    if (end + 1 < expression.size() && expression[end + 1] == '\'') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // Moves past the closing quote. A string that is never closed reaches the end of the
            // expression, and the limit keeps the end inside it.
            end = std::min(end + 1, expression.size());
            result.append(expression, i, end - i);
            i = end;
            continue;
        }
        if (!isNameByte(c)) {
            result += c;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < expression.size() && isNameByte(expression[end]))
            ++end;
        // The run of name characters is compared as a whole, so "band" and "and_1" stay as they
        // are.
        const bool isAnd = sameWord(expression, i, end, "and");
        const bool isNot = sameWord(expression, i, end, "not");
        if (isAnd || isNot) {
            if (isAnd) {
                // The blanks before the word are already in the result and have to be taken off
                // again.
                while (!result.empty() && isBlank(result.back()))
                    result.pop_back();
            }
            result += isAnd ? "&&" : "!";
            while (end < expression.size() && isBlank(expression[end]))
                ++end;
        } else {
            result.append(expression, i, end - i);
        }
        i = end;
    }
    return result;
}

} // namespace editor
