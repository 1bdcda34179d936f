#pragma once

// The work behind the bounds dialog: the selection gathered into units on the GUI thread, the
// bounds of one unit computed on a pool thread, and the results turned into collision bodies
// back on the GUI thread.

#include "import/shape_helpers.h"

#include "bounds/bounds_types.h"
#include "bounds/convex_hull.h"

#include <QList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editor {

class Document;

namespace urdf {
class Body;
class Link;
} // namespace urdf

// The units of the document's selection: one of the selected mesh vertices when there are any,
// else one of all selected bodies (merge) or one per selected body, in selection order. Units
// without vertices are left out. GUI thread only: it reads the tree and tessellates shapes.
QList<SquashedBodies> squashSelection(const Document& document, bool merge);

// Options a job copies from the form when it starts; the running job never reads the form.
struct BoxJobOptions
{
    bool orient = true;
    bool decompose = false;
    int count = 3;
};

struct CylinderJobOptions
{
    bool cylindrify = false;
    bool singleAxis = false;
    int depth = 5;
    double maxError = 1000.0;
};

struct MeshJobOptions
{
    bounds::DecompositionParameters parameters;
    bool decompose = false;
};

// What one unit gave: its bounds in the frame of its link, or the text of the error that
// stopped it.
template <typename T>
struct UnitBounds
{
    std::vector<T> bounds;
    urdf::Link* link = nullptr;
    std::string error;
};

using BoxUnitBounds = UnitBounds<bounds::OrientedBox3d>;
using CylinderUnitBounds = UnitBounds<bounds::OrientedCylinder3d>;
using MeshUnitBounds = UnitBounds<bounds::Mesh3d>;

// The decomposition parameters of the box job: the count as the number of hulls, otherwise
// fixed, with room for 256 vertices per hull.
bounds::DecompositionParameters boxDecompositionParameters(int count);

// The item functions of the three jobs, one call per unit on a pool thread. They read only the
// unit and the options and catch every exception into the result's error. A decomposition
// stops early once `cancel` (may be null) is cancelled; its result is then of no use. It waits
// for one of the decomposition slots first, and reports the library's own progress through
// `progress` (may be empty) as it runs.
BoxUnitBounds boxUnitBounds(const SquashedBodies& unit, const BoxJobOptions& options,
                            bounds::CancelToken* cancel = nullptr, const bounds::DecompositionProgress& progress = {});
CylinderUnitBounds cylinderUnitBounds(const SquashedBodies& unit, const CylinderJobOptions& options);
MeshUnitBounds meshUnitBounds(const SquashedBodies& unit, const MeshJobOptions& options,
                              bounds::CancelToken* cancel = nullptr,
                              const bounds::DecompositionProgress& progress = {});

// How many decompositions may run at once in the whole program (at least 1; 2 unless set): a
// fine decomposition takes gigabytes, so the units of a job wait for a slot rather than all
// decomposing side by side. A unit waiting for a slot still stops when its job is cancelled.
void setDecompositionLimit(int limit);
int decompositionLimit();
// Decompositions running now.
int runningDecompositions();

// For tests: called first in every unit on its pool thread; what it throws becomes the unit's
// error. An empty function removes it.
void setUnitProbeForTesting(std::function<void(const SquashedBodies&)> probe);

// New collision bodies of the results, in order, each shape grown by pad (the margin twice for
// boxes and cylinders, once for meshes).
std::vector<std::unique_ptr<urdf::Body>> boundsBodies(const std::vector<bounds::OrientedBox3d>& boxes, double margin);
std::vector<std::unique_ptr<urdf::Body>> boundsBodies(const std::vector<bounds::OrientedCylinder3d>& cylinders,
                                                      double margin);
std::vector<std::unique_ptr<urdf::Body>> boundsBodies(const std::vector<bounds::Mesh3d>& meshes, double margin);

} // namespace editor
