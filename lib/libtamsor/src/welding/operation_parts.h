#pragma once

// The parts and the touch-sensing record an operation works with: a pass
// answers with its parent weld's.

#include <vector>

namespace tamsor {

class Part;
class TouchSensing;
class WeldOperation;

// True for null, with a warning naming the operation.
bool isNullPart(const WeldOperation& operation, const Part* part);
// Drops the null entries, keeping the order of the others, with one warning
// per entry dropped.
void removeNullParts(std::vector<Part*>& parts, const WeldOperation& operation);
// Without null entries; empty for operations that are neither weld nor pass.
std::vector<Part*> operationParts(const WeldOperation& operation);
TouchSensing* operationTouchSensing(const WeldOperation& operation);

} // namespace tamsor
