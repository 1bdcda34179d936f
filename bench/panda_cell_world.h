#pragma once

// The Panda of the test data as an editor world (millimetres, no visuals), for the benchmarks that
// build cells out of copies of it.

#include "cell/world.h"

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

} // namespace bench
