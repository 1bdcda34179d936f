#pragma once

#include "ids/uuid.h"

namespace editor {

// Item data of the "(None)", "(No robot)" and "(No station)" entries of the
// model dialog's selectors. Choosing one leaves the record's field unset, so
// these never reach a file.
inline constexpr tamsor::Uuid robotFormNoPositionerRobotUuid =
    tamsor::parseUuid("556b237c-cb37-4123-be4d-61318f53a4e7");
inline constexpr tamsor::Uuid stationFormNoPositionerRobotUuid =
    tamsor::parseUuid("a15780f2-fb4e-44cc-bb9f-d5f472d75820");
inline constexpr tamsor::Uuid taskFormNoRobotUuid = tamsor::parseUuid("9e0dc8be-15ba-4df0-beb1-e4e0bf5a754d");
inline constexpr tamsor::Uuid taskFormNoStationUuid = tamsor::parseUuid("fae797fa-e8ae-41da-9281-34143e712884");

} // namespace editor
