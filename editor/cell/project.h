#pragma once

#include "model/model_properties.h"
#include "project/project_item.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <string>

namespace editor::urdf {

class ProjectSerialiser;
class World;

// A cell's preview image: one RGBA8888 pixel per entry (red in the lowest
// byte), rows = image width, columns = image height, stored column after
// column so that storage order is scan-line order. Empty: no preview.
using PreviewImage = Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic>;

// The cell's model record: its preview and the content of "model.json".
class Model
{
public:
    // A new cell's record: the name, a version-4 UUID from the system's random
    // source, version "1.0.0", the author (the user's, which the application
    // passes) and format 2.
    explicit Model(const std::string& name, const std::string& author = {});
    // A record around properties that were read elsewhere; no preview.
    explicit Model(tamsor::ModelProperties properties);

    PreviewImage preview;
    tamsor::ModelProperties properties;
};

// One open cell: owns the element tree and the model record. The world is not
// one of the project item's children; its elements have no owning project.
class Project : public tamsor::ProjectItem
{
public:
    // Neither world nor model record; the first step of load() and clone().
    Project();
    // A new, empty cell named name, written by author.
    explicit Project(const std::string& name, const std::string& author = {});
    ~Project() override;

    // Model record, world and name from the serialiser, in that order; its
    // exceptions pass out and no project is left behind.
    static std::unique_ptr<Project> load(ProjectSerialiser& serialiser);

    // A copy for background work: same element UUIDs and model properties, a
    // fresh project UUID, no preview. The source is not changed; a source
    // without model record gives a new record without author.
    std::unique_ptr<Project> clone() const;
    void save(ProjectSerialiser& serialiser);

    // Null on a default-constructed project.
    Model* model() const { return model_.get(); }
    World* world() const { return world_.get(); }

    void setModel(std::unique_ptr<Model> model);
    void setWorld(std::unique_ptr<World> world);
    void setName(std::string name) { setItemName(std::move(name)); }

    // Projects are copied only through clone().
    std::unique_ptr<tamsor::ProjectItem> duplicate() const override { return nullptr; }

private:
    // Declared first so that it goes last: the model record is destroyed before the world.
    std::unique_ptr<World> world_;
    std::unique_ptr<Model> model_;
};

// Project::load under the name the persistence code uses.
std::unique_ptr<Project> loadProject(ProjectSerialiser& serialiser);

} // namespace editor::urdf
