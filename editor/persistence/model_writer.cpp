/*
 * Turns a model record into a JSON file without the aliases whose joint or group is gone from the
 * world. Saving copies the caller's record, prunes the copy against the world, and hands it to a
 * writer made for that one save. Runtime errors from building the JSON and failures to write the
 * file both come back as false with a text.
 */
#include "persistence/model_writer.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "model/model_json.h"
#include "json/json_utils.h"

#include <stdexcept>

namespace editor {

namespace {

bool hasJoint(const urdf::World& world, const std::string& name)
{
    // An empty name matches no joint, not even an unnamed one, so an alias with an empty key is
    // dropped.
    if (name.empty())
        return false;
    for (const urdf::Joint* joint : urdf::descendantsOfType<urdf::Joint>(&world)) {
        if (joint->name() == name)
            return true;
    }
    return false;
}

template <typename Map, typename Keep>
void eraseUnless(Map& map, Keep keep)
{
    // erase returns the iterator after the removed entry, so the loop does not step from an erased
    // one.
    for (auto it = map.begin(); it != map.end();)
        it = keep(it->first) ? std::next(it) : map.erase(it);
}

} // namespace

void removeStaleAliases(tamsor::ModelProperties& properties, const urdf::World* world)
{
    if (!world)
        return;
    eraseUnless(properties.jointNames, [&](const std::string& name) { return hasJoint(*world, name); });
    // Preset groups count as groups.
    eraseUnless(properties.robotNames,
                [&](const std::string& name) { return urdf::findGroupByName(world, name) != nullptr; });
}

bool ModelPropertiesWriter::write(const std::string& path)
{
    try {
        const boost::json::object json = tamsor::modelPropertiesToJson(properties_, properties_.format, false);
        std::string reason;
        if (tamsor::writeJsonFile(json, path, &reason))
            return true;
        error_ = "Could not write " + path + ": " + reason;
    } catch (const std::runtime_error& failure) {
        error_ = std::string("Could not write the model properties: ") + failure.what();
    }
    return false;
}

bool saveModelProperties(const std::string& path, const tamsor::ModelProperties& properties, const urdf::World* world,
                         std::string& error)
{
    tamsor::ModelProperties copy = properties;
    removeStaleAliases(copy, world);
    ModelPropertiesWriter writer(std::move(copy));
    const bool written = writer.write(path);
    // Assigned on success too: the new writer's text is then empty, which clears whatever the
    // caller had in error.
    error = writer.error();
    return written;
}

bool saveModelProperties(const std::string& path, const urdf::Model& model, const urdf::World* world,
                         std::string& error)
{
    return saveModelProperties(path, model.properties, world, error);
}

} // namespace editor
