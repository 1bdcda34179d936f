#include "persistence/urdf_writer.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/kept_names.h"
#include "cell/link.h"
#include "cell/mimic.h"
#include "persistence/kept_extras.h"
#include "persistence/number_text.h"
#include "cell/group_contents.h"
#include "persistence/resource_writer.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "platform/replace_file.h"

#include "rm/geometry/mesh.h"
#include "rm/model/body.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/io/rpy_angles.h"
#include "rm/geometry/shapes.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <locale>
#include <sstream>
#include <unordered_set>

namespace editor {

namespace {

using namespace urdf;

// Marks an <axis> that a cell writes for a joint whose ROS description gave none.
const char* const impliedAxis = "implied";
// The angles of an <origin> as a ROS description wrote them, kept by a cell beside its own.
const char* const rosRpy = "ros_rpy";

const char* const urdfHeader = "<?xml version=\"1.0\"?>\n<!-- Generated with Kestrune Rigwright -->\n";

class xml_string_writer : public pugi::xml_writer
{
public:
    std::string result;
    void write(const void* data, size_t size) override { result.append(static_cast<const char*>(data), size); }
};

// A mimic's variables by variable name, so that files do not depend on
// where joints happen to lie in memory.
std::vector<std::pair<const Joint*, std::string>> variablesByName(const Mimic& mimic)
{
    const auto variables = mimic.variables();
    std::vector<std::pair<const Joint*, std::string>> result(variables.begin(), variables.end());
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return result;
}

// Multiplier and offset of an expression that is linear in the one variable,
// as "x", "2 * x", "x * 2 + 0.5" or "x - 1" (blanks anywhere); nothing for
// any other expression.
std::optional<std::pair<double, double>> linearMimic(const std::string& expression, const std::string& variable)
{
    std::string text;
    for (char c : expression) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            text += c;
    }
    for (char c : variable) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return std::nullopt;
    }
    const std::string number = R"(([+-]?)(\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?))";
    const std::regex linear("^(?:" + number + "\\*)?" + variable + "(?:\\*" + number + ")?(?:([+-])" + number + ")?$");
    std::smatch match;
    if (variable.empty() || !std::regex_match(text, match, linear))
        return std::nullopt;
    const auto read = [&match](int sign, int digits, double absent) {
        if (!match[digits].matched)
            return absent;
        double value = 0.0;
        const std::string part = match[digits].str();
        std::from_chars(part.data(), part.data() + part.size(), value);
        return match[sign].str() == "-" ? -value : value;
    };
    const double offset = match[5].str() == "-" ? -read(6, 7, 0.0) : read(6, 7, 0.0);
    return std::make_pair(read(1, 2, 1.0) * read(3, 4, 1.0), offset);
}

// Joints in the order they are written: those of no group first, then by the
// groups that hold them; a joint after the joints its mimic reads, unless it
// shares their parent and comes first there.
std::vector<const Joint*> jointOrder(const World& world)
{
    std::vector<const Joint*> joints;
    std::vector<const Element*> stack{&world};
    while (!stack.empty()) {
        const Element* top = stack.back();
        stack.pop_back();
        for (const Element* child : top->children()) {
            if (child->type() == ElementType::Joint)
                joints.push_back(static_cast<const Joint*>(child));
            stack.push_back(child);
        }
    }

    std::vector<std::pair<std::int64_t, std::unordered_set<const Joint*>>> groups;
    for (const Element* child : world.children()) {
        if (const auto* group = dynamic_cast<const Group*>(child)) {
            const auto members = group->getJoints();
            groups.emplace_back(child->indexInParent(),
                                std::unordered_set<const Joint*>(members.begin(), members.end()));
        }
    }
    std::map<const Joint*, std::vector<std::int64_t>> keys;
    for (const Joint* joint : joints) {
        std::vector<std::int64_t>& key = keys[joint];
        for (const auto& [row, members] : groups) {
            if (members.count(joint))
                key.push_back(row);
        }
        std::sort(key.begin(), key.end());
    }
    std::stable_sort(joints.begin(), joints.end(),
                     [&](const Joint* a, const Joint* b) { return keys.at(a) < keys.at(b); });

    std::vector<const Joint*> result;
    std::set<const Joint*> placed;
    for (const Joint* joint : joints) {
        std::vector<const Joint*> pending{joint};
        std::vector<const Joint*> batch;
        while (!pending.empty()) {
            const Joint* next = pending.back();
            pending.pop_back();
            if (!placed.insert(next).second)
                continue;
            batch.push_back(next);
            if (const Mimic* mimic = next->mimic()) {
                for (const auto& [source, name] : variablesByName(*mimic))
                    pending.push_back(source);
            }
        }
        result.insert(result.end(), batch.rbegin(), batch.rend());
    }

    // A reader hangs the joints of a link below it in the order it meets
    // them: the joints of one parent keep the tree's order among themselves,
    // so that the cell opens with the tree it was saved with.
    std::map<const Element*, std::vector<std::size_t>> places;
    for (std::size_t i = 0; i < result.size(); ++i)
        places[result[i]->parent()].push_back(i);
    for (const auto& [parent, indices] : places) {
        std::vector<const Joint*> siblings;
        for (const std::size_t index : indices)
            siblings.push_back(result[index]);
        std::stable_sort(siblings.begin(), siblings.end(),
                         [](const Joint* a, const Joint* b) { return a->indexInParent() < b->indexInParent(); });
        for (std::size_t k = 0; k < indices.size(); ++k)
            result[indices[k]] = siblings[k];
    }
    return result;
}

// Numbers separated by blanks, as the readers take them; nothing when one is not a number.
std::optional<std::vector<double>> numbersOf(const std::string& text)
{
    std::vector<double> values;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (;;) {
        while (position != end && std::isspace(static_cast<unsigned char>(*position)))
            ++position;
        if (position == end)
            return values;
        if (*position == '+')
            ++position;
        double value = 0.0;
        const auto [next, error] = std::from_chars(position, end, value);
        if (error != std::errc())
            return std::nullopt;
        values.push_back(value);
        position = next;
    }
}

// How a kept element's numbers depend on the length unit: as lengths, as
// areas (inertia, kg·m²) or per length (a prismatic joint's damping, N·s/m).
enum class Dimension
{
    Length,
    Area,
    PerLength,
    Rotation,
};

struct KeptQuantity
{
    const char* element;
    const char* child; // null: on the element itself
    const char* attribute;
    Dimension dimension;
};

// What of a link's kept elements carries a unit: the inertial frame and the inertia.
const KeptQuantity linkQuantities[] = {
    {"inertial", "origin", "xyz", Dimension::Length}, {"inertial", "origin", "rpy", Dimension::Rotation},
    {"inertial", "inertia", "ixx", Dimension::Area},  {"inertial", "inertia", "ixy", Dimension::Area},
    {"inertial", "inertia", "ixz", Dimension::Area},  {"inertial", "inertia", "iyy", Dimension::Area},
    {"inertial", "inertia", "iyz", Dimension::Area},  {"inertial", "inertia", "izz", Dimension::Area},
};

// What of a prismatic joint's kept elements carries a length: positions,
// and gains and damping per length; forces stay as they are.
const KeptQuantity prismaticQuantities[] = {
    {"safety_controller", nullptr, "soft_lower_limit", Dimension::Length},
    {"safety_controller", nullptr, "soft_upper_limit", Dimension::Length},
    {"safety_controller", nullptr, "k_velocity", Dimension::PerLength},
    {"calibration", nullptr, "rising", Dimension::Length},
    {"calibration", nullptr, "falling", Dimension::Length},
    {"calibration", nullptr, "reference_position", Dimension::Length},
    {"dynamics", nullptr, "damping", Dimension::PerLength},
};

double dimensionFactor(Dimension dimension, double lengthScale)
{
    switch (dimension) {
    case Dimension::Area:
        return lengthScale * lengthScale;
    case Dimension::PerLength:
        return 1.0 / lengthScale;
    default:
        return lengthScale;
    }
}

double plusZero(double value)
{
    return value + 0.0;
}

// The angles of R = Rx(a) Ry(b) Rz(c) (cells) or R = Rz(c) Ry(b) Rx(a) (ROS),
// without the canonical grid, so that converting there and back returns the
// angles to rounding.
Eigen::Vector3d exactRpy(const Eigen::Matrix3d& r, bool ros)
{
    if (ros) {
        const double pitch = std::asin(std::clamp(-r(2, 0), -1.0, 1.0));
        return {plusZero(std::atan2(r(2, 1), r(2, 2))), plusZero(pitch), plusZero(std::atan2(r(1, 0), r(0, 0)))};
    }
    const double pitch = std::asin(std::clamp(r(0, 2), -1.0, 1.0));
    return {plusZero(std::atan2(-r(1, 2), r(2, 2))), plusZero(pitch), plusZero(std::atan2(-r(0, 1), r(0, 0)))};
}

// The kept element in the document's unit and rotation convention; as it
// stands when both are the description's own.
std::string convertedElement(const rm::DescriptionExtras::Child& child, const rm::DescriptionExtras& extras,
                             const std::vector<KeptQuantity>& quantities, double lengthScale, bool rosRotations)
{
    if (quantities.empty() || (extras.lengthScale == lengthScale && extras.rosRotations == rosRotations))
        return child.xml;
    pugi::xml_document document;
    if (!document.load_buffer(child.xml.data(), child.xml.size(), pugi::parse_default, pugi::encoding_utf8))
        return child.xml;
    pugi::xml_node element = document.first_child();
    bool changed = false;
    for (const KeptQuantity& quantity : quantities) {
        if (quantity.element != std::string_view(element.name()))
            continue;
        const auto convert = [&](pugi::xml_node node) {
            pugi::xml_attribute attribute = node.attribute(quantity.attribute);
            if (!attribute)
                return;
            const std::optional<std::vector<double>> values = numbersOf(attribute.value());
            if (!values || values->empty())
                return;
            std::vector<double> result = *values;
            if (quantity.dimension == Dimension::Rotation) {
                if (extras.rosRotations == rosRotations || result.size() != 3)
                    return;
                const rm::RpyOrder from = extras.rosRotations ? rm::RpyOrder::ZYX : rm::RpyOrder::XYZ;
                const Eigen::Matrix3d rotation =
                    rm::rpyRotation(Eigen::Vector3d(result[0], result[1], result[2]), from);
                const Eigen::Vector3d angles = exactRpy(rotation, rosRotations);
                std::string text =
                    roundedDouble(angles.x()) + " " + roundedDouble(angles.y()) + " " + roundedDouble(angles.z());
                // The ROS angles as written stay beside the cell's, and come back from there.
                if (!rosRotations) {
                    if (text != attribute.value())
                        node.append_attribute(rosRpy).set_value(attribute.value());
                } else if (const pugi::xml_attribute ros = node.attribute(rosRpy)) {
                    const std::optional<std::vector<double>> kept = numbersOf(ros.value());
                    if (kept && kept->size() == 3
                        && (rm::rpyRotation(Eigen::Vector3d((*kept)[0], (*kept)[1], (*kept)[2]), rm::RpyOrder::ZYX)
                            - rotation)
                                   .cwiseAbs()
                                   .maxCoeff()
                               < 1e-12)
                        text = ros.value();
                    node.remove_attribute(ros);
                }
                attribute.set_value(text.c_str());
            } else {
                if (extras.lengthScale == lengthScale)
                    return;
                const double from = dimensionFactor(quantity.dimension, extras.lengthScale);
                const double to = dimensionFactor(quantity.dimension, lengthScale);
                for (double& value : result)
                    value *= from;
                attribute.set_value(keptDigits(attribute.value(), from / to, result, to).c_str());
            }
            changed = true;
        };
        if (!quantity.child) {
            convert(element);
            continue;
        }
        for (pugi::xml_node node : element.children(quantity.child))
            convert(node);
    }
    if (!changed)
        return child.xml;
    xml_string_writer text;
    element.print(text, "", pugi::format_raw);
    return text.result;
}

// Parses four numbers of an "rgba" text; nothing when it holds fewer.
std::optional<Eigen::Vector4d> rgbaValues(const std::string& text)
{
    Eigen::Vector4d values;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        while (position != end && *position == ' ')
            ++position;
        const auto [next, error] = std::from_chars(position, end, values[i]);
        if (error != std::errc())
            return std::nullopt;
        position = next;
    }
    return values;
}

const rm::Joint* rootJointOf(const urdf::Link& link)
{
    const rm::Joint* joint = link.modelLink()->parentJoint;
    return joint && link.world() && joint->parentLink == link.world()->modelRootLink() ? joint : nullptr;
}

} // namespace

std::string urdfRobotName(const urdf::Element& root, const UrdfWriteOptions& options)
{
    if (!options.robotName.empty())
        return options.robotName;
    if (const auto* world = dynamic_cast<const urdf::World*>(&root)) {
        if (const std::string* kept = world->robot().extras.attribute("", "name"); kept && !kept->empty())
            return *kept;
    }
    return root.name();
}

namespace {

class UrdfWriteDispatcher : public Visitor
{
public:
    UrdfWriteDispatcher(pugi::xml_node parent, const UrdfWriteOptions& options) : parent_(parent), options_(options) {}

    void visit(const World& world) override
    {
        robot_ = parent_.append_child("robot");
        robot_.append_attribute("name").set_value(urdfRobotName(world, options_).c_str());
        // As the kept elements read now (a transmission names its joint as it is called now).
        const rm::DescriptionExtras robotExtras = keptRobotExtras(world, KeptDocument::Urdf);
        keepRobotMaterials(robotExtras);
        for (const Body* body : descendantsOfType<Body>(&world)) {
            if (const rm::Body* record = body->record()) {
                if (const std::string* name = record->extras.attribute("material", "name"); name && !name->empty())
                    ++materialNameUses_[*name];
            }
        }
        const rm::Link& root = *world.robot().rootLink;
        const std::vector<Link*> top = world.childrenOfType<Link>();
        const bool writeRoot = root.extras.fromDescription || (options_.singleRoot && top.size() > 1);
        if (writeRoot) {
            for (const Link* link : top)
                writeRootJoint(world, *link);
        }
        for (const Joint* joint : jointOrder(world))
            visitUnder(robot_, *joint);
        if (writeRoot) {
            pugi::xml_node node = robot_.append_child("link");
            node.append_attribute("name").set_value(root.name.c_str());
            applyLinkExtras(node, root.extras);
        }
        for (const Link* link : descendantsOfType<Link>(&world))
            visitUnder(robot_, *link);
        for (const Calibration* calibration : descendantsOfType<Calibration>(&world))
            visitUnder(robot_, *calibration);
        // The robot's materials that no body names any more stay too.
        applyExtras(robot_, robotExtras, "", [this](const rm::DescriptionExtras::Child& child) {
            return keptMaterialIndex(child) >= 0 && keptMaterials_[std::size_t(keptMaterialIndex(child))].written;
        });
    }

    void visit(const Group& group) override
    {
        // A member group inside a group's document adds nothing of its own.
        if (robot_)
            return;
        robot_ = parent_.append_child("robot");
        for (const Element* element : encompassedInTreeOrder(group)) {
            // Links write their own bodies.
            if (element->type() != ElementType::Body)
                visitUnder(robot_, *element);
        }
    }

    void visit(const Calibration& calibration) override
    {
        pugi::xml_node node = parent_.append_child("calibration");
        node.append_attribute("name").set_value(calibration.name().c_str());
        const Element* parent = calibration.parent();
        node.append_child("parent").append_attribute("link").set_value(parent ? parent->name().c_str() : "");
        for (const Measurement* measurement : calibration.childrenOfType<Measurement>())
            visitUnder(node, *measurement);
    }

    void visit(const Measurement& measurement) override
    {
        pugi::xml_node node = parent_.append_child("measurement");
        node.append_attribute("name").set_value(measurement.name().c_str());
        writeOrigin(node, measurement.pose);
        // By joint name: the references are ordered by UUIDs, which every load draws anew.
        std::map<std::string, double> values;
        for (const auto& [reference, value] : measurement.jointValues) {
            if (const Joint* joint = ref::followJoint(&measurement, reference))
                values.emplace(joint->name(), value);
        }
        for (const auto& [name, value] : values) {
            pugi::xml_node entry = node.append_child("joint");
            entry.append_attribute("name").set_value(name.c_str());
            entry.append_attribute("value").set_value(
                (options_.shortestNumbers ? shortestDouble(value) : formatDouble(value)).c_str());
        }
    }

    void visit(const Link& link) override
    {
        pugi::xml_node node = parent_.append_child("link");
        node.append_attribute("name").set_value(link.name().c_str());
        for (const Element* child : link.children()) {
            if (child->type() == ElementType::Body)
                visitUnder(node, *child);
        }
        applyLinkExtras(node, link.modelLink()->extras);
    }

    void visit(const Joint& joint) override
    {
        pugi::xml_node node = parent_.append_child("joint");
        node.append_attribute("name").set_value(joint.name().c_str());
        const std::int32_t type = joint.jointType();
        const char* typeName = type == JointType::Fixed       ? "fixed"
                               : type == JointType::Revolute  ? "revolute"
                               : type == JointType::Prismatic ? "prismatic"
                                                              : nullptr;
        if (!typeName)
            throw UrdfWriteError("Unsupported joint type");
        const rm::Joint* model = joint.modelJoint();
        const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(model);
        const bool continuous = type == JointType::Revolute && revolute && revolute->isContinuous();
        node.append_attribute("type").set_value(continuous ? "continuous" : typeName);
        const rm::DescriptionExtras& extras = model->extras;
        if (const Element* parent = joint.parent())
            node.append_child("parent").append_attribute("link").set_value(parent->name().c_str());
        if (const Link* child = joint.firstChildLink())
            node.append_child("child").append_attribute("link").set_value(child->name().c_str());
        writeOrigin(node, joint.origin(), extras, "origin");
        if (type != JointType::Fixed) {
            const Eigen::Vector3d axis = joint.axis();
            // A joint of a description that gave no axis turns about the document's default one.
            const Eigen::Vector3d defaultAxis = rosRotations() ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitZ();
            const bool implied = axisImplied(extras, axis);
            if (implied ? !rosRotations()
                        : !extras.fromDescription || extras.wasWritten("axis") || axis != defaultAxis) {
                pugi::xml_node axisNode = node.append_child("axis");
                axisNode.append_attribute("xyz").set_value(
                    direction({axis.x(), axis.y(), axis.z()}, &extras, "axis", "xyz").c_str());
                if (implied)
                    axisNode.append_attribute(impliedAxis).set_value("");
            }
            // A prismatic joint's limits and velocity are lengths, a revolute joint's angles.
            const bool prismatic = type == JointType::Prismatic;
            const double read = prismatic ? extras.lengthScale : options_.angleScale;
            const double written = prismatic ? options_.lengthScale : options_.angleScale;
            const JointLimits limits = joint.limits();
            const bool unbounded = !(limits.velocity < std::numeric_limits<double>::max());
            // A continuous joint of a description without limits has nothing to limit.
            if (limitWrittenOnlyWithVelocity(joint) && unbounded)
                return writeJointTail(node, joint, extras, type);
            // What the limits of a description left out stays out while it
            // holds the value a reader takes for it (0, or no velocity limit).
            const auto leftOut = [&](const char* attribute, bool isDefault) {
                return isDefault && extras.fromDescription && extras.wasWritten("limit")
                       && !extras.number("limit", attribute);
            };
            pugi::xml_node limit = node.append_child("limit");
            if (!continuous) {
                if (!leftOut("lower", limits.lower == 0.0))
                    limit.append_attribute("lower").set_value(
                        numbers({limits.lower}, read, written, &extras, "limit", "lower", 0.0).c_str());
                if (!leftOut("upper", limits.upper == 0.0))
                    limit.append_attribute("upper").set_value(
                        numbers({limits.upper}, read, written, &extras, "limit", "upper", 0.0).c_str());
            }
            // The effort as the description wrote it while it holds that number, else the joint's own.
            const std::optional<std::string> kept = describedEffort(joint);
            const std::string effort = kept                       ? *kept
                                       : options_.shortestNumbers ? shortestDouble(limits.effort)
                                                                  : formatDouble(limits.effort);
            limit.append_attribute("effort").set_value(effort.c_str());
            if (!leftOut("velocity", unbounded))
                limit.append_attribute("velocity")
                    .set_value(numbers({limits.velocity}, read, written, &extras, "limit", "velocity", 0.0).c_str());
            applyExtras(limit, extras, "limit");
        }
        writeJointTail(node, joint, extras, type);
    }

    // What follows a joint's kinematics: what the description held, and the mimic.
    void writeJointTail(pugi::xml_node node, const Joint& joint, const rm::DescriptionExtras& extras, std::int32_t type)
    {
        writeJointExtras(node, extras, joint.mimic() != nullptr, type);
        if (const Mimic* mimic = joint.mimic()) {
            pugi::xml_node mimicNode = node.append_child("mimic");
            const auto variables = variablesByName(*mimic);
            const Joint* source =
                variables.size() == 1 && variables.front().first != &joint ? variables.front().first : nullptr;
            const auto linear = source ? linearMimic(mimic->expression(), variables.front().second) : std::nullopt;
            // The offset is in the joint's own unit; the multiplier turns the
            // mimicked joint's unit into it. The defaults (1 and 0) are left
            // out where the description left them out.
            const auto writeLinear = [&](bool always) {
                const auto unit = [&](const Joint* of, double scale) {
                    return of->jointType() == JointType::Prismatic ? scale : 1.0;
                };
                const double readMultiplier = unit(&joint, extras.lengthScale) / unit(source, extras.lengthScale);
                const double writtenMultiplier =
                    unit(&joint, options_.lengthScale) / unit(source, options_.lengthScale);
                if (extras.number("mimic", "multiplier")
                    || (always && (linear->first != 1.0 || !extras.fromDescription)))
                    mimicNode.append_attribute("multiplier")
                        .set_value(numbers({linear->first}, readMultiplier, writtenMultiplier, &extras, "mimic",
                                           "multiplier", 0.0)
                                       .c_str());
                if (extras.number("mimic", "offset") || (always && (linear->second != 0.0 || !extras.fromDescription)))
                    mimicNode.append_attribute("offset").set_value(
                        numbers({linear->second}, unit(&joint, extras.lengthScale), unit(&joint, options_.lengthScale),
                                &extras, "mimic", "offset", 0.0)
                            .c_str());
            };
            if (options_.plainMimics && linear) {
                mimicNode.append_attribute("joint").set_value(source->name().c_str());
                writeLinear(true);
                applyExtras(mimicNode, extras, "mimic");
                return;
            }
            for (const auto& [variableJoint, name] : variables) {
                if (variableJoint == &joint)
                    continue;
                pugi::xml_node variable = mimicNode.append_child("variable");
                variable.append_attribute("name").set_value(name.c_str());
                variable.append_attribute("joint").set_value(variableJoint->name().c_str());
            }
            mimicNode.append_attribute("expression").set_value(mimic->expression().c_str());
            // The defaults a description wrote out stay with the expression
            // that holds them, for the next export.
            if (linear)
                writeLinear(false);
            applyExtras(mimicNode, extras, "mimic");
        }
    }

    void visit(const Body& body) override
    {
        static const rm::DescriptionExtras none;
        const rm::Body* record = body.record();
        const rm::DescriptionExtras& extras = record ? record->extras : none;
        pugi::xml_node node = parent_.append_child(body.kind() == Body::Collision ? "collision" : "visual");
        if (const rm::Shape* shape = body.shape()) {
            pugi::xml_node geometry = node.append_child("geometry");
            const std::string place = writeShape(geometry, *shape, extras);
            applyExtras(geometry.first_child(), extras, place);
            applyExtras(geometry, extras, "geometry");
        }
        writeOrigin(node, body.origin(), extras, "origin");
        if (body.hasColor())
            writeMaterial(node, body.color(), extras);
        // A material kept whole stood for no colour of the body's own (the
        // default grey, a texture): one given since takes its place.
        applyExtras(node, extras, "", [&](const rm::DescriptionExtras::Child& child) {
            return body.hasColor() && keptElementName(child) == "material";
        });
    }

private:
    void visitUnder(pugi::xml_node parent, const Element& element)
    {
        const pugi::xml_node previous = parent_;
        parent_ = parent;
        element.accept(*this);
        parent_ = previous;
    }

    // The text of one attribute's numbers: the description's own while the
    // model still holds what was read from it (each kept number times `read`
    // is the value) and the unit is the same; else each value divided by
    // `written` in the form of the options (`tolerance`, in model units, is
    // the fixed-point form of cells; 0 their "%.17g" form). A value kept from
    // a description in another unit is written exactly.
    std::string numbers(const std::vector<double>& values, double read, double written,
                        const rm::DescriptionExtras* extras, const std::string& place, const char* attribute,
                        double tolerance) const
    {
        const auto fresh = [&](const std::vector<double>& of) {
            if (options_.shortestNumbers)
                return scaledDoubles(of, written);
            if (tolerance <= 0.0) {
                std::string text;
                for (const double value : of) {
                    if (!text.empty())
                        text += ' ';
                    text += formatDouble(value / written);
                }
                return text;
            }
            std::vector<double> scaled = of;
            for (double& value : scaled)
                value /= written;
            return formatVector(scaled, tolerance / written);
        };
        const std::string* kept = extras ? extras->number(place, attribute) : nullptr;
        const std::optional<std::vector<double>> keptValues = kept ? numbersOf(*kept) : std::nullopt;
        if (!keptValues || keptValues->size() != values.size())
            return fresh(values);
        bool unchanged = true;
        for (std::size_t i = 0; i < values.size(); ++i)
            unchanged = unchanged && (*keptValues)[i] * read == values[i];
        if (unchanged && read == written)
            return *kept;
        if (unchanged)
            return keptDigits(*kept, read / written, values, written);
        // Of several numbers, those that still hold keep their text where it
        // stands, and only the others are written anew.
        const std::vector<std::pair<std::size_t, std::size_t>> words = wordSpans(*kept);
        if (words.size() != values.size())
            return fresh(values);
        std::vector<std::optional<std::string>> replacements(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string word = kept->substr(words[i].first, words[i].second - words[i].first);
            if ((*keptValues)[i] * read != values[i])
                replacements[i] = fresh({values[i]});
            else if (read != written)
                replacements[i] = keptDigits(word, read / written, {values[i]}, written);
        }
        return withWordsReplaced(*kept, words, replacements);
    }

    // A unit direction (joint axis, plane normal), which the readers scale to
    // unit length: the description's text while it still gives the direction.
    std::string direction(const std::vector<double>& values, const rm::DescriptionExtras* extras,
                          const std::string& place, const char* attribute) const
    {
        if (const std::string* kept = extras ? extras->number(place, attribute) : nullptr) {
            const std::optional<std::vector<double>> keptValues = numbersOf(*kept);
            if (keptValues && keptValues->size() == 3 && values.size() == 3) {
                const Eigen::Vector3d written((*keptValues)[0], (*keptValues)[1], (*keptValues)[2]);
                const Eigen::Vector3d value(values[0], values[1], values[2]);
                const double squared = written.squaredNorm();
                if (squared > 0.0 && (written / written.stableNorm() == value || written / std::sqrt(squared) == value))
                    return *kept;
            }
        }
        return numbers(values, 1.0, 1.0, extras, place, attribute, 1e-5);
    }

    std::string lengths(const Eigen::Vector3d& values, const rm::DescriptionExtras* extras = nullptr,
                        const std::string& place = {}, const char* attribute = "") const
    {
        return numbers({values.x(), values.y(), values.z()}, extras ? extras->lengthScale : 1.0, options_.lengthScale,
                       extras, place, attribute, 1e-5);
    }

    std::string length(double value, const rm::DescriptionExtras& extras, const std::string& place,
                       const char* attribute) const
    {
        return numbers({value}, extras.lengthScale, options_.lengthScale, &extras, place, attribute, 0.0);
    }

    // Returns the place of the shape's element in its body ("geometry/box").
    std::string writeShape(pugi::xml_node geometry, const rm::Shape& shape, const rm::DescriptionExtras& extras)
    {
        switch (shape.type()) {
        case rm::ShapeType::Box:
            geometry.append_child("box").append_attribute("size").set_value(
                lengths(static_cast<const rm::Box&>(shape).size, &extras, "geometry/box", "size").c_str());
            return "geometry/box";
        case rm::ShapeType::Capsule:
            writeRound(geometry.append_child("capsule"), static_cast<const rm::Capsule&>(shape), extras,
                       "geometry/capsule");
            return "geometry/capsule";
        case rm::ShapeType::Cone:
            writeRound(geometry.append_child("cone"), static_cast<const rm::Cone&>(shape), extras, "geometry/cone");
            return "geometry/cone";
        case rm::ShapeType::Cylinder:
            writeRound(geometry.append_child("cylinder"), static_cast<const rm::Cylinder&>(shape), extras,
                       "geometry/cylinder");
            return "geometry/cylinder";
        case rm::ShapeType::Mesh: {
            const auto& mesh = static_cast<const rm::Mesh&>(shape);
            const std::string filename =
                options_.resourceWriter ? options_.resourceWriter->write(mesh) : mesh.filename();
            pugi::xml_node node = geometry.append_child("mesh");
            node.append_attribute("filename").set_value(filename.c_str());
            const Eigen::Vector3d& scale = mesh.scale();
            // As the description wrote it: without a scale where it gave none.
            if (!extras.fromDescription || extras.number("geometry/mesh", "scale") || scale != Eigen::Vector3d::Ones())
                node.append_attribute("scale").set_value(
                    numbers({scale.x(), scale.y(), scale.z()}, 1.0, 1.0, &extras, "geometry/mesh", "scale", 1e-5)
                        .c_str());
            return "geometry/mesh";
        }
        case rm::ShapeType::Plane: {
            const auto& plane = static_cast<const rm::Plane&>(shape);
            pugi::xml_node node = geometry.append_child("plane");
            node.append_attribute("normal").set_value(
                direction({plane.normal.x(), plane.normal.y(), plane.normal.z()}, &extras, "geometry/plane", "normal")
                    .c_str());
            node.append_attribute("distance")
                .set_value(length(plane.offset, extras, "geometry/plane", "distance").c_str());
            return "geometry/plane";
        }
        case rm::ShapeType::Sphere:
            geometry.append_child("sphere").append_attribute("radius").set_value(
                length(static_cast<const rm::Sphere&>(shape).radius, extras, "geometry/sphere", "radius").c_str());
            return "geometry/sphere";
        default:
            throw UrdfWriteError("Invalid internal shape type.");
        }
    }

    template <typename Round>
    void writeRound(pugi::xml_node node, const Round& shape, const rm::DescriptionExtras& extras,
                    const std::string& place)
    {
        node.append_attribute("length").set_value(length(shape.length, extras, place, "length").c_str());
        node.append_attribute("radius").set_value(length(shape.radius, extras, place, "radius").c_str());
    }

    // An identity origin is written where the description wrote one, or
    // where options ask for every origin and the owner has no written form.
    void writeOrigin(pugi::xml_node parent, const Eigen::Isometry3d& pose, const rm::DescriptionExtras& extras = {},
                     const std::string& place = {})
    {
        if (pose.matrix().isApprox(Eigen::Matrix4d::Identity(), 1e-12) && !extras.wasWritten(place)
            && (options_.alwaysWriteOrigin == 0 || extras.fromDescription))
            return;
        pugi::xml_node node = parent.append_child("origin");
        // An origin of a description has the attributes it gave, and those it
        // did not give where they are needed now.
        const rm::DescriptionExtras* kept = place.empty() ? nullptr : &extras;
        const bool described = kept && extras.fromDescription;
        if (!described || extras.number(place, "xyz") || !pose.translation().isZero(0.0))
            node.append_attribute("xyz").set_value(lengths(pose.translation(), kept, place, "xyz").c_str());
        const rm::RpyOrder order =
            options_.conventions == rm::UrdfConventions::Ros ? rm::RpyOrder::ZYX : rm::RpyOrder::XYZ;
        if (described && !extras.attribute(place, "rpy") && pose.linear() == Eigen::Matrix3d::Identity()) {
            applyExtras(node, extras, place);
            return;
        }
        const auto anglesOf = [](const std::string* text) -> std::optional<Eigen::Vector3d> {
            const std::optional<std::vector<double>> angles = text ? numbersOf(*text) : std::nullopt;
            if (!angles || angles->size() != 3)
                return std::nullopt;
            return Eigen::Vector3d((*angles)[0], (*angles)[1], (*angles)[2]);
        };
        const auto gives = [&](const std::string* text, rm::RpyOrder in) {
            const std::optional<Eigen::Vector3d> angles = anglesOf(text);
            return angles && (rm::rpyRotation(*angles, in) - pose.linear()).cwiseAbs().maxCoeff() < 1e-12;
        };
        // The angles the description wrote, while they still give the
        // rotation. Those of a ROS description are kept beside a cell's own,
        // which differ from them by the rounding of two conversions, so that
        // an export gives back the very numbers.
        const std::string* written = kept ? extras.attribute(place, "rpy") : nullptr;
        const std::string* rosAngles = !kept                 ? nullptr
                                       : extras.rosRotations ? written
                                                             : extras.attribute(place, rosRpy);
        // Beside a cell's angles the ROS ones hold while the cell's are still
        // those written for them (the canonical form of their rotation, which
        // lies up to its grid away from it) and still give the rotation.
        const auto keptBesideCell = [&] {
            const std::optional<Eigen::Vector3d> ros = anglesOf(rosAngles);
            const std::optional<Eigen::Vector3d> cell = anglesOf(written);
            if (extras.rosRotations || !ros || !cell || !gives(written, rm::RpyOrder::XYZ))
                return false;
            const Eigen::Vector3d expected =
                rm::canonicalRpy(rm::rpyRotation(*ros, rm::RpyOrder::ZYX), rm::RpyOrder::XYZ);
            // The cell's text holds them to 16 decimals.
            return (expected - *cell).cwiseAbs().maxCoeff() <= 1e-15;
        };
        const bool rosHolds = gives(rosAngles, rm::RpyOrder::ZYX) || keptBesideCell();
        if (rosRotations() && rosHolds) {
            node.append_attribute("rpy").set_value(rosAngles->c_str());
        } else if (gives(written, order)) {
            node.append_attribute("rpy").set_value(written->c_str());
        } else {
            // One canonical form: a file read and written again keeps its text.
            const auto text = [&](const std::vector<double>& angles) {
                return options_.shortestNumbers ? scaledDoubles(angles, 1.0) : formatVector(angles, 1e-16);
            };
            Eigen::Vector3d chosen = rm::canonicalRpy(pose.linear(), order);
            std::string angles = text({chosen.x(), chosen.y(), chosen.z()});
            // A package gets the shortest angles that still give the rotation
            // (0.25, not the grid's 0.25000000000061934).
            if (options_.shortestNumbers) {
                const Eigen::Vector3d exact = exactRpy(pose.linear(), rosRotations());
                const std::string rounded =
                    roundedDouble(exact.x()) + " " + roundedDouble(exact.y()) + " " + roundedDouble(exact.z());
                if (gives(&rounded, order)) {
                    angles = rounded;
                    chosen = *anglesOf(&rounded);
                }
            }
            // The angles that stayed keep the text the description gave them
            // (the ROS one for a package), where that still gives the rotation.
            const std::string* own = rosRotations() && rosAngles ? rosAngles : written;
            const std::vector<std::pair<std::size_t, std::size_t>> words =
                own ? wordSpans(*own) : std::vector<std::pair<std::size_t, std::size_t>>();
            if (const std::optional<Eigen::Vector3d> stayed = anglesOf(own); stayed && words.size() == 3) {
                std::vector<std::optional<std::string>> replacements(3);
                for (int i = 0; i < 3; ++i) {
                    if (std::abs((*stayed)[i] - chosen[i]) > 1e-12)
                        replacements[std::size_t(i)] = text({chosen[i]});
                }
                const std::string mixed = withWordsReplaced(*own, words, replacements);
                if (gives(&mixed, order))
                    angles = mixed;
            }
            node.append_attribute("rpy").set_value(angles.c_str());
        }
        const bool keepRos = !rosRotations() && rosHolds && *rosAngles != node.attribute("rpy").value();
        if (keepRos)
            node.append_attribute(rosRpy).set_value(rosAngles->c_str());
        if (!place.empty()) {
            applyExtras(node, extras, place);
            if (!keepRos)
                node.remove_attribute(rosRpy);
        }
    }

    // The fixed joint that joins a top link to the written root link: the
    // robot model's joint with its name and what the description held for it.
    void writeRootJoint(const World& world, const Link& link)
    {
        const rm::Joint* model = rootJointOf(link);
        static const rm::DescriptionExtras none;
        const rm::DescriptionExtras& extras = model ? model->extras : none;
        // "offset" is the robot model's stand-in name for a joint the description never had.
        const bool named = model && !model->name.empty() && model->name != "offset";
        const std::string name = named ? model->name : "world_" + link.name() + "_joint";
        pugi::xml_node node = robot_.append_child("joint");
        node.append_attribute("name").set_value(name.c_str());
        node.append_attribute("type").set_value("fixed");
        node.append_child("parent").append_attribute("link").set_value(world.robot().rootLink->name.c_str());
        node.append_child("child").append_attribute("link").set_value(link.name().c_str());
        writeOrigin(node, model ? model->origin : Eigen::Isometry3d::Identity(), extras, "origin");
        writeJointExtras(node, extras, false, JointType::Fixed);
    }

    // What the description held for a written joint: on its parent, child and
    // axis, then on the joint itself. A mimic the description named an unknown
    // joint in gives way to one made since (hasMimic); an axis or limits kept
    // from a fixed joint give way to those a joint of another kind writes.
    void writeJointExtras(pugi::xml_node node, const rm::DescriptionExtras& extras, bool hasMimic, std::int32_t type)
    {
        applyExtras(node.child("parent"), extras, "parent");
        applyExtras(node.child("child"), extras, "child");
        if (pugi::xml_node axis = node.child("axis")) {
            // The mark of an implied axis is the writer's own to give.
            const bool marked = axis.attribute(impliedAxis);
            applyExtras(axis, extras, "axis");
            if (!marked)
                axis.remove_attribute(impliedAxis);
        }
        const auto skip = [&](const rm::DescriptionExtras::Child& child) {
            const std::string name = keptElementName(child);
            return (hasMimic && name == "mimic") || (type != JointType::Fixed && (name == "axis" || name == "limit"));
        };
        const std::vector<KeptQuantity> quantities =
            type == JointType::Prismatic
                ? std::vector<KeptQuantity>(std::begin(prismaticQuantities), std::end(prismaticQuantities))
                : std::vector<KeptQuantity>();
        applyExtras(node, extras, "", skip, [&](const rm::DescriptionExtras::Child& child) {
            return convertedElement(child, extras, quantities, options_.lengthScale, rosRotations());
        });
    }

    void applyLinkExtras(pugi::xml_node node, const rm::DescriptionExtras& extras)
    {
        static const std::vector<KeptQuantity> quantities(std::begin(linkQuantities), std::end(linkQuantities));
        applyExtras(node, extras, "", {}, [&](const rm::DescriptionExtras::Child& child) {
            return convertedElement(child, extras, quantities, options_.lengthScale, rosRotations());
        });
    }

    bool rosRotations() const { return options_.conventions == rm::UrdfConventions::Ros; }

    // Whether the joint still turns about the default axis of a ROS
    // description that gave it none. A cell, whose default axis is another,
    // writes it marked as implied, so that an export leaves it out again.
    static bool axisImplied(const rm::DescriptionExtras& extras, const Eigen::Vector3d& axis)
    {
        if (!extras.fromDescription || axis != Eigen::Vector3d::UnitX())
            return false;
        return extras.attribute("axis", impliedAxis) || (extras.rosRotations && !extras.wasWritten("axis"));
    }

    // A body that still has the colour the description gave it names its
    // material as the description did: inline where it defined it there,
    // else by a reference to a material of the robot. Any other colour is a
    // material of the robot, numbered.
    void writeMaterial(pugi::xml_node body, const Eigen::Vector4d& color, const rm::DescriptionExtras& extras)
    {
        const std::string* keptName = extras.attribute("material", "name");
        const std::string* keptColor = extras.attribute("material/color", "rgba");
        const auto described = keptColor ? rgbaValues(*keptColor) : std::nullopt;
        // A colour given since stays where the description defined the material,
        // unless another body or the robot names that material too.
        const bool ownsName = !keptName || keptName->empty()
                              || (materialNameUses_.count(*keptName) && materialNameUses_.at(*keptName) == 1
                                  && std::none_of(keptMaterials_.begin(), keptMaterials_.end(),
                                                  [&](const KeptMaterial& kept) { return kept.name == *keptName; }));
        if (described && (described->isApprox(color, 1e-12) || ownsName) && extras.wasWritten("material/color")) {
            // Defined where the description defined it, named as it named it (an empty name too).
            pugi::xml_node material = body.append_child("material");
            if (keptName)
                material.append_attribute("name").set_value(keptName->c_str());
            pugi::xml_node node = material.append_child("color");
            node.append_attribute("rgba").set_value(
                numbers({color[0], color[1], color[2], color[3]}, 1.0, 1.0, &extras, "material/color", "rgba", 1e-5)
                    .c_str());
            applyExtras(node, extras, "material/color");
            applyExtras(material, extras, "material");
            if (keptName && !keptName->empty())
                inlineMaterials_.emplace_back(*keptName, color);
            return;
        }
        if (keptName && !keptName->empty() && described && described->isApprox(color, 1e-12)) {
            // A name that a body written before defined in place, as readers
            // take it (in document order): the reference alone gives the colour.
            const bool definedBefore =
                std::any_of(inlineMaterials_.begin(), inlineMaterials_.end(), [&](const auto& material) {
                    return material.first == *keptName && material.second.isApprox(color, 1e-12);
                });
            if (definedBefore || robotMaterial(*keptName, color)) {
                pugi::xml_node material = body.append_child("material");
                material.append_attribute("name").set_value(keptName->c_str());
                applyExtras(material, extras, "material");
                return;
            }
        }
        std::string name;
        for (const auto& [existing, value] : materials_) {
            if (value.isApprox(color, 1e-12)) {
                name = existing;
                break;
            }
        }
        for (std::size_t index = materials_.size(); name.empty(); ++index) {
            if (robotMaterial(std::to_string(index), color))
                name = std::to_string(index);
        }
        body.append_child("material").append_attribute("name").set_value(name.c_str());
    }

    // Whether the robot has, or now gets, a material of that name and colour;
    // false when the name is taken by another colour. A material the
    // description defined so is written as it stood.
    bool robotMaterial(const std::string& name, const Eigen::Vector4d& color)
    {
        for (const auto& [existing, value] : materials_) {
            if (existing == name)
                return value.isApprox(color, 1e-12);
        }
        for (KeptMaterial& kept : keptMaterials_) {
            if (kept.name != name)
                continue;
            if (!kept.color || !kept.color->isApprox(color, 1e-12))
                return false;
            materials_.emplace_back(name, color);
            kept.written = true;
            if (robot_)
                robot_.append_buffer(kept.xml->data(), kept.xml->size());
            return true;
        }
        materials_.emplace_back(name, color);
        if (robot_) {
            pugi::xml_node material = robot_.append_child("material");
            material.append_attribute("name").set_value(name.c_str());
            material.append_child("color").append_attribute("rgba").set_value(
                (options_.shortestNumbers ? scaledDoubles({color[0], color[1], color[2], color[3]}, 1.0)
                                          : formatVector({color[0], color[1], color[2], color[3]}, 1e-5))
                    .c_str());
        }
        return true;
    }

    // The materials the description defined for the robot, by name and colour.
    void keepRobotMaterials(const rm::DescriptionExtras& extras)
    {
        for (const rm::DescriptionExtras::Child& child : extras.elements) {
            if (!child.parent.empty() || keptElementName(child) != "material")
                continue;
            pugi::xml_document document;
            if (!document.load_buffer(child.xml.data(), child.xml.size()))
                continue;
            const pugi::xml_node node = document.first_child();
            KeptMaterial kept{node.attribute("name").as_string(), std::nullopt, &child.xml, false};
            if (const pugi::xml_node color = node.child("color"))
                kept.color = rgbaValues(color.attribute("rgba").as_string());
            keptMaterials_.push_back(std::move(kept));
        }
    }

    int keptMaterialIndex(const rm::DescriptionExtras::Child& child) const
    {
        for (std::size_t i = 0; i < keptMaterials_.size(); ++i) {
            if (keptMaterials_[i].xml == &child.xml)
                return int(i);
        }
        return -1;
    }

    struct KeptMaterial
    {
        std::string name;
        std::optional<Eigen::Vector4d> color;
        const std::string* xml = nullptr;
        bool written = false;
    };

    pugi::xml_node robot_;
    pugi::xml_node parent_;
    std::vector<std::pair<std::string, Eigen::Vector4d>> materials_;
    // Materials defined inside bodies written so far, by name and colour.
    std::vector<std::pair<std::string, Eigen::Vector4d>> inlineMaterials_;
    std::vector<KeptMaterial> keptMaterials_;
    // How many bodies of the world name each material as their description did.
    std::map<std::string, int> materialNameUses_;
    UrdfWriteOptions options_;
};

std::string printDocument(const Element& root, const UrdfWriteOptions& options)
{
    pugi::xml_document document;
    UrdfWriteDispatcher dispatcher(document, options);
    root.accept(dispatcher);
    xml_string_writer writer;
    document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_auto);
    return writer.result;
}

} // namespace

void writeUrdf(const std::string& path, const Element& root, UrdfWriteOptions options)
{
    const std::string text = urdfHeader + printDocument(root, options);
    std::string reason;
    if (!tamsor::replaceFileContents(path, text, &reason))
        throw UrdfWriteError("Could not write " + path + ": " + reason);
}

std::string urdfToString(const Element& root, UrdfWriteOptions options)
{
    return printDocument(root, options);
}

} // namespace editor
