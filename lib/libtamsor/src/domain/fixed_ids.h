#pragma once

#include "ids/uuid.h"

namespace tamsor {

// Identifiers of default-constructed cell-model records. A record keeps its
// default until a file or the user gives it another, so these can reach a
// saved "model.json".
inline constexpr Uuid defaultRobotPropsUuid = parseUuid("ed4fc118-d0b1-45df-bc57-7d90a862c560");
inline constexpr Uuid defaultToolPropsUuid = parseUuid("12ed6750-dc17-46dc-9b3e-25e6d8f01dcd");
inline constexpr Uuid defaultWorkStationPropsUuid = parseUuid("400ed384-1306-4a4d-9d64-4c35ec155efd");
inline constexpr Uuid defaultVisionSensorPropsUuid = parseUuid("91a4401d-430a-484e-a8ec-63786d450a61");

// The task "Default Task" that converting a format-1 "model.json" creates.
inline constexpr Uuid defaultTaskUuid = parseUuid("f8d8e301-566d-440e-9373-8d4e64a043a0");

// Every auxiliary collision body that the cell simulation attaches to a robot
// link carries this identifier, so a rebuild can find and drop the old ones.
inline constexpr Uuid simulationBodyUuid = parseUuid("a2ba238c-a5e1-4f27-be77-2b17f59092ad");

} // namespace tamsor
