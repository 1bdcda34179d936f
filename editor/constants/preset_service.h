#pragma once

#include <QString>

namespace editor {

// Base addresses of the preset library service, ending in "/" so that request
// names ("list", ...) are appended to them. Empty when the deployment names no
// preset service host, which leaves the remote library off.
extern const QString presetServiceProductionUrl;
extern const QString presetServiceDevelopmentUrl;

} // namespace editor
