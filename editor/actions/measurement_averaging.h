#pragma once

namespace editor {

// A current document with at least two measurements among its selection.
bool canAverageMeasurements();
// Adds "average_measurement" after the last selected measurement, in the
// calibration of the first: the mean of each joint over the measurements that
// name it, and the mean world position of the measurements with the
// orientation of the last, expressed at those mean joint values. One undo
// step, the add.
void averageMeasurements();

} // namespace editor
