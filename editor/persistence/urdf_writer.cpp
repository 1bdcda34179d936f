#include "persistence/urdf_writer.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mimic.h"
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
// groups that hold them; a joint after the joints its mimic reads.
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
    return result;
}

// Picks the kept elements that a writer leaves out.
using SkippedElement = bool (*)(const rm::DescriptionExtras::Child& child);

// Adds what the description held at place of its owner: the attributes the
// writer did not write itself, then the elements (but those skip picks),
// after those it wrote.
void applyExtras(pugi::xml_node node, const rm::DescriptionExtras& extras, const std::string& place,
                 SkippedElement skip = nullptr)
{
    for (const rm::DescriptionExtras::Attribute& attribute : extras.attributes) {
        if (attribute.element != place || node.attribute(attribute.name.c_str()))
            continue;
        node.append_attribute(attribute.name.c_str()).set_value(attribute.value.c_str());
    }
    for (const rm::DescriptionExtras::Child& child : extras.elements) {
        if (child.parent == place && !(skip && skip(child)))
            node.append_buffer(child.xml.data(), child.xml.size());
    }
}

bool isKeptMimic(const rm::DescriptionExtras::Child& child)
{
    return child.xml.rfind("<mimic", 0) == 0;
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
            applyExtras(node, root.extras, "");
        }
        for (const Link* link : descendantsOfType<Link>(&world))
            visitUnder(robot_, *link);
        for (const Calibration* calibration : descendantsOfType<Calibration>(&world))
            visitUnder(robot_, *calibration);
        applyExtras(robot_, world.robot().extras, "");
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
            entry.append_attribute("value").set_value(formatDouble(value).c_str());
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
        applyExtras(node, link.modelLink()->extras, "");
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
            node.append_child("axis").append_attribute("xyz").set_value(
                formatVector({axis.x(), axis.y(), axis.z()}, 1e-5).c_str());
            // A prismatic joint's limits and velocity are lengths, a revolute joint's angles.
            const double scale = type == JointType::Prismatic ? options_.lengthScale : options_.angleScale;
            const JointLimits limits = joint.limits();
            pugi::xml_node limit = node.append_child("limit");
            if (!continuous) {
                limit.append_attribute("lower").set_value(formatDouble(limits.lower / scale).c_str());
                limit.append_attribute("upper").set_value(formatDouble(limits.upper / scale).c_str());
            }
            const std::string* effort = extras.attribute("limit", "effort");
            limit.append_attribute("effort").set_value(effort ? effort->c_str() : "30");
            limit.append_attribute("velocity").set_value(formatDouble(limits.velocity / scale).c_str());
            applyExtras(limit, extras, "limit");
        }
        writeJointExtras(node, extras, joint.mimic() != nullptr);
        if (const Mimic* mimic = joint.mimic()) {
            pugi::xml_node mimicNode = node.append_child("mimic");
            const auto variables = variablesByName(*mimic);
            if (options_.plainMimics && variables.size() == 1 && variables.front().first != &joint) {
                if (const auto linear = linearMimic(mimic->expression(), variables.front().second)) {
                    mimicNode.append_attribute("joint").set_value(variables.front().first->name().c_str());
                    mimicNode.append_attribute("multiplier").set_value(formatDouble(linear->first).c_str());
                    mimicNode.append_attribute("offset").set_value(formatDouble(linear->second).c_str());
                    applyExtras(mimicNode, extras, "mimic");
                    return;
                }
            }
            for (const auto& [source, name] : variablesByName(*mimic)) {
                if (source == &joint)
                    continue;
                pugi::xml_node variable = mimicNode.append_child("variable");
                variable.append_attribute("name").set_value(name.c_str());
                variable.append_attribute("joint").set_value(source->name().c_str());
            }
            mimicNode.append_attribute("expression").set_value(mimic->expression().c_str());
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
            const std::string place = writeShape(geometry, *shape);
            applyExtras(geometry.first_child(), extras, place);
            applyExtras(geometry, extras, "geometry");
        }
        writeOrigin(node, body.origin(), extras, "origin");
        if (body.hasColor())
            writeMaterial(node, body.color(), extras);
        applyExtras(node, extras, "");
    }

private:
    void visitUnder(pugi::xml_node parent, const Element& element)
    {
        const pugi::xml_node previous = parent_;
        parent_ = parent;
        element.accept(*this);
        parent_ = previous;
    }

    std::string lengths(const Eigen::Vector3d& values) const
    {
        const double scale = options_.lengthScale;
        return formatVector({values.x() / scale, values.y() / scale, values.z() / scale}, 1e-5 / scale);
    }

    std::string length(double value) const { return formatDouble(value / options_.lengthScale); }

    // Returns the place of the shape's element in its body ("geometry/box").
    std::string writeShape(pugi::xml_node geometry, const rm::Shape& shape)
    {
        switch (shape.type()) {
        case rm::ShapeType::Box:
            geometry.append_child("box").append_attribute("size").set_value(
                lengths(static_cast<const rm::Box&>(shape).size).c_str());
            return "geometry/box";
        case rm::ShapeType::Capsule:
            writeRound(geometry.append_child("capsule"), static_cast<const rm::Capsule&>(shape));
            return "geometry/capsule";
        case rm::ShapeType::Cone:
            writeRound(geometry.append_child("cone"), static_cast<const rm::Cone&>(shape));
            return "geometry/cone";
        case rm::ShapeType::Cylinder:
            writeRound(geometry.append_child("cylinder"), static_cast<const rm::Cylinder&>(shape));
            return "geometry/cylinder";
        case rm::ShapeType::Mesh: {
            const auto& mesh = static_cast<const rm::Mesh&>(shape);
            const std::string filename =
                options_.resourceWriter ? options_.resourceWriter->write(mesh) : mesh.filename();
            pugi::xml_node node = geometry.append_child("mesh");
            node.append_attribute("filename").set_value(filename.c_str());
            const Eigen::Vector3d& scale = mesh.scale();
            node.append_attribute("scale").set_value(formatVector({scale.x(), scale.y(), scale.z()}, 1e-5).c_str());
            return "geometry/mesh";
        }
        case rm::ShapeType::Plane: {
            const auto& plane = static_cast<const rm::Plane&>(shape);
            pugi::xml_node node = geometry.append_child("plane");
            node.append_attribute("normal").set_value(
                formatVector({plane.normal.x(), plane.normal.y(), plane.normal.z()}, 1e-5).c_str());
            node.append_attribute("distance").set_value(length(plane.offset).c_str());
            return "geometry/plane";
        }
        case rm::ShapeType::Sphere:
            geometry.append_child("sphere").append_attribute("radius").set_value(
                length(static_cast<const rm::Sphere&>(shape).radius).c_str());
            return "geometry/sphere";
        default:
            throw UrdfWriteError("Invalid internal shape type.");
        }
    }

    template <typename Round>
    void writeRound(pugi::xml_node node, const Round& shape)
    {
        node.append_attribute("length").set_value(length(shape.length).c_str());
        node.append_attribute("radius").set_value(length(shape.radius).c_str());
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
        node.append_attribute("xyz").set_value(lengths(pose.translation()).c_str());
        // One canonical form: a file read and written again keeps its text.
        const rm::RpyOrder order =
            options_.conventions == rm::UrdfConventions::Ros ? rm::RpyOrder::ZYX : rm::RpyOrder::XYZ;
        Eigen::Vector3d rpy = rm::canonicalRpy(pose.linear(), order);
        // The angles the description wrote, while they still give the rotation.
        if (const std::string* written = place.empty() ? nullptr : extras.attribute(place, "rpy")) {
            std::string text = *written;
            std::istringstream stream(text);
            stream.imbue(std::locale::classic());
            Eigen::Vector3d angles;
            if (stream >> angles.x() >> angles.y() >> angles.z()
                && (rm::rpyRotation(angles, order) - pose.linear()).cwiseAbs().maxCoeff() < 1e-12)
                rpy = angles;
        }
        node.append_attribute("rpy").set_value(formatVector({rpy.x(), rpy.y(), rpy.z()}, 1e-16).c_str());
        if (!place.empty())
            applyExtras(node, extras, place);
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
        writeJointExtras(node, extras, false);
    }

    // What the description held for a written joint: on its parent, child and
    // axis, then on the joint itself. A mimic the description named an unknown
    // joint in gives way to one made since (hasMimic).
    void writeJointExtras(pugi::xml_node node, const rm::DescriptionExtras& extras, bool hasMimic)
    {
        applyExtras(node.child("parent"), extras, "parent");
        applyExtras(node.child("child"), extras, "child");
        if (pugi::xml_node axis = node.child("axis"))
            applyExtras(axis, extras, "axis");
        applyExtras(node, extras, "", hasMimic ? isKeptMimic : nullptr);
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
        if (keptName && !keptName->empty() && described && described->isApprox(color, 1e-12)) {
            if (extras.wasWritten("material/color")) {
                pugi::xml_node material = body.append_child("material");
                material.append_attribute("name").set_value(keptName->c_str());
                pugi::xml_node node = material.append_child("color");
                node.append_attribute("rgba").set_value(
                    formatVector({color[0], color[1], color[2], color[3]}, 1e-5).c_str());
                applyExtras(node, extras, "material/color");
                applyExtras(material, extras, "material");
                return;
            }
            if (robotMaterial(*keptName, color)) {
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
    // false when the name is taken by another colour.
    bool robotMaterial(const std::string& name, const Eigen::Vector4d& color)
    {
        for (const auto& [existing, value] : materials_) {
            if (existing == name)
                return value.isApprox(color, 1e-12);
        }
        materials_.emplace_back(name, color);
        if (robot_) {
            pugi::xml_node material = robot_.append_child("material");
            material.append_attribute("name").set_value(name.c_str());
            material.append_child("color").append_attribute("rgba").set_value(
                formatVector({color[0], color[1], color[2], color[3]}, 1e-5).c_str());
        }
        return true;
    }

    pugi::xml_node robot_;
    pugi::xml_node parent_;
    std::vector<std::pair<std::string, Eigen::Vector4d>> materials_;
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
