/*
 * Builds, loads, copies and saves an open cell, which pairs a model record with an element tree. A
 * new cell gets both at once, while load() and clone() start from an empty project and fill it in.
 * File access is left to the serialiser passed in.
 */
#include "cell/project.h"

#include "cell/model_lookup.h"
#include "cell/project_serialiser.h"
#include "cell/world.h"

#include "rm/planning/planning_context.h"
#include "rm/model/world.h"

#include "ids/system_uuid.h"

namespace editor::urdf {

Model::Model(const std::string& name, const std::string& author)
{
    properties.name = name;
    properties.uuid = tamsor::newSystemUuid();
    properties.version = "1.0.0";
    properties.author = author;
    properties.format = 2;
}

Model::Model(tamsor::ModelProperties properties_) : properties(std::move(properties_)) {}

Project::Project() : tamsor::ProjectItem(std::string()) {}

Project::Project(const std::string& name, const std::string& author) : tamsor::ProjectItem(name)
{
    model_ = std::make_unique<Model>(name, author);
    auto robot = createRobot(name);
    // The context takes the robot's raw pointer before ownership moves on; moving the smart
    // pointer leaves the robot at the same address.
    auto planningContext = std::make_unique<rm::PlanningContext>(robot.get());
    world_ = World::load(std::move(robot), std::move(planningContext));
}

Project::~Project()
{
    model_.reset();
    world_.reset();
}

std::unique_ptr<Project> Project::load(ProjectSerialiser& serialiser)
{
    auto project = std::make_unique<Project>();
    // Held in a local, so the files stay put through all three reads and are let go on return or
    // on a throw.
    const std::shared_ptr<void> hold = serialiser.holdForLoading();
    project->model_ = serialiser.loadModel();
    project->world_ = serialiser.loadWorld();
    project->setName(serialiser.name());
    return project;
}

std::unique_ptr<Project> Project::clone() const
{
    auto copy = std::make_unique<Project>();
    // Properties are copied whole (cell UUID and unread members too); the
    // preview stays behind.
    copy->model_ = model_ ? std::make_unique<Model>(model_->properties) : std::make_unique<Model>(name());
    if (world_) {
        std::unique_ptr<Element> tree = world_->cloneTree();
        // The cast is unchecked: it relies on the copy of a World's tree having a World at its
        // root.
        copy->world_.reset(static_cast<World*>(tree.release()));
    }
    copy->setName(name());
    return copy;
}

void Project::save(ProjectSerialiser& serialiser)
{
    serialiser.save(*this);
}

void Project::setModel(std::unique_ptr<Model> model)
{
    model_ = std::move(model);
}

void Project::setWorld(std::unique_ptr<World> world)
{
    world_ = std::move(world);
}

std::unique_ptr<Project> loadProject(ProjectSerialiser& serialiser)
{
    return Project::load(serialiser);
}

} // namespace editor::urdf
