#pragma once

#include <QString>

namespace editor {

// A dragged preset: the data is the preset's identifier as UTF-8 bytes.
inline const QString presetMimeType = QStringLiteral("application/x-library-kxpreset");

} // namespace editor
