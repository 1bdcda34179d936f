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

class UrdfWriteDispatcher : public Visitor
{
public:
    UrdfWriteDispatcher(pugi::xml_node parent, const UrdfWriteOptions& options) : parent_(parent), options_(options) {}

    void visit(const World& world) override
    {
        robot_ = parent_.append_child("robot");
        const std::string& name = options_.robotName.empty() ? world.name() : options_.robotName;
        robot_.append_attribute("name").set_value(name.c_str());
        for (const Joint* joint : jointOrder(world))
            visitUnder(robot_, *joint);
        for (const Link* link : descendantsOfType<Link>(&world))
            visitUnder(robot_, *link);
        for (const Calibration* calibration : descendantsOfType<Calibration>(&world))
            visitUnder(robot_, *calibration);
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
        node.append_attribute("type").set_value(typeName);
        if (const Element* parent = joint.parent())
            node.append_child("parent").append_attribute("link").set_value(parent->name().c_str());
        if (const Link* child = joint.firstChildLink())
            node.append_child("child").append_attribute("link").set_value(child->name().c_str());
        writeOrigin(node, joint.origin());
        if (type != JointType::Fixed) {
            const Eigen::Vector3d axis = joint.axis();
            node.append_child("axis").append_attribute("xyz").set_value(
                formatVector({axis.x(), axis.y(), axis.z()}, 1e-5).c_str());
            // A prismatic joint's limits and velocity are lengths, a revolute joint's angles.
            const double scale = type == JointType::Prismatic ? options_.lengthScale : options_.angleScale;
            const JointLimits limits = joint.limits();
            pugi::xml_node limit = node.append_child("limit");
            limit.append_attribute("lower").set_value(formatDouble(limits.lower / scale).c_str());
            limit.append_attribute("upper").set_value(formatDouble(limits.upper / scale).c_str());
            limit.append_attribute("effort").set_value("30");
            limit.append_attribute("velocity").set_value(formatDouble(limits.velocity / scale).c_str());
        }
        if (const Mimic* mimic = joint.mimic()) {
            pugi::xml_node mimicNode = node.append_child("mimic");
            const auto variables = variablesByName(*mimic);
            if (options_.plainMimics && variables.size() == 1 && variables.front().first != &joint) {
                if (const auto linear = linearMimic(mimic->expression(), variables.front().second)) {
                    mimicNode.append_attribute("joint").set_value(variables.front().first->name().c_str());
                    mimicNode.append_attribute("multiplier").set_value(formatDouble(linear->first).c_str());
                    mimicNode.append_attribute("offset").set_value(formatDouble(linear->second).c_str());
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
        }
    }

    void visit(const Body& body) override
    {
        pugi::xml_node node = parent_.append_child(body.kind() == Body::Collision ? "collision" : "visual");
        if (const rm::Shape* shape = body.shape())
            writeShape(node.append_child("geometry"), *shape);
        writeOrigin(node, body.origin());
        if (body.hasColor())
            writeMaterial(node, body.color());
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

    void writeShape(pugi::xml_node geometry, const rm::Shape& shape)
    {
        switch (shape.type()) {
        case rm::ShapeType::Box:
            geometry.append_child("box").append_attribute("size").set_value(
                lengths(static_cast<const rm::Box&>(shape).size).c_str());
            return;
        case rm::ShapeType::Capsule:
            writeRound(geometry.append_child("capsule"), static_cast<const rm::Capsule&>(shape));
            return;
        case rm::ShapeType::Cone:
            writeRound(geometry.append_child("cone"), static_cast<const rm::Cone&>(shape));
            return;
        case rm::ShapeType::Cylinder:
            writeRound(geometry.append_child("cylinder"), static_cast<const rm::Cylinder&>(shape));
            return;
        case rm::ShapeType::Mesh: {
            const auto& mesh = static_cast<const rm::Mesh&>(shape);
            const std::string filename =
                options_.resourceWriter ? options_.resourceWriter->write(mesh) : mesh.filename();
            pugi::xml_node node = geometry.append_child("mesh");
            node.append_attribute("filename").set_value(filename.c_str());
            const Eigen::Vector3d& scale = mesh.scale();
            node.append_attribute("scale").set_value(formatVector({scale.x(), scale.y(), scale.z()}, 1e-5).c_str());
            return;
        }
        case rm::ShapeType::Plane: {
            const auto& plane = static_cast<const rm::Plane&>(shape);
            pugi::xml_node node = geometry.append_child("plane");
            node.append_attribute("normal").set_value(
                formatVector({plane.normal.x(), plane.normal.y(), plane.normal.z()}, 1e-5).c_str());
            node.append_attribute("distance").set_value(length(plane.offset).c_str());
            return;
        }
        case rm::ShapeType::Sphere:
            geometry.append_child("sphere").append_attribute("radius").set_value(
                length(static_cast<const rm::Sphere&>(shape).radius).c_str());
            return;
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

    void writeOrigin(pugi::xml_node parent, const Eigen::Isometry3d& pose)
    {
        if (options_.alwaysWriteOrigin == 0 && pose.matrix().isApprox(Eigen::Matrix4d::Identity(), 1e-12))
            return;
        pugi::xml_node node = parent.append_child("origin");
        node.append_attribute("xyz").set_value(lengths(pose.translation()).c_str());
        // One canonical form: a file read and written again keeps its text.
        const Eigen::Vector3d rpy = rm::canonicalRpy(
            pose.linear(), options_.conventions == rm::UrdfConventions::Ros ? rm::RpyOrder::ZYX : rm::RpyOrder::XYZ);
        node.append_attribute("rpy").set_value(formatVector({rpy.x(), rpy.y(), rpy.z()}, 1e-16).c_str());
    }

    void writeMaterial(pugi::xml_node body, const Eigen::Vector4d& color)
    {
        std::size_t index = 0;
        while (index < materials_.size() && !materials_[index].isApprox(color, 1e-12))
            ++index;
        if (index == materials_.size()) {
            materials_.push_back(color);
            if (robot_) {
                pugi::xml_node material = robot_.append_child("material");
                material.append_attribute("name").set_value(std::to_string(index).c_str());
                material.append_child("color").append_attribute("rgba").set_value(
                    formatVector({color[0], color[1], color[2], color[3]}, 1e-5).c_str());
            }
        }
        body.append_child("material").append_attribute("name").set_value(std::to_string(index).c_str());
    }

    pugi::xml_node robot_;
    pugi::xml_node parent_;
    std::vector<Eigen::Vector4d> materials_;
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
        throw UrdfWriteError("Could not open URDF file for writing");
}

std::string urdfToString(const Element& root, UrdfWriteOptions options)
{
    return printDocument(root, options);
}

} // namespace editor
