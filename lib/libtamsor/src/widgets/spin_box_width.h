#pragma once

class QDoubleSpinBox;

namespace tamsor {

// Lets the box shrink, where its row is narrow, to the width that shows `typical` (with its prefix
// and suffix), rather than that of the longest number its range takes, which on a narrow panel
// left its label no room; it still asks for the whole range's width where there is room. Call it
// again after a change of range, decimals, prefix or suffix.
void fitTypicalValue(QDoubleSpinBox* box, double typical);

} // namespace tamsor
