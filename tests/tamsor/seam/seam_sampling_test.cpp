// Seams sampled along CAD edges: the division of chords, seeds, free arcs
// across the circle's parameter origin, samples inside the parts, closed edges
// and the smoothing of straight runs.

#include "tamsor/seam/seam_test_support.h"
#include "tamsor/support/log_capture.h"

#include "seam/seam_sampling.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

TopoDS_Edge samplingLine(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return BRepBuilderAPI_MakeEdge(gp_Pnt(a.x(), a.y(), a.z()), gp_Pnt(b.x(), b.y(), b.z())).Edge();
}

// A plate whose top face is z = 0 and whose back face is y = 50; the seam
// edges run along x on its top back edge, clear of its ends.
std::unique_ptr<Part> samplingPlate()
{
    return test::seamBoxPart("plate", Eigen::Vector3d(-20, -50, -10), Eigen::Vector3d(220, 50, 0));
}

const Eigen::Vector3d samplingBisector = Eigen::Vector3d(0, 1, 1).normalized();

TEST(SeamSampling, straightChordsAreDividedByTheMaximumStep)
{
    struct Case
    {
        double length;
        std::size_t parts;
    };
    for (const Case c : {Case{100, 50}, Case{5, 3}, Case{7, 3}, Case{8.9, 4}}) {
        const std::vector<double> parameters =
            seamEdgeParameters(samplingLine(Eigen::Vector3d::Zero(), Eigen::Vector3d(c.length, 0, 0)), 0.1, 2.0);
        ASSERT_EQ(parameters.size(), c.parts + 1) << c.length;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            EXPECT_NEAR(parameters[i], c.length * static_cast<double>(i) / static_cast<double>(c.parts), 1e-9)
                << c.length;
    }
}

TEST(SeamSampling, chordsAfterABendAreNotDivided)
{
    // A full circle of radius 20 at a coarse deflection: chords of about 20,
    // each turning from the one before. Only the first is divided.
    const gp_Circ circle(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 20.0);
    const std::vector<double> parameters = seamEdgeParameters(BRepBuilderAPI_MakeEdge(circle).Edge(), 3.0, 2.0);
    ASSERT_GT(parameters.size(), 10u);
    const double part = parameters[1] - parameters[0];
    std::size_t parts = 1;
    while (std::abs(parameters[parts + 1] - parameters[parts] - part) < 1e-9)
        ++parts;
    // The first chord spans `parts` equal steps, as many as whole maximum steps fit in it.
    const double step = parts * part;
    EXPECT_EQ(parts, static_cast<std::size_t>(std::floor(2 * 20 * std::sin(step / 2) / 2.0)));
    EXPECT_GT(parts, 3u);
    // Later chords stay whole (the deflection ends on a short last one).
    for (std::size_t i = parts; i + 2 < parameters.size(); ++i)
        EXPECT_GT(parameters[i + 1] - parameters[i], 0.9 * step) << "not divided at " << i;
    EXPECT_NEAR(parameters.back(), 2 * std::numbers::pi, 1e-12);
}

TEST(SeamSampling, anOpenSeamLeavesOutItsSeedAndOpensIntoTheFreeSpace)
{
    const auto plate = samplingPlate();
    const TopoDS_Edge edge = samplingLine(Eigen::Vector3d(0, 50, 0), Eigen::Vector3d(200, 50, 0));
    struct Case
    {
        const char* name;
        std::optional<Eigen::Vector3d> seed;
        double seedParameter;
    };
    const Case cases[] = {
        {"the middle of the edge", std::nullopt, 100.0},
        {"a zero seed counts as none", Eigen::Vector3d::Zero(), 100.0},
        {"a seed point near the edge", Eigen::Vector3d(150, 51, 1), 150.0},
    };
    for (const Case& c : cases) {
        const std::vector<SeamPoint> seam = seamFromEdge(edge, plate->shape(), 3.0, 0.1, 2.0, std::nullopt, c.seed);
        // 101 samples 2 apart; the seed sample is not part of an open seam.
        ASSERT_EQ(seam.size(), 100u) << c.name;
        for (std::size_t i = 0; i < seam.size(); ++i) {
            const SeamPoint& p = seam[i];
            if (i > 0) {
                EXPECT_NEAR(p.parameter - seam[i - 1].parameter,
                            std::abs(p.parameter - c.seedParameter) == 2.0
                                    && std::abs(seam[i - 1].parameter - c.seedParameter) == 2.0
                                ? 4.0
                                : 2.0,
                            1e-9)
                    << c.name << " at " << i;
            }
            EXPECT_NE(p.parameter, c.seedParameter) << c.name;
            EXPECT_NEAR(p.span, 1.5 * std::numbers::pi, 1e-6) << c.name;
            // Smoothed: one unit offset for the whole straight run.
            EXPECT_TRUE((p.arcMiddle - p.point).isApprox(samplingBisector, 1e-6)) << c.name << " at " << i;
            EXPECT_TRUE(p.point.isApprox(Eigen::Vector3d(p.parameter, 50, 0), 1e-12));
            EXPECT_FALSE(p.arcCurve.IsNull());
        }
    }
}

TEST(SeamSampling, aFreeArcAcrossTheCirclesOriginComesBackJoinedAndAsItsUpperPiece)
{
    // The probing circle of a sample on the plate's edge, as the sampler makes
    // it: its parameter 0 points up (+z) and pi / 2 towards -y, so the free
    // three quarters (y > 50 or z > 0) run from pi across 2 pi to pi / 2.
    const auto plate = samplingPlate();
    const gp_Circ circle(gp_Ax2(gp_Pnt(100, 50, 0), gp_Dir(1, 0, 0)), 3.0);
    BRepAlgoAPI_Cut cut(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire(), plate->shape());
    ASSERT_FALSE(cut.HasErrors());
    std::vector<SeamPoint> arcs = extractSeamArcs(cut.Shape());
    ASSERT_EQ(arcs.size(), 2u);
    joinWrappedArcs(arcs);
    const auto joined = std::find_if(arcs.begin(), arcs.end(), [](const SeamPoint& a) { return a.arcFirst < 0; });
    const auto upper = std::find_if(arcs.begin(), arcs.end(), [](const SeamPoint& a) { return a.arcFirst > 0; });
    ASSERT_NE(joined, arcs.end());
    ASSERT_NE(upper, arcs.end());
    EXPECT_NEAR(joined->arcFirst, -std::numbers::pi, 1e-9);
    EXPECT_NEAR(joined->arcLast, std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(joined->span, 1.5 * std::numbers::pi, 1e-9);
    EXPECT_TRUE(joined->arcStart.isApprox(upper->arcStart, 1e-12));
    EXPECT_TRUE(joined->arcStart.isApprox(Eigen::Vector3d(100, 50, -3), 1e-9)) << joined->arcStart.transpose();
    EXPECT_TRUE(joined->arcEnd.isApprox(Eigen::Vector3d(100, 47, 0), 1e-9)) << joined->arcEnd.transpose();
    EXPECT_TRUE(joined->openDirection().isApprox(samplingBisector, 1e-9));
    EXPECT_NEAR(upper->arcFirst, std::numbers::pi, 1e-9);
    EXPECT_NEAR(upper->arcLast, 2 * std::numbers::pi, 1e-9);
    EXPECT_TRUE(upper->openDirection().isApprox(Eigen::Vector3d::UnitY(), 1e-9)) << "left as it was";
}

TEST(SeamSampling, samplesInsideThePartsContinueTheOpenDirection)
{
    const auto plate = samplingPlate();
    // A block around the edge from x = 61 to 79 swallows the circles there.
    const auto block = test::seamBoxPart("block", Eigen::Vector3d(61, 40, -5), Eigen::Vector3d(79, 60, 5));
    const TopoDS_Edge edge = samplingLine(Eigen::Vector3d(0, 50, 0), Eigen::Vector3d(200, 50, 0));
    const std::vector<SeamPoint> seam =
        seamFromEdge(edge, test::seamCompound({plate.get(), block.get()}), 3.0, 0.1, 2.0);
    ASSERT_EQ(seam.size(), 100u);
    for (const SeamPoint& p : seam) {
        if (p.parameter > 64 && p.parameter < 76) {
            EXPECT_TRUE(p.isBare()) << p.parameter;
        } else if (p.parameter < 58 || p.parameter > 82) {
            EXPECT_FALSE(p.isBare()) << p.parameter;
        }
        EXPECT_TRUE(p.openDirection().isApprox(samplingBisector, 1e-6)) << p.parameter;
    }
}

TEST(SeamSampling, aClosedEdgeStartsAndEndsAtTheSeedArc)
{
    // A circle of radius 30 lying on the plate's top face.
    const auto plate = samplingPlate();
    const gp_Circ circle(gp_Ax2(gp_Pnt(100, 0, 0), gp_Dir(0, 0, 1)), 30.0);
    const test::LogCapture log;
    const std::vector<SeamPoint> seam =
        seamFromEdge(BRepBuilderAPI_MakeEdge(circle).Edge(), plate->shape(), 2.0, 0.05, 2.0);
    ASSERT_GT(seam.size(), 10u);
    const std::string text = log.text();
    const std::string message = "Selected edge is a loop, rotating to place seed at start/end.";
    ASSERT_NE(text.find(message), std::string::npos) << text;
    EXPECT_EQ(text.find(message, text.find(message) + 1), std::string::npos) << "logged once";

    const SeamPoint& first = seam.front();
    const SeamPoint& last = seam.back();
    EXPECT_EQ(first.parameter, std::numbers::pi);
    EXPECT_EQ(last.parameter, std::numbers::pi);
    EXPECT_TRUE(first.point.isApprox(Eigen::Vector3d(70, 0, 0), 1e-9)) << first.point.transpose();
    EXPECT_TRUE(last.point.isApprox(first.point));
    // Forward from the seed to 2 pi, then from 0 back up to the seed.
    EXPECT_GT(seam[1].parameter, std::numbers::pi);
    std::size_t wraps = 0;
    for (std::size_t i = 1; i + 1 < seam.size(); ++i) {
        EXPECT_NE(seam[i].parameter, std::numbers::pi);
        if (i > 1 && seam[i].parameter < seam[i - 1].parameter)
            ++wraps;
        // Half the probing circle is free, above the plate.
        EXPECT_NEAR(seam[i].span, std::numbers::pi, 1e-6) << i;
        EXPECT_GT(seam[i].openDirection().z(), 0.99) << i;
    }
    EXPECT_EQ(wraps, 1u);
}

TEST(SeamSampling, aFailedCutIsLoggedAndGivesNoSeam)
{
    const TopoDS_Edge edge = samplingLine(Eigen::Vector3d(0, 50, 0), Eigen::Vector3d(20, 50, 0));
    const test::LogCapture log(true);
    testing::internal::CaptureStdout();
    // A null shape of parts: the boolean operation refuses it.
    const std::vector<SeamPoint> seam = seamFromEdge(edge, TopoDS_Shape(), 3.0, 0.1, 2.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing bypasses the logger";
    EXPECT_TRUE(seam.empty());
    EXPECT_EQ(log.text().rfind("2: Could not cut the seam's probing circles from the parts", 0), 0u) << log.text();
}

TEST(SeamSampling, chainingFollowsThePreviousDirection)
{
    SeamPoint up;
    up.point = Eigen::Vector3d(0, 0, 0);
    up.parameter = 0;
    up.span = 2.0;
    up.arcMiddle = Eigen::Vector3d(0, 0, 1);
    SeamPoint side = up;
    side.span = 1.0;
    side.arcMiddle = Eigen::Vector3d(0, 1, 0);
    std::vector<std::vector<SeamPoint>> lists = {{up, side}, {SeamPoint::bare(Eigen::Vector3d(1, 0, 0), 1)}};
    // The narrower arc wins: the wider one is square to the start direction.
    const std::vector<SeamPoint> chain = chainSeamArcs(lists, Eigen::Vector3d::UnitY(), 3.0);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].span, 1.0);
    EXPECT_TRUE(chain[1].isBare());
    EXPECT_TRUE(chain[1].arcMiddle.isApprox(Eigen::Vector3d(1, 3, 0))) << "the bare sample carries on";

    std::vector<std::vector<SeamPoint>> stuck = {{SeamPoint::bare(Eigen::Vector3d::Zero(), 0)}};
    EXPECT_THROW(chainSeamArcs(stuck, Eigen::Vector3d::Zero(), 3.0), Standard_Failure) << "zero open direction";
}

TEST(SeamSampling, straightRunsShareTheirMostCommonDirection)
{
    const auto records = [](const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector3d>& open) {
        std::vector<SeamPoint> result;
        for (std::size_t i = 0; i < points.size(); ++i) {
            SeamPoint p = SeamPoint::bare(points[i], static_cast<double>(i));
            p.arcMiddle = points[i] + 2.0 * open[i];
            result.push_back(p);
        }
        return result;
    };
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d tilted = Eigen::Vector3d(0, 1, 1).normalized();

    // Five in line: the run takes the direction most of them have, at unit length.
    std::vector<SeamPoint> line =
        records({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {tilted, up, up, tilted, up});
    smoothStraightRuns(line);
    for (const SeamPoint& p : line)
        EXPECT_TRUE((p.arcMiddle - p.point).isApprox(up)) << p.parameter;

    // A tie goes to the first direction found.
    std::vector<SeamPoint> tie = records({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {tilted, up, up, tilted});
    smoothStraightRuns(tie);
    for (const SeamPoint& p : tie)
        EXPECT_TRUE((p.arcMiddle - p.point).isApprox(tilted)) << p.parameter;

    // Three records are too few for a run, and two are never looked at.
    for (std::size_t n : {2u, 3u}) {
        std::vector<SeamPoint> shortRun = records({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {tilted, up, up});
        shortRun.resize(n);
        const std::vector<SeamPoint> before = shortRun;
        smoothStraightRuns(shortRun);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(shortRun[i].arcMiddle, before[i].arcMiddle);
    }

    std::vector<SeamPoint> coincident = records({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {up, up, up});
    EXPECT_THROW(smoothStraightRuns(coincident), Standard_Failure);
}

} // namespace
} // namespace tamsor
