#pragma once

#include <memory>
#include <string>

namespace editor::urdf {

class Model;
class Project;
class World;

// Where a cell lives and how it is loaded and saved (cell directory, archive,
// preset archive, ROS package). Failures are thrown.
class ProjectSerialiser
{
public:
    virtual ~ProjectSerialiser() = default;

    // The model record of the cell: "model.json" and its preview.
    virtual std::unique_ptr<Model> loadModel() = 0;
    // The element tree built from the cell's URDF and SRDF.
    virtual std::unique_ptr<World> loadWorld() = 0;
    // The cell's display name as UTF-8: the directory name, the archive's base
    // name or the package name.
    virtual std::string name() const = 0;
    virtual void save(Project& project) = 0;
};

} // namespace editor::urdf
