#pragma once

#include <QString>

namespace editor {

// The first 10 characters of the source commit the program was configured
// from, or "unknown" when it was configured outside a checkout.
QString sourceRevision();

} // namespace editor
