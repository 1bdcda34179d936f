#pragma once

#include <functional>

namespace editor {

// Registers the bounds and slice dialogs as the element menu's "Create Bounds" and "Slice".
// The bounds dialog takes the number of decompositions that may run at once from
// decompositionLimit each time it opens.
void registerBoundsDialogs(std::function<int()> decompositionLimit);

} // namespace editor
