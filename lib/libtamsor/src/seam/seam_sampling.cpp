/*
 * Turns a CAD edge into a row of seam points, each with a direction that points into the free
 * space around the parts. seamFromEdge samples the edge, lays a probing circle around each sample,
 * cuts the parts away from the circles and reads the remaining arcs as candidate openings.
 * Starting from the arc chosen at the seed, it walks outwards both ways and takes at each sample
 * the arc that best continues the previous direction. Closed edges are then rotated to begin and
 * end at the seed, and directions along straight runs are evened out. An empty result means that a
 * cut failed or no free arc was found.
 */
#include "seam/seam_sampling.h"

#include "log/log.h"
#include "occ/geometry_conversion.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRep_Tool.hxx>
#include <CPnts_UniformDeflection.hxx>
#include <Extrema_ExtPC.hxx>
#include <Geom_Circle.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Message_ProgressRange.hxx>
#include <StdFail_NotDone.hxx>
#include <TopExp_Explorer.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <utility>

namespace tamsor {

namespace {

constexpr double seamTwoPi = 2.0 * std::numbers::pi;

Eigen::Vector3d unitOf(const Eigen::Vector3d& v)
{
    // gp_Vec raises the kernel's own error for a zero vector.
    return fromVec(toVec(v).Normalized());
}

// max(0, r . d) * span for the record's open direction d.
double seamScore(const SeamPoint& record, const Eigen::Vector3d& reference)
{
    return std::max(0.0, reference.dot(record.openDirection())) * record.span;
}

// Sorts best first. Without a reference each candidate is measured against its own direction,
// where the dot product is 1, so the order is simply by span, widest first.
void sortByScore(std::vector<SeamPoint>& candidates, const std::optional<Eigen::Vector3d>& reference)
{
    // Returning early also means that a bare record, which stands alone in its list, is not scored
    // before chainSeamArcs gives it a direction.
    if (candidates.size() < 2)
        return;
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const SeamPoint& c = candidates[i];
        const double score = reference ? seamScore(c, *reference) : seamScore(c, c.openDirection());
        order.emplace_back(score, i);
    }
    // Equal scores keep their order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SeamPoint> sorted;
    sorted.reserve(candidates.size());
    for (const auto& entry : order)
        sorted.push_back(candidates[entry.second]);
    candidates = std::move(sorted);
}

// Picks the curve parameter nearest to the seed point. The middle of the range stands in when
// there is no seed, when the seed is the zero vector, or when the projection finds no extremum, as
// can happen for a point beyond the end of an open edge. A range of 0 to 10 then gives 5.
double seedParameter(const BRepAdaptor_Curve& curve, const std::optional<Eigen::Vector3d>& seed)
{
    const double middle = (curve.FirstParameter() + curve.LastParameter()) / 2.0;
    if (!seed || seed->cwiseAbs().maxCoeff() <= 1e-12)
        return middle;
    Extrema_ExtPC extrema(toPnt(*seed), curve, 1e-10);
    if (!extrema.IsDone() || extrema.NbExt() < 1)
        return middle;
    // The projection is the nearest extremum (a closed curve also has a far one).
    int nearest = 1;
    for (int i = 2; i <= extrema.NbExt(); ++i)
        if (extrema.SquareDistance(i) < extrema.SquareDistance(nearest))
            nearest = i;
    return extrema.Point(nearest).Parameter();
}

} // namespace

SeamPoint SeamPoint::bare(const Eigen::Vector3d& point, double parameter)
{
    SeamPoint result;
    result.point = point;
    result.parameter = parameter;
    return result;
}

// The unit vector from the seam point to the middle of its free arc, hence away from the material.
// It raises the kernel's error when the two coincide.
Eigen::Vector3d SeamPoint::openDirection() const
{
    return unitOf(arcMiddle - point);
}

// Returns the edge's parameters in the sampler's order. The sampler places points by deflection,
// which leaves long gaps on straight stretches, so chords that continue the previous direction are
// divided further here.
std::vector<double> seamEdgeParameters(const TopoDS_Edge& edge, double deflection, double maxStep)
{
    const BRepAdaptor_Curve curve(edge);
    CPnts_UniformDeflection sampler(curve, deflection, 1e-7, Standard_True);
    if (!sampler.IsAllDone())
        throw StdFail_NotDone("CPnts_UniformDeflection::Value() - no result");
    std::vector<double> produced;
    for (; sampler.More(); sampler.Next())
        produced.push_back(sampler.Value());

    std::vector<double> parameters;
    // The zero vector marks that there is no previous chord yet, which makes the first chord count
    // as straight.
    gp_Vec previous(0.0, 0.0, 0.0);
    for (std::size_t k = 0; k + 1 < produced.size(); ++k) {
        const double u0 = produced[k];
        const double u1 = produced[k + 1];
        parameters.push_back(u0);
        const gp_Vec chord(curve.Value(u0), curve.Value(u1));
        const gp_Vec direction = chord.Normalized();
        const bool straight =
            previous.IsEqual(gp_Vec(0.0, 0.0, 0.0), 1e-7, 1e-12) || previous.Dot(direction) > 0.999999999999;
        if (straight) {
            // At least three parts, more if the chord is long: with a maxStep of 10, a chord of
            // 100 gets 10 parts and 9 added points, a chord of 20 gets 3 parts and 2 added points.
            const auto n = static_cast<long long>(std::floor(chord.Magnitude() / maxStep));
            const long long parts = n > 3 ? n : 3;
            for (long long i = 1; i < parts; ++i)
                parameters.push_back(u0 + static_cast<double>(i) / static_cast<double>(parts) * (u1 - u0));
        }
        previous = direction;
    }
    // The loop adds only the start of each chord, so the last parameter is still missing.
    if (!produced.empty())
        parameters.push_back(produced.back());
    return parameters;
}

// Collects the circular edges left after the cut, one record each. The circle's centre becomes the
// record's point, which is what later leads an arc back to its sample. Edges without a 3D curve or
// not based on a circle are passed over.
std::vector<SeamPoint> extractSeamArcs(const TopoDS_Shape& cut)
{
    std::vector<SeamPoint> arcs;
    for (TopExp_Explorer wires(cut, TopAbs_WIRE); wires.More(); wires.Next()) {
        for (TopExp_Explorer edges(wires.Current(), TopAbs_EDGE); edges.More(); edges.Next()) {
            double first = 0.0;
            double last = 0.0;
            Handle(Geom_Curve) curve = BRep_Tool::Curve(TopoDS::Edge(edges.Current()), first, last);
            if (curve.IsNull())
                continue;
            // A trimmed curve hides the circle under it, possibly several levels deep, so the
            // trims are peeled off before the type is tested.
            Handle(Geom_Curve) basis = curve;
            while (const auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(basis))
                basis = trimmed->BasisCurve();
            const auto circle = Handle(Geom_Circle)::DownCast(basis);
            if (circle.IsNull())
                continue;
            SeamPoint arc;
            arc.point = fromPnt(circle->Location());
            // A circle's parameter is its angle, so the span is in radians.
            arc.span = last - first;
            arc.arcFirst = first;
            arc.arcLast = last;
            arc.arcMiddle = fromPnt(curve->Value((first + last) / 2.0));
            arc.arcStart = fromPnt(curve->Value(first));
            arc.arcEnd = fromPnt(curve->Value(last));
            arc.arcCurve = curve;
            arcs.push_back(std::move(arc));
        }
    }
    return arcs;
}

// A free arc that runs over the circle's parameter origin arrives in two pieces, one starting at 0
// and one ending at two pi. The first is extended to cover both, while the second stays in the
// list as it was. An uncut circle meets both conditions by itself and is kept from joining itself
// by the index test.
void joinWrappedArcs(std::vector<SeamPoint>& arcs)
{
    for (std::size_t a = 0; a < arcs.size(); ++a) {
        if (std::abs(arcs[a].arcFirst) > 1e-7)
            continue;
        for (std::size_t b = 0; b < arcs.size(); ++b) {
            // The two pieces must also meet: the circles of a closed edge's first and
            // last samples share their centre but not always their parameter origin.
            if (b == a || std::abs(arcs[b].arcLast - seamTwoPi) > 1e-7 || (arcs[b].point - arcs[a].point).norm() > 1e-7
                || (arcs[b].arcEnd - arcs[a].arcStart).norm() > 1e-7)
                continue;
            SeamPoint& joined = arcs[a];
            const SeamPoint& upper = arcs[b];
            // Shifting by a full turn keeps the range continuous: pieces 0 to 0.5 and 5.5 to 6.283
            // become -0.783 to 0.5, with a span of 1.283.
            joined.arcFirst = upper.arcFirst - seamTwoPi;
            joined.span = joined.arcLast - joined.arcFirst;
            joined.arcStart = upper.arcStart;
            const double middle = (joined.arcFirst + joined.arcLast) / 2.0;
            // Each curve is evaluated only within its own piece. In the example the middle is
            // -0.142, so the upper curve is read at 6.142.
            joined.arcMiddle = middle < 0.0 ? fromPnt(upper.arcCurve->Value(middle + seamTwoPi))
                                            : fromPnt(joined.arcCurve->Value(middle));
        }
    }
}

// Picks one arc from each list, which must be ordered outwards from the seed, because every choice
// becomes the reference for the next. Score is alignment times span: an arc of span 2 straight
// along the reference scores 2.0 and beats one of span 3 at 60 degrees, which scores 1.5. The
// lists are sorted in place.
std::vector<SeamPoint> chainSeamArcs(std::vector<std::vector<SeamPoint>>& lists, const Eigen::Vector3d& start,
                                     double radius)
{
    std::vector<SeamPoint> chain;
    chain.reserve(lists.size());
    Eigen::Vector3d reference = start;
    for (std::vector<SeamPoint>& candidates : lists) {
        if (candidates.empty())
            continue;
        sortByScore(candidates, reference);
        SeamPoint chosen = candidates.front();
        // A sample without a free arc inherits the previous direction, so the chain passes over it
        // without turning.
        if (chosen.isBare())
            chosen.arcMiddle = chosen.point + radius * reference;
        reference = chosen.openDirection();
        chain.push_back(std::move(chosen));
    }
    return chain;
}

// Gives all records of a straight run the open direction most of them share, so that single
// deviating arcs do not tilt it. Neighbouring points must not coincide, since normalizing a zero
// step raises an error.
void smoothStraightRuns(std::vector<SeamPoint>& points)
{
    const std::size_t n = points.size();
    if (n <= 2)
        return;
    std::size_t runStart = 0;
    for (std::size_t i = 2; i < n; ++i) {
        gp_Vec before = toVec(points[i - 1].point - points[i - 2].point);
        before.Normalize();
        gp_Vec after = toVec(points[i].point - points[i - 1].point);
        after.Normalize();
        // The last record closes its run even when the line is still straight there.
        if (before.IsEqual(after, 1e-7, 1e-12) && i != n - 1)
            continue;
        // Runs of fewer than four records are left unchanged.
        if (i - runStart < 3) {
            runStart = i;
            continue;
        }
        // The direction most records of the run share; the first found wins a tie.
        std::vector<std::pair<Eigen::Vector3d, int>> counts;
        for (std::size_t k = runStart; k <= i; ++k) {
            const Eigen::Vector3d d = points[k].openDirection();
            const auto same = std::find_if(counts.begin(), counts.end(),
                                           [&](const auto& entry) { return entry.first.isApprox(d, 1e-12); });
            if (same == counts.end())
                counts.emplace_back(d, 1);
            else
                ++same->second;
        }
        const auto best = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // The middle now lies one unit from the point, whatever the radius was; openDirection
        // normalizes, so only the direction matters to it. The record at i also opens the next run
        // and takes part in its count with the direction set here.
        for (std::size_t k = runStart; k <= i; ++k)
            points[k].arcMiddle = points[k].point + best->first;
        runStart = i;
    }
}

std::vector<SeamPoint> seamFromEdge(const TopoDS_Edge& edge, const TopoDS_Shape& parts, double radius,
                                    double deflection, double maxStep, const std::optional<Eigen::Vector3d>& preferred,
                                    const std::optional<Eigen::Vector3d>& seed)
{
    std::vector<double> parameters = seamEdgeParameters(edge, deflection, maxStep);
    const BRepAdaptor_Curve curve(edge);
    const double seedValue = seedParameter(curve, seed);
    // The seed goes to the end of the list without appearing twice: 0, 5, 10 with seed 5 becomes
    // 0, 10, 5. The disorder is harmless because both halves are sorted by parameter further down.
    const auto seedAt = std::find(parameters.begin(), parameters.end(), seedValue);
    if (seedAt != parameters.end())
        std::iter_swap(seedAt, parameters.end() - 1);
    else
        parameters.push_back(seedValue);

    // One probing circle per parameter, in the plane normal to the edge. The
    // circles never meet, so they are cut from the parts in batches of a fixed
    // size: one boolean operation over all of them grows faster than linearly
    // with their number, one per circle costs its set-up every time.
    constexpr std::size_t batchSize = 32;
    std::vector<SeamPoint> samples;
    samples.reserve(parameters.size());
    std::vector<SeamPoint> arcs;
    // Samples are appended in the order of parameters, so the same index serves samples,
    // parameters and, later, lists.
    for (std::size_t first = 0; first < parameters.size(); first += batchSize) {
        TopoDS_Compound circles;
        BRep_Builder builder;
        builder.MakeCompound(circles);
        for (std::size_t k = first; k < std::min(first + batchSize, parameters.size()); ++k) {
            gp_Pnt p;
            gp_Vec v;
            // The first derivative is the edge's tangent and serves as the normal of the circle's
            // plane.
            curve.D1(parameters[k], p, v);
            samples.push_back(SeamPoint::bare(fromPnt(p), parameters[k]));
            const gp_Circ circle(gp_Ax2(p, gp_Dir(v.Normalized())), radius);
            builder.Add(circles, BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire());
        }
        // Subtracting the parts leaves just the stretches of the circles that lie outside the
        // material.
        BRepAlgoAPI_Cut cut(circles, parts);
        if (cut.HasErrors()) {
            std::ostringstream errors;
            cut.DumpErrors(errors);
            TAMSOR_LOG(warning) << "Could not cut the seam's probing circles from the parts: " << errors.str();
            // One failed batch discards the arcs of the earlier ones too.
            return {};
        }
        std::vector<SeamPoint> free = extractSeamArcs(cut.Shape());
        arcs.insert(arcs.end(), std::make_move_iterator(free.begin()), std::make_move_iterator(free.end()));
    }

    joinWrappedArcs(arcs);

    std::vector<std::vector<SeamPoint>> lists(samples.size());
    for (const SeamPoint& arc : arcs) {
        // Arcs find their sample by the shared centre. Where a closed edge has two samples at one
        // point, the first takes all the arcs and the other's list stays empty.
        const auto owner = std::find_if(samples.begin(), samples.end(), [&](const SeamPoint& sample) {
            return (sample.point - arc.point).norm() <= 1e-7;
        });
        if (owner == samples.end())
            continue;
        SeamPoint candidate = arc;
        candidate.parameter = owner->parameter;
        lists[static_cast<std::size_t>(owner - samples.begin())].push_back(std::move(candidate));
    }

    // Searching from the back reaches the seed's sample first; if it has no free arc, the nearest
    // earlier list that has one supplies the start.
    const auto seedList = std::find_if(lists.rbegin(), lists.rend(), [](const auto& list) { return !list.empty(); });
    if (seedList == lists.rend())
        return {};
    sortByScore(*seedList, preferred);
    // A copy, because the lists are moved from below while this arc is still needed for closed
    // edges.
    const SeamPoint seedArc = seedList->front();
    const Eigen::Vector3d start = seedArc.openDirection();

    std::vector<std::vector<SeamPoint>> backward;
    std::vector<std::vector<SeamPoint>> forward;
    // The last list belongs to the seed, which already supplies the start direction of both
    // chains, so the loop stops before it. Empty lists get their bare sample and keep a place in
    // the chain.
    for (std::size_t k = 0; k + 1 < lists.size(); ++k) {
        if (lists[k].empty())
            lists[k].push_back(samples[k]);
        const double u = lists[k].front().parameter;
        if (u < seedValue)
            backward.push_back(std::move(lists[k]));
        else if (u > seedValue)
            forward.push_back(std::move(lists[k]));
    }
    const auto parameterOf = [](const std::vector<SeamPoint>& list) { return list.front().parameter; };
    // Both halves must lead away from the seed: with seed 5, the parameters 0, 2, 4, 6, 8 split
    // into 4, 2, 0 and 6, 8.
    std::stable_sort(backward.begin(), backward.end(),
                     [&](const auto& a, const auto& b) { return parameterOf(a) > parameterOf(b); });
    std::stable_sort(forward.begin(), forward.end(),
                     [&](const auto& a, const auto& b) { return parameterOf(a) < parameterOf(b); });

    std::vector<SeamPoint> result = chainSeamArcs(backward, start, radius);
    // Taken before the forward half is appended, this is the index at which the seed belongs.
    const std::size_t backwardCount = result.size();
    std::reverse(result.begin(), result.end());
    std::vector<SeamPoint> forwardChain = chainSeamArcs(forward, start, radius);
    result.insert(result.end(), forwardChain.begin(), forwardChain.end());

    // End points within 0.01 of each other mean a closed edge, whose last record repeats the first
    // and is removed.
    if (result.size() > 1 && (result.front().point - result.back().point).norm() <= 0.01) {
        TAMSOR_LOG(info) << "Selected edge is a loop, rotating to place seed at start/end.";
        result.pop_back();
        // The limit matters when nothing lies after the seed, as the count then exceeds the
        // shortened list by one.
        const auto at = result.begin() + static_cast<std::ptrdiff_t>(std::min(backwardCount, result.size()));
        const auto inserted = result.insert(at, 2, seedArc);
        // With three records before the seed S, 0, 2, 4, S, S, 6 becomes S, 6, 0, 2, 4, S. The two
        // copies end up at opposite ends, so the smoothing does not meet a zero step between them.
        std::rotate(result.begin(), inserted + 1, result.end());
    }

    // Runs are found from neighbouring records, so this has to follow the final ordering.
    smoothStraightRuns(result);
    return result;
}

} // namespace tamsor
