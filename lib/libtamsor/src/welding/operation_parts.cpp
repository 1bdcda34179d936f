/*
 * Finds the weld behind an operation, which is the operation itself or the parent of a pass, and
 * reads the parts and touch sensing from there. Null parts are dropped from a copy of the list.
 */
#include "welding/operation_parts.h"

#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "log/log.h"

#include <algorithm>

namespace tamsor {

namespace {

// The result is null for other kinds of operation and for a pass without a parent, so both callers
// test it.
const Weld* weldOf(const WeldOperation& operation)
{
    if (const auto* pass = dynamic_cast<const WeldPass*>(&operation))
        return pass->parentWeld();
    return dynamic_cast<const Weld*>(&operation);
}

} // namespace

bool isNullPart(const WeldOperation& operation, const Part* part)
{
    if (part)
        return false;
    TAMSOR_LOG(warning) << "Operation '" << operation.name() << "' has a null part.";
    return true;
}

void removeNullParts(std::vector<Part*>& parts, const WeldOperation& operation)
{
    std::erase_if(parts, [&operation](const Part* part) { return isNullPart(operation, part); });
}

std::vector<Part*> operationParts(const WeldOperation& operation)
{
    const Weld* weld = weldOf(operation);
    std::vector<Part*> parts = weld ? weld->parts() : std::vector<Part*>{};
    removeNullParts(parts, operation);
    return parts;
}

TouchSensing* operationTouchSensing(const WeldOperation& operation)
{
    const Weld* weld = weldOf(operation);
    return weld ? weld->touchSensing() : nullptr;
}

} // namespace tamsor
