#pragma once

#include <QString>

namespace editor {

// Placeholders of multi-element renaming: a number after an underscore, an
// element-kind word after an underscore, and names without a common pattern.
// Translated once at start, before any translation is loaded.
extern const QString idPlaceholder;
extern const QString suffixPlaceholder;
extern const QString multiplePlaceholder;

} // namespace editor
