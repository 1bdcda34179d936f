#pragma once

// The Panda of the test data as an editor world (millimetres), for the benchmarks that build cells
// out of copies of it: without visuals, or with its visual and collision meshes.

#include "cell/link.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <memory>
#include <string>

namespace bench {

inline const std::string pandaDir =
    std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";

inline std::unique_ptr<editor::urdf::World> loadPandaWorld()
{
    rm::UrdfOptions options;
    options.loadVisuals = false;
    options.lengthScale = 1000.0;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(pandaDir + "/urdf/panda.urdf", options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(pandaDir + "/srdf/panda.srdf", *robot, *context, false);
    return editor::urdf::World::load(std::move(robot), std::move(context));
}

inline std::unique_ptr<editor::urdf::World> loadPandaWorldWithMeshes()
{
    rm::UrdfOptions options;
    options.loadVisuals = true;
    options.lengthScale = 1000.0;
    options.conventions = rm::UrdfConventions::Ros;
    // The collision STL files carry no unit: they are in metres like the description.
    options.scaleMeshes = true;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(pandaDir + "/urdf/panda.urdf", options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(pandaDir + "/srdf/panda.srdf", *robot, *context, false);
    return editor::urdf::World::load(std::move(robot), std::move(context));
}

// world - cell - mount_i - copy i of the arm of the Panda world given; no copies gives an empty
// cell.
inline std::unique_ptr<editor::Document> pandaCells(const editor::urdf::World& panda, int copies)
{
    const editor::urdf::Element* arm = panda.firstChildLink();
    auto cell = std::make_unique<editor::urdf::Link>("cell");
    for (int i = 0; i < copies; ++i) {
        auto* mount = cell->addChild(std::make_unique<editor::urdf::Joint>("mount_" + std::to_string(i)));
        mount->addChild(arm->cloneTree());
    }
    auto project = std::make_unique<editor::urdf::Project>();
    project->setWorld(std::make_unique<editor::urdf::World>("bench"));
    project->setModel(std::make_unique<editor::urdf::Model>(tamsor::ModelProperties{}));
    project->world()->addChild(std::move(cell));
    return std::make_unique<editor::Document>(std::move(project));
}

// Copies of the Panda with its meshes.
inline std::unique_ptr<editor::Document> pandaCellsWithMeshes(int copies)
{
    static const std::unique_ptr<editor::urdf::World> panda = loadPandaWorldWithMeshes();
    return pandaCells(*panda, copies);
}

} // namespace bench
