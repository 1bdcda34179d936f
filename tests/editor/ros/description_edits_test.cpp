// Edits of a cell imported from a ROS package that touch what its
// description listed and kept in its own form: a chain by its ends, state
// values in their order and text, pairs with their reasons, an end effector,
// virtual and passive joints, a transmission and a simulator's reference by
// the names they give, a mimic's defaults. A rename changes the name wherever
// it stands and nothing else; a deletion takes along what names the deleted
// element; a copy brings its own; an edited value is written anew. Checked on
// the export, on the export of the cell saved and opened again, and on Write
// into Package, each against the unedited form; undoing the edit gives that
// form back byte for byte.

#include "ros/ros_package_serialiser.h"

#include "editor/ros/fake_ros_installation.h"
#include "editor/support/description_paths.h"
#include "editor/support/hand_written_packages.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/number_lists.h"
#include "support/qt_application.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "document/undo_macro.h"
#include "models/bodies_model.h"
#include "persistence/model_serialiser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace editor::description_edits {
namespace {

// Both texts serve twice: the fixture writes them out as the package's files, and the test later
// compares what Write into Package left on disk against them, so the reference and the input
// cannot drift apart.
const char* const armUrdf = testing::editArmUrdf();
const char* const armSrdf = testing::editArmSrdf();

const QString urdfFile = QStringLiteral("urdf/arm.urdf");
const QString srdfFile = QStringLiteral("srdf/arm.srdf");

// The file is opened without text translation, so line endings reach the byte comparisons as they
// stand on disk. A file that does not open records a failure but does not stop the test.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A document as entries: each element, attribute and comment at a path in
// which an element is told from its siblings by what names it (its name, the
// links of a pair, the ends of a chain, the name and group of a state, a
// simulator's reference), else by its place among its kind.
using Entries = std::multimap<std::string, std::string>;

// Walks the XML once and keeps two stacks in step: the path of open elements, and for each level
// the counters that number children without an identity. The second unnamed visual of link base
// becomes /robot[edit_arm]/link[base]/visual#1. The order of attributes and of named siblings
// leaves no trace in the entries; the byte comparisons in the test cover order.
Entries entriesOf(const QByteArray& document)
{
    Entries entries;
    QXmlStreamReader reader(document);
    std::vector<std::string> path;
    // It starts with one map for the document level, so that the root element and comments outside
    // it have counters to draw from.
    std::vector<std::map<std::string, int>> places{{}};
    const auto here = [&] {
        std::string text;
        for (const std::string& part : path)
            text += "/" + part;
        return text;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isComment()) {
            // Comments are numbered under a key that no element tag can equal, so they never shift
            // the numbering of elements beside them.
            entries.emplace(here() + "/<!--#" + std::to_string(places.back()["<!--"]++),
                            reader.text().toString().toStdString());
        } else if (reader.isStartElement()) {
            const QString tag = reader.name().toString();
            std::string id = testing::descriptionIdentity(reader.attributes(), tag);
            // Only elements without an identity use up a number. A named sibling that comes or
            // goes therefore leaves the keys of the unnamed ones alone.
            if (id.empty())
                id = "#" + std::to_string(places.back()[tag.toStdString()]++);
            // The counter above belongs to the parent's level; the map pushed here is for this
            // element's own children. Pushing it before the number is taken would give every
            // unnamed child the number 0.
            path.push_back(tag.toStdString() + id);
            places.emplace_back();
            // The element itself gets an entry with an empty value, so one without attributes or
            // text is still missed when it goes and noticed when it comes.
            entries.emplace(here(), std::string());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                entries.emplace(here() + "@" + attribute.qualifiedName().toString().toStdString(),
                                attribute.value().toString().toStdString());
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            // Characters that are only whitespace are passed over, so indentation and line breaks
            // between elements do not count as differences here.
            entries.emplace(here() + "#text", reader.text().toString().toStdString());
        } else if (reader.isEndElement()) {
            path.pop_back();
            places.pop_back();
        }
    }
    // The reader also reports its end after a parse error, so the loop stops quietly on a broken
    // document. Without this check its entries up to the error would pass for the whole.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return entries;
}

// A bare prefix is not enough: the key must end there or go on with a separator. The path
// .../visual#1 thus covers .../visual#1/origin#0@xyz but not .../visual#10. The size test comes
// first so that the character after the path is read only when there is one.
bool isBelowPath(const std::string& key, const std::string& path)
{
    return key.compare(0, path.size(), path) == 0
           && (key.size() == path.size() || key[path.size()] == '/' || key[path.size()] == '@'
               || key[path.size()] == '#');
}

using Renames = std::vector<std::pair<std::string, std::string>>;

// The key with every name the identities of its path hold renamed (a pair's
// links in order again).
std::string renamedKey(const std::string& key, const Renames& renames)
{
    std::string result;
    std::size_t at = 0;
    while (at < key.size()) {
        const std::size_t open = key.find('[', at);
        if (open == std::string::npos) {
            result += key.substr(at);
            break;
        }
        const std::size_t close = key.find(']', open);
        result += key.substr(at, open + 1 - at);
        std::vector<std::string> names;
        for (const QString& part :
             QString::fromStdString(key.substr(open + 1, close - open - 1)).split(QLatin1Char('|')))
            names.push_back(part.toStdString());
        for (std::string& name : names) {
            // The first rename that matches ends the search, so a name is changed once at most and
            // a fresh name is not renamed again by a later entry of the list.
            for (const auto& [old, fresh] : renames) {
                if (name == old) {
                    name = fresh;
                    break;
                }
            }
        }
        // At this point the result ends with the opening bracket, and "/disable_collisions[" is 20
        // characters long. Only such a pair is sorted: if fore became tool, [fore|hand] would turn
        // into [tool|hand] and then [hand|tool]. A chain's two names are its base and its tip and
        // must keep their places.
        if (names.size() == 2 && result.size() >= 20
            && result.compare(result.size() - 20, 20, "/disable_collisions[") == 0)
            std::sort(names.begin(), names.end());
        for (std::size_t i = 0; i < names.size(); ++i)
            result += (i ? "|" : "") + names[i];
        result += ']';
        at = close + 1;
    }
    return result;
}

// Changes the keys and also each value that equals an old name as a whole, such as the name
// attribute of the renamed element. A comment or other text that merely contains the name keeps
// its value.
Entries renamedEntries(const Entries& entries, const Renames& renames)
{
    Entries result;
    for (const auto& [key, value] : entries) {
        std::string renamed = value;
        for (const auto& [old, fresh] : renames) {
            if (value == old)
                renamed = fresh;
        }
        result.emplace(renamedKey(key, renames), renamed);
    }
    return result;
}

// What an edit does to one document, on its entries: names changed wherever
// they stand, then what went (paths and all below them), what a copy brought
// (the entries below a path again, with names of their own) and what holds
// another value or came (a path and its value).
struct Effect
{
    Renames renames;
    std::vector<std::string> gone;
    std::vector<std::pair<std::string, Renames>> copies;
    std::vector<std::pair<std::string, std::string>> changed;
};

Effect renaming(std::string old, std::string fresh)
{
    Effect effect;
    effect.renames = {{std::move(old), std::move(fresh)}};
    return effect;
}

// The second list holds what takes the place of the removed part, such as the joints a group lists
// once its chain is gone.
Effect removing(std::vector<std::string> gone, std::vector<std::pair<std::string, std::string>> changed = {})
{
    Effect effect;
    effect.gone = std::move(gone);
    effect.changed = std::move(changed);
    return effect;
}

Effect copying(std::vector<std::pair<std::string, Renames>> copies)
{
    Effect effect;
    effect.copies = std::move(copies);
    return effect;
}

// Serves for new entries as well as for new values: a path that is not there yet is simply added
// by expectedAfter.
Effect changing(std::vector<std::pair<std::string, std::string>> changed)
{
    Effect effect;
    effect.changed = std::move(changed);
    return effect;
}

// The paths in edited are those whose value the edit wrote anew; differences compares them with a
// small tolerance and the rest with none.
struct Expected
{
    Entries entries;
    std::vector<std::string> edited;
};

// Applies the effect in a fixed order: renames, removals, copies, changes. Each later list is
// matched against entries that already carry the fresh names, so an effect that combined a rename
// with another list would have to give its paths in those names. Removals come before changes so
// that a replacement below a removed path would survive.
Expected expectedAfter(const Entries& before, const Effect& effect)
{
    Expected expected{renamedEntries(before, effect.renames), {}};
    for (const std::string& path : effect.gone)
        std::erase_if(expected.entries, [&](const auto& entry) { return isBelowPath(entry.first, path); });
    for (const auto& [path, renames] : effect.copies) {
        // The entries to copy are gathered in a container of their own first; inserting while
        // walking the same map could make the loop meet its own copies.
        Entries below;
        for (const auto& entry : expected.entries) {
            if (isBelowPath(entry.first, path))
                below.insert(entry);
        }
        for (const auto& entry : renamedEntries(below, renames))
            expected.entries.insert(entry);
    }
    for (const auto& [path, value] : effect.changed) {
        // Takes out the entries with exactly this key and nothing below it, so that one entry with
        // the new value remains. Changing a joint's value in a state leaves the joint's other
        // attributes as they were.
        expected.entries.erase(path);
        expected.entries.emplace(path, value);
        expected.edited.push_back(path);
    }
    return expected;
}

// What the document holds beyond or short of the expected entries, or with
// another value.
std::vector<std::string> differences(const Expected& expected, const Entries& found)
{
    std::vector<std::string> result;
    for (auto it = expected.entries.begin(); it != expected.entries.end();) {
        const auto [first, last] = expected.entries.equal_range(it->first);
        const auto [foundFirst, foundLast] = found.equal_range(it->first);
        // An edited value has gone through a conversion and may differ in its last digits, so it
        // gets a tolerance of 1e-9. With 0.0 for the others, a number the edit had no business
        // with may not drift at all.
        const bool edited = std::count(expected.edited.begin(), expected.edited.end(), it->first) != 0;
        std::vector<std::string> left;
        for (auto entry = foundFirst; entry != foundLast; ++entry)
            left.push_back(entry->second);
        for (auto entry = first; entry != last; ++entry) {
            const auto match = std::find_if(left.begin(), left.end(), [&](const std::string& value) {
                return testing::sameNumbers(entry->second, value, edited ? 1e-9 : 0.0);
            });
            // A matched value is struck from the list, so two equal entries in the document cannot
            // both be covered by a single expected one; the second is reported as added.
            if (match == left.end())
                result.push_back("lacks " + entry->first + "=" + entry->second);
            else
                left.erase(match);
        }
        for (const std::string& value : left)
            result.push_back("adds " + it->first + "=" + value);
        // Jumps past all entries of this key. They were handled together, and stepping by one
        // would report the same key again for each of its entries.
        it = last;
    }
    // The loop above sees only keys that are expected. This one picks up the keys found nowhere
    // among them and leaves out the shared ones, whose surplus has already been reported.
    for (const auto& [key, value] : found) {
        if (!expected.entries.count(key))
            result.push_back("adds " + key + "=" + value);
    }
    return result;
}

// One row of the table. The edit must leave exactly one step on the undo stack, because the test
// takes it back with a single undo. The two effects are what the URDF and the SRDF should show
// afterwards.
struct EditCase
{
    std::string name;
    std::function<void(Document&)> edit;
    Effect urdf;
    Effect srdf;
};

// GoogleTest prints a parameter through this operator when a case fails; it finds it because it
// stands in the namespace of EditCase.
std::ostream& operator<<(std::ostream& stream, const EditCase& test)
{
    return stream << test.name;
}

// A name that is not in the world records a failure carrying that name and yields null. The lookup
// goes by name each time, since every test builds its own document and no pointer could be held in
// the table.
urdf::Joint* jointNamed(Document& document, const std::string& name)
{
    urdf::Joint* joint = urdf::findJointByName(document.project()->world(), name);
    EXPECT_TRUE(joint) << name;
    return joint;
}

urdf::Link* linkNamed(Document& document, const std::string& name)
{
    urdf::Link* link = urdf::findLinkByName(document.project()->world(), name);
    EXPECT_TRUE(link) << name;
    return link;
}

urdf::Group* groupNamed(Document& document, const std::string& name)
{
    urdf::Group* group = urdf::findGroupByName(document.project()->world(), name);
    EXPECT_TRUE(group) << name;
    return group;
}

// The group is needed for the lookup just as it is part of a state's key, as in [home|arm].
urdf::GroupState* stateNamed(Document& document, const std::string& group, const std::string& name)
{
    for (urdf::GroupState* state : groupNamed(document, group)->childrenOfType<urdf::GroupState>()) {
        if (state->name() == name)
            return state;
    }
    ADD_FAILURE() << name;
    return nullptr;
}

// Returns an edit that looks the element up only when it runs. The strings are captured by value
// because the function lives on in the table long after the arguments are gone. Any kind other
// than joint or link is taken to be a group, and the casts give the three branches one common
// type.
std::function<void(Document&)> renameOf(std::string kind, std::string name, std::string fresh)
{
    return [=](Document& document) {
        urdf::Element* element = kind == "joint"  ? static_cast<urdf::Element*>(jointNamed(document, name))
                                 : kind == "link" ? static_cast<urdf::Element*>(linkNamed(document, name))
                                                  : static_cast<urdf::Element*>(groupNamed(document, name));
        document.renameElement(element, fresh);
    };
}

// Any kind other than joint is taken to be a link. The rows that remove a joint expect everything
// below it to go too: without wrist, the hand and both fingers are gone as well.
std::function<void(Document&)> removalOf(std::string kind, std::string name)
{
    return [=](Document& document) {
        document.removeElement(kind == "joint" ? static_cast<urdf::Element*>(jointNamed(document, name))
                                               : static_cast<urdf::Element*>(linkNamed(document, name)));
    };
}

// As the clipboard's Duplicate does it: a copy beside the element.
std::function<void(Document&)> duplicateOf(std::function<urdf::Element*(Document&)> find)
{
    // The ASSERT needs a function that returns nothing, and on failure it leaves only this lambda,
    // not the test that called it. The original still stands when the copy is added, which is why
    // the rows expect names ending in _2 for the copies.
    return [=](Document& document) {
        urdf::Element* element = find(document);
        std::unique_ptr<urdf::Element> copy = element->cloneTree();
        ASSERT_TRUE(document.addElement(copy, element->parent(), -1));
    };
}

// This and the two helpers below must stand before editCases: objects at namespace scope are
// initialised in the order of the file, and the table builds its paths from them.
const std::string robot = "/robot[edit_arm]";

// The group "arm" after its chain went: the joints it still holds.
const std::vector<std::pair<std::string, std::string>> armAsJoints = {
    {robot + "/group[arm]/joint[shoulder]", ""},
    {robot + "/group[arm]/joint[shoulder]@name", "shoulder"},
    {robot + "/group[arm]/joint[elbow]", ""},
    {robot + "/group[arm]/joint[elbow]@name", "elbow"},
};

// For the case where wrist stays in the group although the chain no longer fits. The list is taken
// by value, so the shared armAsJoints is not changed.
std::vector<std::pair<std::string, std::string>> withWrist(std::vector<std::pair<std::string, std::string>> entries)
{
    entries.emplace_back(robot + "/group[arm]/joint[wrist]", "");
    entries.emplace_back(robot + "/group[arm]/joint[wrist]@name", "wrist");
    return entries;
}

// Each row gives the name, the edit, and its effect on the URDF and on the SRDF. An empty Effect
// is a claim of its own: renaming a group must leave the URDF exactly as it was. Paths that go
// must be listed in full, since an entry that vanishes without being named here is reported as
// lacking.
const std::vector<EditCase> editCases = {
    {"renamedJoint", renameOf("joint", "shoulder", "shoulder_joint"), renaming("shoulder", "shoulder_joint"),
     renaming("shoulder", "shoulder_joint")},
    {"renamedChainBase", renameOf("link", "base", "base_link"), renaming("base", "base_link"),
     renaming("base", "base_link")},
    {"renamedChainTip", renameOf("link", "hand", "palm"), renaming("hand", "palm"), renaming("hand", "palm")},
    {"renamedPairLink", renameOf("link", "upper", "upper_arm"), renaming("upper", "upper_arm"),
     renaming("upper", "upper_arm")},
    {"renamedMimickedJoint", renameOf("joint", "finger_left_joint", "left_finger_joint"),
     renaming("finger_left_joint", "left_finger_joint"), renaming("finger_left_joint", "left_finger_joint")},
    {"renamedSubgroup", renameOf("group", "fingers", "gripper_fingers"), Effect(),
     renaming("fingers", "gripper_fingers")},
    {"renamedStatesGroup", renameOf("group", "arm", "manipulator"), Effect(), renaming("arm", "manipulator")},
    {"deletedStateJointAndPairLink", removalOf("joint", "finger_right_joint"),
     removing({robot + "/joint[finger_right_joint]", robot + "/link[finger_right]"}),
     removing({robot + "/group[fingers]/link[finger_right]",
               robot + "/group_state[open|fingers]/joint[finger_right_joint]",
               robot + "/passive_joint[finger_right_joint]", robot + "/disable_collisions[finger_left|finger_right]"})},
    // The chain's tip went: the group holds what is left of it as joints.
    {"deletedChainEnd", removalOf("joint", "wrist"),
     removing({robot + "/joint[wrist]", robot + "/link[hand]", robot + "/joint[finger_left_joint]",
               robot + "/link[finger_left]", robot + "/joint[finger_right_joint]", robot + "/link[finger_right]"}),
     removing({robot + "/group[arm]/chain[base|hand]", robot + "/group[fingers]/joint[finger_left_joint]",
               robot + "/group[fingers]/link[finger_right]", robot + "/group_state[home|arm]/joint[wrist]",
               robot + "/group_state[home|arm]/joint[finger_left_joint]",
               robot + "/group_state[open|fingers]/joint[finger_left_joint]",
               robot + "/group_state[open|fingers]/joint[finger_right_joint]", robot + "/end_effector[gripper]",
               robot + "/passive_joint[finger_right_joint]", robot + "/disable_collisions[fore|hand]",
               robot + "/disable_collisions[finger_left|finger_right]"},
              armAsJoints)},
    // A joint the chain does not hold comes onto its path.
    {"reparentedChainJoint",
     [](Document& document) { document.moveElement(jointNamed(document, "wrist"), linkNamed(document, "camera"), -1); },
     changing({{robot + "/joint[wrist]/parent#0@link", "camera"}}),
     removing({robot + "/group[arm]/chain[base|hand]"}, withWrist(armAsJoints))},
    // As Cut and Paste do it: the same element comes back.
    {"cutAndPastedChainTip",
     [](Document& document) {
         urdf::Link* hand = linkNamed(document, "hand");
         // The parent joint is fetched before the removal, while the link still hangs in the tree.
         urdf::Joint* wrist = hand->parentJoint();
         std::unique_ptr<urdf::Element> copy = hand->cloneTree();
         // Binds the removal and the addition into one undo step, which the test requires. Both
         // effects are empty, so the chain, the pairs and the names must all come back as they
         // were.
         UndoMacro macro(*document.undoStack(), QStringLiteral("Cut and Paste"));
         // The removal has to come first so that the names are free again for the copy; with the
         // original still in place the copy would come in as a duplicate, under other names.
         document.removeElement(hand);
         ASSERT_TRUE(document.addElement(copy, wrist, -1));
     },
     Effect(), Effect()},
    {"duplicatedGroup", duplicateOf([](Document& document) { return groupNamed(document, "arm"); }), Effect(),
     copying({{robot + "/group[arm]", {{"arm", "arm_2"}}}, {robot + "/group_state[home|arm]", {{"arm", "arm_2"}}}})},
    {"duplicatedPairLink", duplicateOf([](Document& document) { return jointNamed(document, "finger_left_joint"); }),
     copying({{robot + "/joint[finger_left_joint]",
               {{"finger_left_joint", "finger_left_joint_2"}, {"finger_left", "finger_left_2"}}},
              {robot + "/link[finger_left]", {{"finger_left", "finger_left_2"}}}}),
     copying({{robot + "/disable_collisions[finger_left|finger_right]", {{"finger_left", "finger_left_2"}}}})},
    // Both links of a pair in the copy: the copies' pair, with its reason,
    // beside the pair the copy holds with a link outside it.
    {"duplicatedHandWithBothFingers", duplicateOf([](Document& document) { return jointNamed(document, "wrist"); }),
     copying({{robot + "/joint[wrist]", {{"wrist", "wrist_2"}, {"hand", "hand_2"}}},
              {robot + "/link[hand]", {{"hand", "hand_2"}}},
              {robot + "/joint[finger_left_joint]",
               {{"finger_left_joint", "finger_left_joint_2"}, {"hand", "hand_2"}, {"finger_left", "finger_left_2"}}},
              {robot + "/link[finger_left]", {{"finger_left", "finger_left_2"}}},
              {robot + "/joint[finger_right_joint]",
               {{"finger_right_joint", "finger_right_joint_2"},
                {"hand", "hand_2"},
                {"finger_right", "finger_right_2"},
                {"finger_left_joint", "finger_left_joint_2"}}},
              {robot + "/link[finger_right]", {{"finger_right", "finger_right_2"}}}}),
     copying({{robot + "/disable_collisions[fore|hand]", {{"hand", "hand_2"}}},
              {robot + "/disable_collisions[finger_left|finger_right]",
               {{"finger_left", "finger_left_2"}, {"finger_right", "finger_right_2"}}}})},
    // A copy's pairs with links outside it are held by the copy alone; they
    // are pairs the user chose all the same.
    {"duplicatedLinkWithAChosenPair",
     [](Document& document) {
         // Choosing the pair and duplicating the joint are two changes, and the macro makes them
         // one undo step. The expected pairs list only link1 and link2, so any further attribute
         // on them would be reported as added.
         UndoMacro macro(*document.undoStack(), QStringLiteral("Disable and Duplicate"));
         document.setLinkDisabledCollisions(linkNamed(document, "camera"), {linkNamed(document, "base")});
         duplicateOf([](Document& of) { return jointNamed(of, "camera_joint"); })(document);
     },
     copying({{robot + "/joint[camera_joint]", {{"camera_joint", "camera_joint_2"}, {"camera", "camera_2"}}},
              {robot + "/link[camera]", {{"camera", "camera_2"}}}}),
     changing({{robot + "/disable_collisions[base|camera]", ""},
               {robot + "/disable_collisions[base|camera]@link1", "base"},
               {robot + "/disable_collisions[base|camera]@link2", "camera"},
               {robot + "/disable_collisions[base|camera_2]", ""},
               {robot + "/disable_collisions[base|camera_2]@link1", "base"},
               {robot + "/disable_collisions[base|camera_2]@link2", "camera_2"}})},
    {"movedOrigin",
     [](Document& document) {
         urdf::Joint* elbow = jointNamed(document, "elbow");
         Eigen::Isometry3d origin = elbow->origin();
         // Lengths in the cell are millimetres and those in the URDF metres: the elbow's 400
         // becomes 410 and is written as 0.41. Only xyz is listed as changed, so the rpy of the
         // same origin must keep its value.
         origin.translation().z() += 10;
         document.setJointOrigin(elbow, origin);
     },
     changing({{robot + "/joint[elbow]/origin#0@xyz", "0 0 0.41"}}), Effect()},
    {"turnedOrigin",
     [](Document& document) {
         urdf::Joint* elbow = jointNamed(document, "elbow");
         Eigen::Isometry3d origin = elbow->origin();
         // Replaces the rotation alone; the translation is kept from the copy of the origin. A
         // turn of 0.5 radians about Z comes out as roll 0, pitch 0 and yaw 0.5.
         origin.linear() = Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()).toRotationMatrix();
         document.setJointOrigin(elbow, origin);
     },
     changing({{robot + "/joint[elbow]/origin#0@rpy", "0 0 0.5"}}), Effect()},
    // A body that no longer has the colour of the material it named gets a
    // material of its own; the robot's material stays.
    {"recolouredBody",
     [](Document& document) {
         urdf::Body* body = linkNamed(document, "base")->childrenOfType<urdf::Body>().front();
         // The new red matches no reference the body had, so its visual loses grey and names a
         // material called 0, which is also defined at the robot's level. The path that goes is
         // the visual's reference; the robot's own /material[grey] is another key and stays
         // expected.
         document.setBodyMaterial(body, BodyMaterial{true, Eigen::Vector4d(1, 0, 0, 1)});
     },
     removing({robot + "/link[base]/visual#0/material[grey]"}, {{robot + "/link[base]/visual#0/material[0]", ""},
                                                                {robot + "/link[base]/visual#0/material[0]@name", "0"},
                                                                {robot + "/material[0]", ""},
                                                                {robot + "/material[0]@name", "0"},
                                                                {robot + "/material[0]/color#0", ""},
                                                                {robot + "/material[0]/color#0@rgba", "1 0 0 1"}}),
     Effect()},
    {"changedStateValue",
     [](Document& document) {
         // The shoulder's value is an angle and reaches the SRDF as 0.5 unchanged. The other
         // values of the state are still compared without tolerance.
         document.setGroupStateValue(stateNamed(document, "arm", "home"), jointNamed(document, "shoulder"), 0.5, true);
     },
     Effect(), changing({{robot + "/group_state[home|arm]/joint[shoulder]@value", "0.5"}})},
    {"changedLengthValue",
     [](Document& document) {
         // The finger's value is a length, so it is converted on the way out: 30 millimetres
         // become 0.03 metres, unlike the angle in the case above.
         document.setGroupStateValue(stateNamed(document, "fingers", "open"), jointNamed(document, "finger_left_joint"),
                                     30, true);
     },
     Effect(), changing({{robot + "/group_state[open|fingers]/joint[finger_left_joint]@value", "0.03"}})},
};

class DescriptionEditTest : public ::testing::TestWithParam<EditCase>
{
protected:
    // Lays out a small catkin package in the fake workspace and adds it under the name import()
    // asks for. The files must be on disk before the first import, so this is done here and not in
    // the tests.
    DescriptionEditTest()
    {
        rw::test::qtApplication();
        package = ros.workspace() + QStringLiteral("/src/edit_arm");
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/package.xml"), R"(<?xml version="1.0"?>
<package format="2"><name>edit_arm</name><version>0.1.0</version><description>An arm</description>
  <maintainer email="ada@example.com">Ada</maintainer><license>BSD</license>
  <buildtool_depend>catkin</buildtool_depend></package>
)");
        testing::FakeRosInstallation::writeFile(package + QLatin1Char('/') + urdfFile, armUrdf);
        testing::FakeRosInstallation::writeFile(package + QLatin1Char('/') + srdfFile, armSrdf);
        ros.addPackage(QStringLiteral("edit_arm"), package);
    }

    // Returns the serialiser itself and not just the project, because the test later saves through
    // the same object that read the package.
    std::shared_ptr<RosPackageSerialiser> import() const
    {
        RosPackageOptions options("edit_arm", urdfFile.toStdString(), srdfFile.toStdString());
        options.angleUnit = 1;
        return std::make_shared<RosPackageSerialiser>(options, ros.environment());
    }

    // The project exported as a new package: its URDF and SRDF.
    std::pair<QByteArray, QByteArray> exported(urdf::Project& project)
    {
        // The counter gives every export a folder of its own, so no export can find or overwrite
        // the files of an earlier one.
        const QString workspace = work.filePath(QStringLiteral("export_%1").arg(count++));
        EXPECT_TRUE(QDir().mkpath(workspace + QStringLiteral("/src")));
        // The package name and file names are the same for every export, so two exports can differ
        // only through the project. The name differs from edit_arm, which keeps the export away
        // from the imported package; the robot inside is still called edit_arm.
        RosPackageOptions options("edit_check", "urdf/model.urdf", "srdf/model.srdf");
        options.angleUnit = 1;
        options.workspace = workspace.toStdString();
        RosPackageSerialiser(options, ros.environment()).save(project);
        const QString folder = workspace + QStringLiteral("/src/edit_check/");
        return {fileBytes(folder + QStringLiteral("urdf/model.urdf")),
                fileBytes(folder + QStringLiteral("srdf/model.srdf"))};
    }

    // The project saved as a cell: the folder.
    std::string savedCell(urdf::Project& project)
    {
        const std::string folder = work.filePath(QStringLiteral("cell_%1").arg(count++)).toStdString();
        urdf::ModelSerialiser saver(folder);
        // Hands over no signing key, so the save does not depend on what the machine running the
        // test holds.
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(project);
        return folder;
    }

    std::pair<QByteArray, QByteArray> cellFiles(const std::string& folder)
    {
        const QString path = QString::fromStdString(folder);
        return {fileBytes(path + QStringLiteral("/model.urdf")), fileBytes(path + QStringLiteral("/model.srdf"))};
    }

    void restorePackage()
    {
        testing::FakeRosInstallation::writeFile(package + QLatin1Char('/') + urdfFile, armUrdf);
        testing::FakeRosInstallation::writeFile(package + QLatin1Char('/') + srdfFile, armSrdf);
    }

    // Compares with an empty list so that a failure prints every difference by its path, followed
    // by the whole document.
    void expectDocuments(const std::pair<QByteArray, QByteArray>& found, const Expected& urdf, const Expected& srdf)
    {
        EXPECT_EQ(differences(urdf, entriesOf(found.first)), std::vector<std::string>()) << found.first.toStdString();
        EXPECT_EQ(differences(srdf, entriesOf(found.second)), std::vector<std::string>()) << found.second.toStdString();
    }

    // Members are built in this order and destroyed in reverse, so the isolated settings are in
    // place before the fake installation exists and outlast it. The temporary folder goes with the
    // fixture, along with all exports and cells.
    testing::IsolatedSettings settings;
    testing::FakeRosInstallation ros;
    QTemporaryDir work;
    QString package;
    int count = 0;
};

// Takes its references before the edit, then checks three ways out of the edited document, undoes
// the edit and checks them again. The order matters: the import of second and the unedited exports
// have to come before anything is changed or written into the package.
TEST_P(DescriptionEditTest, anEditChangesWhatItTouchesAndUndoGivesTheFormBack)
{
    const EditCase& test = GetParam();
    const std::shared_ptr<RosPackageSerialiser> serialiser = import();
    Document document(urdf::loadProject(*serialiser));
    ASSERT_EQ(serialiser->skippedSrdfWarning(), "");
    // A second import of the same files, to write the undone cell into them.
    const std::shared_ptr<RosPackageSerialiser> second = import();
    ASSERT_TRUE(urdf::loadProject(*second));
    const auto unedited = exported(*document.project());
    const auto uneditedCell = cellFiles(savedCell(*document.project()));

    test.edit(document);
    // More than one step would make the single undo further down restore only part of the edit.
    ASSERT_EQ(document.undoStack()->count(), 1);
    // The expectation is built from the unedited export and not from the package's text, so
    // whatever an export writes differently from the source is on both sides and only the edit can
    // show.
    const Expected urdf = expectedAfter(entriesOf(unedited.first), test.urdf);
    const Expected srdf = expectedAfter(entriesOf(unedited.second), test.srdf);
    {
        SCOPED_TRACE("export");
        expectDocuments(exported(*document.project()), urdf, srdf);
    }
    {
        SCOPED_TRACE("cell saved and opened again, then exported");
        // The edited cell goes through its own files here, so what the description kept must
        // survive saving and loading and not just live in the open document.
        urdf::ModelSerialiser opener(savedCell(*document.project()));
        const std::unique_ptr<urdf::Project> reopened = urdf::Project::load(opener);
        ASSERT_TRUE(reopened);
        expectDocuments(exported(*reopened), urdf, srdf);
    }
    {
        SCOPED_TRACE("Write into Package");
        serialiser->save(*document.project());
        EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());
        const std::pair<QByteArray, QByteArray> written{fileBytes(package + QLatin1Char('/') + urdfFile),
                                                        fileBytes(package + QLatin1Char('/') + srdfFile)};
        // Here the package's own text is the starting point, as the edit is written into those
        // files.
        expectDocuments(written, expectedAfter(entriesOf(armUrdf), test.urdf),
                        expectedAfter(entriesOf(armSrdf), test.srdf));
        // A rename is the name and nothing else, in the user's own text.
        const auto onlyRenames = [](const Effect& effect) {
            // Also true when both effects are wholly empty, as for the link cut and pasted. The
            // rename list is then empty too, and the files must equal the originals byte for byte.
            return effect.gone.empty() && effect.copies.empty() && effect.changed.empty();
        };
        if (onlyRenames(test.urdf) && onlyRenames(test.srdf)) {
            const auto renamed = [](QByteArray text, const Renames& renames) {
                // The quotes are part of the search, so "base" becomes "base_link" while longer
                // names that begin the same way, and mentions without quotes in comments, are left
                // alone.
                for (const auto& [old, fresh] : renames)
                    text.replace("\"" + QByteArray::fromStdString(old) + "\"",
                                 "\"" + QByteArray::fromStdString(fresh) + "\"");
                return text.toStdString();
            };
            EXPECT_EQ(written.first.toStdString(), renamed(armUrdf, test.urdf.renames));
            EXPECT_EQ(written.second.toStdString(), renamed(armSrdf, test.srdf.renames));
        }
    }

    document.undoStack()->undo();
    {
        SCOPED_TRACE("undone");
        const auto again = exported(*document.project());
        EXPECT_EQ(again.first.toStdString(), unedited.first.toStdString());
        EXPECT_EQ(again.second.toStdString(), unedited.second.toStdString());
        const auto cell = cellFiles(savedCell(*document.project()));
        EXPECT_EQ(cell.first.toStdString(), uneditedCell.first.toStdString());
        EXPECT_EQ(cell.second.toStdString(), uneditedCell.second.toStdString());
        // The serialiser that wrote the edit writes the user's own bytes back.
        serialiser->save(*document.project());
        EXPECT_EQ(fileBytes(package + QLatin1Char('/') + urdfFile).toStdString(), std::string(armUrdf));
        EXPECT_EQ(fileBytes(package + QLatin1Char('/') + srdfFile).toStdString(), std::string(armSrdf));
        EXPECT_EQ(serialiser->warnings(), std::vector<std::string>());
        // Puts the original files back whatever the save above left, so the second serialiser
        // meets the text it read and its result does not hang on the first one's.
        restorePackage();
        // This serialiser has not written before and read the package in an import of its own, so
        // the undone project must match the user's text without any state left over from the
        // earlier saves.
        second->save(*document.project());
        EXPECT_EQ(fileBytes(package + QLatin1Char('/') + urdfFile).toStdString(), std::string(armUrdf));
        EXPECT_EQ(fileBytes(package + QLatin1Char('/') + srdfFile).toStdString(), std::string(armSrdf));
    }
}

// The case's name becomes the end of the test's name, so it must be unique in the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EditedArm, DescriptionEditTest, ::testing::ValuesIn(editCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

} // namespace
} // namespace editor::description_edits
