#include "rm/io/urdf_reader.h"

#include "rm/io/rpy_angles.h"

#include "rm/expression/expression_evaluator.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/io/kept_extras_p.h"
#include "rm/io/mesh_import.h"
#include "rm/io/text_numbers_p.h"
#include "rm/model/world.h"
#include "rm/util/file_checks.h"
#include "rm/util/message_sink.h"
#include "rm/util/processors.h"

#include <boost/nowide/fstream.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

namespace rm {

namespace {

using detail::doubles;
using detail::leadingDouble;

const Eigen::Vector4d defaultColor(0.5, 0.5, 0.5, 1.0);

// Shorter joint axes have no direction worth normalising.
constexpr double minimumAxisLength = 1e-12;

// The default grey counts as "no colour given".
bool isDefaultColor(const Eigen::Vector4d& color)
{
    const double difference = (color - defaultColor).squaredNorm();
    return difference <= 1e-24 * std::min(color.squaredNorm(), defaultColor.squaredNorm());
}

Eigen::Vector3d vector3(const pugi::xml_attribute& attribute)
{
    const auto v = doubles<3>(attribute.value());
    return {v[0], v[1], v[2]};
}

double number(const pugi::xml_node& node, const char* name, double fallback = 0.0)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? leadingDouble(attribute.value()) : fallback;
}

// The first element of each name and how often the document declares it.
// Hashed, in one flat array: descriptions of thousands of links must not be read
// in quadratic time, nor chase a heap node per name.
// Names are views of strings that outlive the table (the parsed document, the
// root link's name).
template <typename T>
class NameTable
{
public:
    void reserve(std::size_t count) { entries.reserve(count); }
    // An element the document does not declare (the root link): found by its
    // name, but not counted, so that declaring the name once is no duplicate.
    void addImplicit(std::string_view name, T* element) { entries.try_emplace(name, Entry{element, 0}); }
    // Records a declared element; the first of a name is the one look-ups find.
    void add(std::string_view name, T* element)
    {
        const auto entry = entries.try_emplace(name, Entry{element, 0}).first;
        if (++entry->second.declared == 2)
            repeated.push_back(name);
    }
    T* find(std::string_view name) const
    {
        const auto it = entries.find(name);
        return it == entries.end() ? nullptr : it->second.element;
    }
    // Names declared more than once, in ascending order, with the number of
    // declarations beyond the first.
    std::vector<std::pair<std::string_view, int>> duplicates() const
    {
        std::vector<std::pair<std::string_view, int>> result;
        for (const std::string_view name : repeated)
            result.emplace_back(name, entries.at(name).declared - 1);
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    struct Entry
    {
        T* element = nullptr;
        int declared = 0;
    };
    boost::unordered_flat_map<std::string_view, Entry> entries;
    std::vector<std::string_view> repeated;
};

std::size_t childCount(const pugi::xml_node& node, const char* name)
{
    const auto children = node.children(name);
    return static_cast<std::size_t>(std::distance(children.begin(), children.end()));
}

struct MaterialResult
{
    bool hasColor = false;
    Eigen::Vector4d color = defaultColor;
};

using detail::forgetPlace;
using detail::keepExtras;
using detail::Schema;
using detail::xmlText;

const Schema originSchema{{"xyz", "rpy", "wxyz"}, {}, {"xyz"}};
const Schema boxSchema{{"size"}, {}, {"size"}};
const Schema roundSchema{{"radius", "length"}, {}, {"radius", "length"}};
const Schema sphereSchema{{"radius"}, {}, {"radius"}};
const Schema meshSchema{{"filename", "scale"}, {}, {"scale"}};
const Schema planeSchema{{"normal", "distance"}, {}, {"normal", "distance"}};
const Schema geometrySchema{{},
                            {{"box", &boxSchema},
                             {"cylinder", &roundSchema},
                             {"capsule", &roundSchema},
                             {"cone", &roundSchema},
                             {"sphere", &sphereSchema},
                             {"mesh", &meshSchema},
                             {"plane", &planeSchema}}};
const Schema colorSchema{{"rgba"}, {}, {"rgba"}};
// The name is kept: the writer names the material again as the document did.
const Schema materialSchema{{}, {{"color", &colorSchema}}};
const Schema visualSchema{{},
                          {{"geometry", &geometrySchema}, {"origin", &originSchema}, {"material", &materialSchema}}};
const Schema collisionSchema{{}, {{"geometry", &geometrySchema}, {"origin", &originSchema}}};
const Schema linkSchema{{"name"}, {{"visual", nullptr}, {"collision", nullptr}}};
// The root link's own element: the model has no bodies for it, so they are kept as they stand.
const Schema rootLinkSchema{{"name"}, {}};
const Schema linkNameSchema{{"link"}, {}};
const Schema axisSchema{{"xyz"}, {}, {"xyz"}};
const Schema limitSchema{{"lower", "upper", "velocity"}, {}, {"lower", "upper", "velocity"}};
// A continuous joint has no limits to keep in the model; its lower and upper stay as written.
const Schema continuousLimitSchema{{"velocity"}, {}, {"velocity"}};
const Schema mimicSchema{
    {"joint", "multiplier", "offset", "expression"}, {{"variable", nullptr}}, {"multiplier", "offset"}};
const Schema jointSchema{{"name", "type"},
                         {{"parent", &linkNameSchema},
                          {"child", &linkNameSchema},
                          {"origin", &originSchema},
                          {"axis", &axisSchema},
                          {"limit", &limitSchema},
                          {"mimic", &mimicSchema}}};
const Schema continuousJointSchema{{"name", "type"},
                                   {{"parent", &linkNameSchema},
                                    {"child", &linkNameSchema},
                                    {"origin", &originSchema},
                                    {"axis", &axisSchema},
                                    {"limit", &continuousLimitSchema},
                                    {"mimic", &mimicSchema}}};
// A fixed joint has no axis and no limits: what a document gives it is kept as written.
const Schema fixedJointSchema{
    {"name", "type"},
    {{"parent", &linkNameSchema}, {"child", &linkNameSchema}, {"origin", &originSchema}, {"mimic", &mimicSchema}}};
// Materials of the robot are read and also kept whole: the writer gives back those no body names any more.
const Schema robotSchema{{}, {{"link", nullptr}, {"joint", nullptr}, {"calibration", nullptr}}};

// The angles as the document wrote them: a rotation has many, and a writer
// that meets the same rotation again writes these.
void keepRpyText(const pugi::xml_node& owner, DescriptionExtras& extras)
{
    pugi::xml_node origin;
    for (const pugi::xml_node& node : owner.children("origin"))
        origin = node;
    if (const pugi::xml_attribute rpy = origin.attribute("rpy"))
        extras.attributes.push_back({"origin", "rpy", rpy.value()});
}

std::string rgbaText(const Eigen::Vector4d& color)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            text += ' ';
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, color[i]);
        text.append(buffer, result.ptr);
    }
    return text;
}

// Working state of one load; nothing survives the call.
class UrdfReader
{
public:
    UrdfReader(UrdfOptions options, ResourceLocator locator) : options(std::move(options)), locate(std::move(locator))
    {}

    std::unique_ptr<World> read(std::istream& stream);

private:
    MaterialResult readMaterial(const pugi::xml_node& node);
    void readLink(const pugi::xml_node& node);
    Body readBody(const pugi::xml_node& node, bool visual);
    std::unique_ptr<Shape> readGeometry(const pugi::xml_node& node);
    std::unique_ptr<Shape> readMesh(const pugi::xml_node& node);
    // The located path of a mesh element's file.
    std::string meshPath(const pugi::xml_node& node);
    void importMeshesConcurrently(const pugi::xml_node& robot);
    Eigen::Isometry3d readOrigin(const pugi::xml_node& node) const;
    double length(const pugi::xml_node& node, const char* attribute) const;
    Eigen::Vector3d lengths(const pugi::xml_node& node, const char* attribute) const;
    double scaledLength(double value, const pugi::xml_node& node, const char* attribute) const;
    void readJoint(const pugi::xml_node& node);
    void readMimic(const pugi::xml_node& node, Joint& joint);
    // Throws unless the options ask to skip; otherwise notes the entry and keeps the element.
    bool skipUnknownMimic(const pugi::xml_node& node, Joint& joint, const std::string& message);
    void readCalibration(const pugi::xml_node& node);
    // keepExtras, noting the document's unit and rotation convention.
    void keep(const pugi::xml_node& node, const Schema& schema, DescriptionExtras& extras) const;
    void attachOrphanLinks();
    void rejectCycles() const;
    void reportDuplicates() const;

    UrdfOptions options;
    ResourceLocator locate;
    pugi::xml_document document;
    std::unique_ptr<World> world;
    std::map<std::string, std::unique_ptr<Mesh>> meshes;
    // Mesh files imported ahead, each with its mesh or what its import threw;
    // taken when the description reaches them, in its own order.
    struct Imported
    {
        std::unique_ptr<Mesh> mesh;
        std::exception_ptr error;
    };
    std::map<std::string, Imported> imported;
    std::map<const void*, std::string> located;
    std::map<std::string, Eigen::Vector4d> materials;
    // Names the robot's own materials define: a material of a body that
    // repeats such a name does not redefine it, as in ROS tools.
    std::set<std::string> robotMaterials;
    NameTable<Link> linkNames;
    NameTable<Joint> jointNames;
    // Mimics are resolved once every joint is known, so that a joint may
    // follow one declared after it.
    std::vector<std::pair<Joint*, pugi::xml_node>> mimics;
    // The element being read, for error messages ("joint 'j1'").
    std::string owner;
};

} // namespace

std::unique_ptr<World> UrdfReader::read(std::istream& stream)
{
    const pugi::xml_parse_result parsed = document.load(stream, pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        throw UrdfLoadError(std::string("Could not parse URDF: ") + parsed.description(),
                            static_cast<int>(parsed.offset));

    world = std::make_unique<World>(std::string());
    linkNames.addImplicit(world->rootLink->name, world->rootLink);

    const pugi::xml_node robot = document.document_element();
    if (std::string_view(robot.name()) != "robot")
        throw UrdfLoadError("The root element is not <robot>");
    keep(robot, robotSchema, world->extras);
    linkNames.reserve(childCount(robot, "link") + 1);
    jointNames.reserve(childCount(robot, "joint"));

    // Materials first so that every link sees them; joints after all links so
    // that they may name links anywhere in the document.
    for (const pugi::xml_node& node : robot.children("material"))
        readMaterial(node);
    for (const pugi::xml_node& node : robot.children("material"))
        if (node.child("color"))
            robotMaterials.insert(node.attribute("name").as_string());
    importMeshesConcurrently(robot);
    for (const pugi::xml_node& node : robot.children("link"))
        readLink(node);
    for (const pugi::xml_node& node : robot.children("joint"))
        readJoint(node);
    for (const auto& [joint, node] : mimics)
        readMimic(node, *joint);
    for (const pugi::xml_node& node : robot.children("calibration"))
        readCalibration(node);

    attachOrphanLinks();
    rejectCycles();
    reportDuplicates();
    return std::move(world);
}

MaterialResult UrdfReader::readMaterial(const pugi::xml_node& node)
{
    MaterialResult result;
    const std::string name = node.attribute("name").as_string();
    if (const pugi::xml_node color = node.child("color")) {
        const auto rgba = doubles<4>(color.attribute("rgba").value());
        result.hasColor = true;
        result.color = Eigen::Vector4d(rgba[0], rgba[1], rgba[2], rgba[3]);
        if (!name.empty() && !robotMaterials.count(name))
            materials[name] = result.color;
    } else if (const auto it = materials.find(name); it != materials.end()) {
        result.hasColor = true;
        result.color = it->second;
    }
    if (isDefaultColor(result.color))
        result.hasColor = false;
    return result;
}

void UrdfReader::readLink(const pugi::xml_node& node)
{
    const char* const name = node.attribute("name").as_string();
    owner = std::string("link '") + name + "'";
    if (name == world->rootLink->name) {
        // The description's own root, named like the world's: one link, so
        // that its joints start at the world's root and the tree stays one.
        keep(node, rootLinkSchema, world->rootLink->extras);
        linkNames.add(name, world->rootLink);
        return;
    }
    auto link = std::make_unique<Link>(name);
    keep(node, linkSchema, link->extras);
    if (options.loadVisuals) {
        for (const pugi::xml_node& visual : node.children("visual"))
            link->visuals.push_back(readBody(visual, true));
    }
    for (const pugi::xml_node& collision : node.children("collision"))
        link->collisions.push_back(readBody(collision, false));
    if (!link->visuals.empty() && link->collisions.empty())
        rm::warning() << "Link '" << name << "' has visual but no collision geometry";
    linkNames.add(name, world->addLink(std::move(link)));
}

Body UrdfReader::readBody(const pugi::xml_node& node, bool visual)
{
    std::unique_ptr<Shape> shape;
    for (const pugi::xml_node& geometry : node.children("geometry"))
        shape = readGeometry(geometry);
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    for (const pugi::xml_node& originNode : node.children("origin"))
        origin = readOrigin(originNode);

    Body body(std::move(shape), origin);
    keep(node, visual ? visualSchema : collisionSchema, body.extras);
    keepRpyText(node, body.extras);
    if (visual) {
        pugi::xml_node last;
        for (const pugi::xml_node& material : node.children("material")) {
            const MaterialResult result = readMaterial(material);
            body.hasColor = result.hasColor;
            body.color = result.color;
            last = material;
        }
        if (last && body.hasColor) {
            // The colour it stood for, so that a writer names it again only while the body keeps it.
            body.extras.attributes.push_back({"material/color", "rgba", rgbaText(body.color)});
        } else if (last) {
            // A material that gives no colour (the default grey, a texture, an unknown name) is kept whole.
            forgetPlace(body.extras, "material");
            for (const pugi::xml_node& material : node.children("material"))
                body.extras.elements.push_back({"", xmlText(material)});
        }
    }
    if (!body.shape && !options.allowBodiesWithoutShape)
        throw UrdfLoadError("Body has no shape");
    return body;
}

std::unique_ptr<Shape> UrdfReader::readGeometry(const pugi::xml_node& node)
{
    // Only the first child counts; text in front of the shape element is a
    // nameless child and so an unsupported kind.
    const pugi::xml_node child = node.first_child();
    if (!child)
        return nullptr;
    const std::string_view kind = child.name();
    if (kind == "box") {
        return std::make_unique<Box>(lengths(child, "size"));
    }
    if (kind == "capsule" || kind == "cylinder" || kind == "cone") {
        const double radius = length(child, "radius");
        const double height = length(child, "length");
        if (kind == "capsule")
            return std::make_unique<Capsule>(height, radius);
        if (kind == "cylinder")
            return std::make_unique<Cylinder>(height, radius);
        return std::make_unique<Cone>(height, radius);
    }
    if (kind == "mesh")
        return readMesh(child);
    if (kind == "plane")
        return std::make_unique<Plane>(vector3(child.attribute("normal")), length(child, "distance"));
    if (kind == "sphere")
        return std::make_unique<Sphere>(length(child, "radius"));
    throw UrdfLoadError("Unsupported geometry type");
}

std::string UrdfReader::meshPath(const pugi::xml_node& node)
{
    // Each element is located once, whether ahead of the import or when read.
    if (const auto found = located.find(node.internal_object()); found != located.end())
        return found->second;
    std::string filename = node.attribute("filename").as_string();
    std::replace(filename.begin(), filename.end(), '\\', '/');
    // The located path is only opened for reading: a description may point
    // outside its folder (absolute names, "..") and that is legitimate here.
    std::string path = locate ? locate(filename) : filename;
    located.emplace(node.internal_object(), path);
    return path;
}

void UrdfReader::importMeshesConcurrently(const pugi::xml_node& robot)
{
    // Every mesh file the links will ask for, once each, in document order.
    std::vector<std::string> paths;
    std::set<std::string> seen;
    const auto collect = [&](const pugi::xml_node& body) {
        for (const pugi::xml_node& geometry : body.children("geometry"))
            for (const pugi::xml_node& mesh : geometry.children("mesh")) {
                std::string path;
                try {
                    path = meshPath(mesh);
                } catch (...) {
                    continue; // the read reports it when it gets there
                }
                if (seen.insert(path).second)
                    paths.push_back(path);
            }
    };
    for (const pugi::xml_node& link : robot.children("link")) {
        if (options.loadVisuals)
            for (const pugi::xml_node& visual : link.children("visual"))
                collect(visual);
        for (const pugi::xml_node& collision : link.children("collision"))
            collect(collision);
    }
    const std::size_t threadCount = std::min<std::size_t>({paths.size(), usableProcessors(), 16});
    if (threadCount < 2)
        return;

    // Results go to slots of their own; nothing is reported here: a file's
    // error surfaces when the description reaches it, so the first one in
    // document order is the one a sequential read would give.
    std::vector<Imported> results(paths.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            try {
                results[i].mesh = loadMesh(paths[i], options.meshImport);
            } catch (...) {
                results[i].error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(threadCount - 1);
    for (std::size_t t = 1; t < threadCount; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < paths.size(); ++i)
        imported.emplace(paths[i], std::move(results[i]));
}

std::unique_ptr<Shape> UrdfReader::readMesh(const pugi::xml_node& node)
{
    std::string filename = node.attribute("filename").as_string();
    std::replace(filename.begin(), filename.end(), '\\', '/');
    std::string path;
    try {
        path = meshPath(node);
    } catch (const UrdfLoadError&) {
        throw;
    } catch (const std::exception& error) {
        // A name the locator refuses ("package:///x.stl") has no file to name.
        throw UrdfLoadError("Error loading '" + filename + "': " + error.what());
    }

    auto it = meshes.find(path);
    if (it == meshes.end()) {
        std::unique_ptr<Mesh> mesh;
        try {
            if (auto ahead = imported.find(path); ahead != imported.end()) {
                Imported result = std::move(ahead->second);
                imported.erase(ahead);
                if (result.error)
                    std::rethrow_exception(result.error);
                mesh = std::move(result.mesh);
            } else {
                mesh = loadMesh(path, options.meshImport);
            }
        } catch (const std::exception& error) {
            throw UrdfLoadError("Error loading '" + path + "': " + error.what());
        }
        if (!mesh)
            throw UrdfLoadError("Error loading '" + path + "': no mesh was read");
        if (options.scaleMeshes && !meshFileCarriesItsUnit(path))
            mesh->scale(options.lengthScale);
        mesh->setFilename(filename);
        it = meshes.emplace(path, std::move(mesh)).first;
    }

    std::unique_ptr<Mesh> copy = it->second->cloneMesh();
    if (const pugi::xml_attribute scale = node.attribute("scale"))
        copy->scale(vector3(scale));
    copy->setSourceName(filename);
    return copy;
}

Eigen::Isometry3d UrdfReader::readOrigin(const pugi::xml_node& node) const
{
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    if (node.attribute("xyz"))
        origin.translation() = lengths(node, "xyz");
    if (const pugi::xml_attribute rpy = node.attribute("rpy")) {
        origin.linear() =
            rpyRotation(vector3(rpy), options.conventions == UrdfConventions::Ros ? RpyOrder::ZYX : RpyOrder::XYZ);
    }
    if (const pugi::xml_attribute wxyz = node.attribute("wxyz")) {
        // Components in the order the attribute names them. A quaternion that
        // is not of unit length would shear the frame, so it is normalised.
        const auto q = doubles<4>(wxyz.value());
        const Eigen::Quaterniond quaternion(q[0], q[1], q[2], q[3]);
        const double norm = quaternion.norm();
        if (norm > 1e-12) {
            origin.linear() = Eigen::Quaterniond(quaternion.coeffs() / norm).toRotationMatrix();
        } else {
            rm::warning() << "Origin quaternion '" << wxyz.value() << "' is zero; the identity rotation is used";
            origin.linear().setIdentity();
        }
    }
    return origin;
}

double UrdfReader::length(const pugi::xml_node& node, const char* attribute) const
{
    return scaledLength(number(node, attribute), node, attribute);
}

Eigen::Vector3d UrdfReader::lengths(const pugi::xml_node& node, const char* attribute) const
{
    const Eigen::Vector3d values = vector3(node.attribute(attribute));
    return {scaledLength(values.x(), node, attribute), scaledLength(values.y(), node, attribute),
            scaledLength(values.z(), node, attribute)};
}

// Numbers are read finite; only the scaling can take them out of range, and an
// infinite length would put links and shapes nowhere.
double UrdfReader::scaledLength(double value, const pugi::xml_node& node, const char* attribute) const
{
    const double scaled = value * options.lengthScale;
    if (!std::isfinite(scaled))
        throw UrdfLoadError(std::string("The ") + attribute + " of <" + node.name() + "> in " + owner
                            + " is too large for the length scale");
    return scaled;
}

void UrdfReader::readJoint(const pugi::xml_node& node)
{
    const std::string name = node.attribute("name").as_string();
    owner = "joint '" + name + "'";

    const std::string type = node.attribute("type").as_string();
    std::unique_ptr<Joint> joint;
    Eigen::Vector3d* axis = nullptr;
    bool continuous = false;
    if (type == "fixed") {
        joint = std::make_unique<FixedJoint>(name);
    } else if (type == "prismatic") {
        auto prismatic = std::make_unique<PrismaticJoint>(name);
        axis = &prismatic->axis;
        joint = std::move(prismatic);
    } else if (type == "revolute" || type == "continuous") {
        auto revolute = std::make_unique<RevoluteJoint>(name);
        continuous = type == "continuous";
        revolute->setContinuous(continuous);
        axis = &revolute->axis;
        joint = std::move(revolute);
    } else {
        throw UrdfLoadError("Unsupported joint type '" + type + "'");
    }

    const char* const parentName = node.child("parent").attribute("link").as_string();
    const char* const childName = node.child("child").attribute("link").as_string();

    if (const pugi::xml_node origin = node.child("origin"))
        joint->origin = readOrigin(origin);
    if (axis) {
        if (const pugi::xml_node axisNode = node.child("axis")) {
            // Written axes are often a little off unit length; a joint turning
            // about one of them would carry its links by a matrix that is not a
            // rotation. ROS tools normalise them too.
            const Eigen::Vector3d written = vector3(axisNode.attribute("xyz"));
            const double norm = written.stableNorm();
            if (!(norm >= minimumAxisLength) || !std::isfinite(norm))
                throw UrdfLoadError("The axis of joint '" + name + "' has zero length");
            *axis = written / norm;
        } else if (options.conventions == UrdfConventions::Ros) {
            *axis = Eigen::Vector3d::UnitX();
        }
    }

    if (const pugi::xml_node limit = node.child("limit")) {
        // A prismatic joint's limits and velocity are lengths (per second).
        const bool prismatic = joint->isPrismatic();
        const auto read = [&](const char* attribute) {
            return prismatic ? length(limit, attribute) : number(limit, attribute);
        };
        // A fixed joint has no variable to limit; limits on it would make the
        // limit test read values that do not exist.
        if (!continuous && joint->variableCount() > 0) {
            Eigen::VectorXd lower(1);
            Eigen::VectorXd upper(1);
            lower[0] = read("lower");
            upper[0] = read("upper");
            joint->setLimits(lower, upper);
            // Kept as written (stored cells may hold such joints), but the joint
            // cannot move: every position is clamped onto one of the limits.
            if (lower[0] > upper[0])
                rm::warning() << "Joint '" << name << "' has its lower limit " << lower[0] << " above its upper limit "
                              << upper[0];
        }
        if (limit.attribute("velocity"))
            joint->maxVelocity = read("velocity");
        else
            rm::warning() << "Joint '" << name << "' has no velocity set";
    }

    Link* parent = linkNames.find(parentName);
    Link* child = linkNames.find(childName);
    if (!parent)
        throw UrdfLoadError(std::string("Could not find parent link '") + parentName + "'");
    if (!child && !options.allowMissingChildLinks)
        throw UrdfLoadError(std::string("Could not find child link '") + childName + "'" + " from parent '" + parentName
                            + "'");
    joint->setParentLink(parent);
    joint->setChildLink(child);
    keep(node, !axis ? fixedJointSchema : continuous ? continuousJointSchema : jointSchema, joint->extras);
    keepRpyText(node, joint->extras);
    Joint* added = world->addJoint(std::move(joint));
    jointNames.add(node.attribute("name").as_string(), added);
    if (const pugi::xml_node mimic = node.child("mimic"))
        mimics.emplace_back(added, mimic);
}

bool UrdfReader::skipUnknownMimic(const pugi::xml_node& node, Joint& joint, const std::string& message)
{
    if (!options.skipped)
        throw UrdfLoadError(message);
    const std::string text = message + "; joint '" + joint.name + "' moves on its own";
    options.skipped->push_back(text);
    rm::warning() << text;
    // Written back as it stood: ROS tools read it again.
    forgetPlace(joint.extras, "mimic");
    joint.extras.elements.push_back({"", xmlText(node)});
    return true;
}

void UrdfReader::readMimic(const pugi::xml_node& node, Joint& joint)
{
    const pugi::xml_attribute expression = node.attribute("expression");
    const pugi::xml_attribute mimicked = node.attribute("joint");
    if (expression && !mimicked) {
        std::map<std::string, Joint*> variables;
        for (const pugi::xml_node& variable : node.children("variable")) {
            Joint* source = jointNames.find(variable.attribute("joint").as_string());
            if (!source) {
                skipUnknownMimic(node, joint,
                                 "Could not find joint to mimic in variable. Joint '" + joint.name + "' mimics '"
                                     + variable.attribute("joint").as_string() + "', which does not exist");
                return;
            }
            variables[variable.attribute("name").as_string()] = source;
        }
        joint.setMimic(variables, makeMimicExpression(expression.as_string(), variables));
        return;
    }

    Joint* source = jointNames.find(mimicked.as_string());
    if (!source) {
        skipUnknownMimic(node, joint,
                         "Could not find joint to mimic. Joint '" + joint.name + "' mimics '" + mimicked.as_string()
                             + "', which does not exist");
        return;
    }
    if (expression) {
        joint.setMimic(source, makeMimicExpression(expression.as_string()));
        return;
    }
    // The offset is in the unit of the joint's own position, the multiplier
    // turns the mimicked joint's unit into it: prismatic positions are lengths.
    const double own = joint.isPrismatic() ? options.lengthScale : 1.0;
    const double mimickedUnit = source->isPrismatic() ? options.lengthScale : 1.0;
    joint.setMimic(source, number(node, "multiplier", 1.0) * (own / mimickedUnit), number(node, "offset", 0.0) * own);
}

void UrdfReader::readCalibration(const pugi::xml_node& node)
{
    auto calibration = std::make_unique<Calibration>(node.attribute("name").as_string());
    owner = "calibration '" + calibration->name + "'";
    calibration->parentLink = linkNames.find(node.child("parent").attribute("link").as_string());
    for (const pugi::xml_node& measurementNode : node.children("measurement")) {
        Measurement measurement;
        measurement.name = measurementNode.attribute("name").as_string();
        if (const pugi::xml_node origin = measurementNode.child("origin"))
            measurement.origin = readOrigin(origin);
        for (const pugi::xml_node& jointNode : measurementNode.children("joint")) {
            const std::string jointName = jointNode.attribute("name").as_string();
            const Joint* joint = jointNames.find(jointName);
            // Consumers dereference every key, so an unknown joint has no
            // place in the record.
            if (!joint) {
                rm::warning() << "Calibration '" << calibration->name << "' measurement '" << measurement.name
                              << "' names unknown joint '" << jointName << "'; the entry is skipped";
                continue;
            }
            measurement.jointValues[joint] = number(jointNode, "value");
        }
        calibration->measurements.push_back(std::move(measurement));
    }
    world->addCalibration(std::move(calibration));
}

void UrdfReader::keep(const pugi::xml_node& node, const Schema& schema, DescriptionExtras& extras) const
{
    extras.lengthScale = options.lengthScale;
    extras.rosRotations = options.conventions == UrdfConventions::Ros;
    keepExtras(node, schema, "", extras);
}

void UrdfReader::attachOrphanLinks()
{
    Link* root = world->rootLink;
    // Collected first: adding joints does not change the link list, but the
    // loop should not depend on that.
    std::vector<Link*> orphans;
    for (const auto& link : world->links) {
        if (link.get() != root && !link->parentJoint)
            orphans.push_back(link.get());
    }
    for (Link* link : orphans) {
        auto joint = std::make_unique<FixedJoint>("world_" + link->name + "_joint");
        joint->setParentLink(root);
        joint->setChildLink(link);
        world->addJoint(std::move(joint));
    }
}

// Every walk from a link to the root must end; a joint whose child is the
// root or an ancestor of its parent would send forward kinematics and every
// tree walk round in circles.
void UrdfReader::rejectCycles() const
{
    enum Mark : unsigned char
    {
        Unvisited,
        OnPath,
        Done
    };
    std::vector<Mark> marks(world->links.size(), Unvisited);
    std::vector<const Link*> path;
    for (const auto& start : world->links) {
        path.clear();
        const Link* link = start.get();
        while (link && marks[static_cast<std::size_t>(link->index)] == Unvisited) {
            marks[static_cast<std::size_t>(link->index)] = OnPath;
            path.push_back(link);
            link = link->parentJoint ? link->parentJoint->parentLink : nullptr;
        }
        if (link && marks[static_cast<std::size_t>(link->index)] == OnPath)
            throw UrdfLoadError("The joints form a cycle through link '" + link->name + "'");
        for (const Link* visited : path)
            marks[static_cast<std::size_t>(visited->index)] = Done;
    }
}

void UrdfReader::reportDuplicates() const
{
    const auto report = [](const char* kind, const auto& names) {
        for (const auto& [name, count] : names.duplicates())
            rm::warning() << kind << " '" << name << "' has been duplicated " << count << " time(s).";
    };
    report("Link", linkNames);
    report("Joint", jointNames);
}

std::unique_ptr<World> loadUrdf(std::istream& stream, UrdfOptions options)
{
    ResourceLocator locator = options.resourceLocator;
    UrdfReader reader(std::move(options), std::move(locator));
    return reader.read(stream);
}

std::unique_ptr<World> loadUrdf(const std::string& path, UrdfOptions options)
{
    // The caller's locator goes first so that its own schemes ("package://")
    // resolve; whatever it leaves relative is looked up next to the file.
    ResourceLocator callerLocator = options.resourceLocator;
    PathResourceLocator besideFile({path});
    ResourceLocator locator = [callerLocator = std::move(callerLocator),
                               besideFile = std::move(besideFile)](const std::string& name) {
        return besideFile(callerLocator ? callerLocator(name) : name);
    };
    if (const PathKind kind = pathKind(path); kind != PathKind::File)
        throw UrdfLoadError("Could not parse URDF: " + path + " " + unreadableBecause(kind));
    boost::nowide::ifstream file(path, std::ios::in | std::ios::binary);
    UrdfReader reader(std::move(options), std::move(locator));
    // A file that cannot be opened fails in the parser as a read error.
    return reader.read(file);
}

} // namespace rm
