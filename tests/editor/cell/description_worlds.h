#pragma once

// Cell worlds loaded from the real robot descriptions of the test data, and a
// structural comparison of two worlds.

#include "cell/project.h"
#include "cell/world.h"

#include "rm/io/urdf_reader.h"

#include <memory>
#include <string>

namespace editor::urdf::testing {

inline const std::string exampleRobotData = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots";
inline const std::string pandaUrdf = exampleRobotData + "/panda_description/urdf/panda.urdf";
inline const std::string pandaSrdf = exampleRobotData + "/panda_description/srdf/panda.srdf";
inline const std::string pandaMeshes = exampleRobotData + "/panda_description/meshes";
inline const std::string ur5Urdf = exampleRobotData + "/ur_description/urdf/ur5_robot.urdf";
inline const std::string ur5Srdf = exampleRobotData + "/ur_description/srdf/ur5.srdf";

// Package names resolve against the test data folder.
rm::UrdfOptions descriptionOptions(rm::UrdfConventions conventions, double lengthScale, bool loadVisuals = false);

// URDF and SRDF read into a robot model and built into a world.
std::unique_ptr<World> loadWorld(const std::string& urdf, const std::string& srdf, const rm::UrdfOptions& options);
// The same from the documents' texts (the SRDF's lengths in the URDF's unit).
std::unique_ptr<World> worldFromTexts(const std::string& urdfText, const std::string& srdfText,
                                      const rm::UrdfOptions& options);

// A new cell "cell" around the Panda (millimetres, visual meshes), its meshes
// named as a save will write them.
std::unique_ptr<Project> pandaCell();

// Everything but the world's own name: links, joints with origins, axes, limits and mimics, bodies, groups with
// their members and states, disabled pairs, calibrations and state
// validators agree
// (lengths within lengthTolerance).
void expectSameWorld(const World& expected, const World& actual, double lengthTolerance = 1e-6);

} // namespace editor::urdf::testing
