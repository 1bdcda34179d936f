#pragma once

// Seams sampled along CAD edges. Small circles are placed around the edge in
// its normal planes, the parts' solids are cut away from them, and the middle
// of the free arc that best continues the seam gives the open direction at
// each sample.
//
// Errors of the geometry kernel pass through to the caller:
// - StdFail_NotDone ("CPnts_UniformDeflection::Value() - no result") and
//   Standard_OutOfRange ("CPnts_UniformDeflection::Next() - no more points
//   available") when the edge cannot be sampled at the deflection;
// - Standard_ConstructionError for a zero derivative of the edge's curve or a
//   zero open direction ("gp_Vec::Normalized() - vector has zero norm"), for a
//   negative radius ("gp_Circ() - radius should be positive number") and for
//   two coincident consecutive seam points ("gp_Vec::Normalize() - vector has
//   zero norm").
// A failed boolean cut is logged and gives the empty result.

#include <Eigen/Core>
#include <Geom_Curve.hxx>
#include <Standard_Handle.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shape.hxx>

#include <optional>
#include <vector>

namespace tamsor {

// One sample of a seam (millimetres, radians).
struct SeamPoint
{
    // On the edge; for an arc record, the centre of the circle it came from.
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    // Of the sample on the edge's curve.
    double parameter = 0.0;
    // Last minus first circle parameter of the arc; -1 for a bare sample.
    double span = -1.0;
    double arcFirst = 0.0;
    double arcLast = 0.0;
    // The arc's point at its middle parameter; after chaining, the point that
    // fixes the open direction.
    Eigen::Vector3d arcMiddle = Eigen::Vector3d::Zero();
    Eigen::Vector3d arcStart = Eigen::Vector3d::Zero();
    Eigen::Vector3d arcEnd = Eigen::Vector3d::Zero();
    int tag = 0;
    // The arc's circle from the cut result; shared by copies.
    opencascade::handle<Geom_Curve> arcCurve;

    // A sample without an arc.
    static SeamPoint bare(const Eigen::Vector3d& point, double parameter);
    bool isBare() const { return span == -1.0; }
    // Unit vector from point to arcMiddle; throws Standard_ConstructionError
    // when they coincide.
    Eigen::Vector3d openDirection() const;
};

// The curve parameters sampled along the edge: the points of a uniform
// deflection, with each chord on a straight stretch (the first chord, and every
// chord in line with the one before) divided into floor(length / maxStep)
// parts, at least 3. Chords after a bend are not divided.
std::vector<double> seamEdgeParameters(const TopoDS_Edge& edge, double deflection, double maxStep);

// The seam along the edge between the solids of `parts`, parameters rising; a
// closed edge starts and ends at the seed. `preferred` biases the arc chosen at
// the seed (else the widest wins); `seed` is a point near the edge where the
// seam starts (else the middle of the edge's parameter range).
std::vector<SeamPoint> seamFromEdge(const TopoDS_Edge& edge, const TopoDS_Shape& parts, double radius,
                                    double deflection, double maxStep,
                                    const std::optional<Eigen::Vector3d>& preferred = std::nullopt,
                                    const std::optional<Eigen::Vector3d>& seed = std::nullopt);

// The circular arcs of a cut result, `parameter` not yet set.
std::vector<SeamPoint> extractSeamArcs(const TopoDS_Shape& cut);
// A free arc that crosses its circle's parameter origin comes back in two
// pieces; the piece starting at 0 is extended back over the one ending at 2 pi
// where it starts (first parameter negative), which stays in the list.
void joinWrappedArcs(std::vector<SeamPoint>& arcs);
// One record per candidate list, in the lists' order: the one whose open
// direction best continues the previous one (by max(0, r . d) * span). A bare
// sample continues the previous direction at the radius. Reorders the lists'
// candidates.
std::vector<SeamPoint> chainSeamArcs(std::vector<std::vector<SeamPoint>>& lists, const Eigen::Vector3d& start,
                                     double radius);
// Gives every straight run of at least four records the open direction most
// of them share (as a unit offset of arcMiddle from point).
void smoothStraightRuns(std::vector<SeamPoint>& points);

} // namespace tamsor
