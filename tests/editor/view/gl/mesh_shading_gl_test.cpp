// Meshes read from files as "Open New" reads them, shown in the 3D view as the view shows a cell's
// bodies, looked at in what the view draws: a large mesh is shaded as a small one is, whatever its
// winding, selected or not.

#include "simulation_widget_fixture.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/view_state.h"

#include "rm/geometry/mesh_test_helpers.h"
#include "rm/geometry/shapes.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"
#include "rm/model/body.h"

#include <V3d_View.hxx>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace editor::view_testing {
namespace {

// What a picture shows of a sphere around the origin: its pixels within a disc a little inside
// its outline, and how many of them are dark (lit from no side at all, or lines drawn over it).
struct SphereLook
{
    int pixels = 0;
    int dark = 0;
    double meanLightness = 0;
};

class MeshShadingGl : public SimulationWidgetGl
{
protected:
    // A sphere of radius 500 around the origin, written as a binary STL file whose triangles face
    // inwards and read back as a body's mesh is read.
    std::unique_ptr<rm::Mesh> inwardSphere(int segments)
    {
        rm::Mesh written;
        written.addSubMesh(rm::test::makeSphere(segments, 500.0, true));
        const std::string file = folder.filePath(QStringLiteral("sphere-%1.stl").arg(segments)).toStdString();
        std::string error;
        EXPECT_TRUE(rm::saveMesh(written, file, error, rm::exportFormatForId("stlb"))) << error;
        return rm::loadMesh(file);
    }

    // A cell of the sphere and a small box beside it, shown; the sphere's presentation complete.
    void showCell(std::unique_ptr<rm::Mesh> sphere)
    {
        auto project = std::make_unique<urdf::Project>("shading");
        auto link = std::make_unique<urdf::Link>("ball");
        ball = link->addChild(std::make_unique<urdf::Body>(
            urdf::Body::Visual, std::make_unique<rm::Body>(std::move(sphere), Eigen::Isometry3d::Identity())));
        box = link->addChild(std::make_unique<urdf::Body>(
            urdf::Body::Visual, std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(100, 100, 100)),
                                                           Eigen::Isometry3d(Eigen::Translation3d(900, 0, 0)))));
        project->world()->addChild(std::move(link));
        widget->setDocument(nullptr);
        document = std::make_unique<Document>(std::move(project));
        widget->setDocument(document.get());
        ASSERT_TRUE(rw::test::waitUntil([&] { return widget->bodiesPreparing() == 0; }, 120000));
        view()->view()->SetProj(V3d_XposYnegZpos);
        view()->fitAll();
        settle();
    }

    void select(urdf::Body* body)
    {
        document->viewState().setSelection(body ? QList<tamsor::ProjectItem*>{body} : QList<tamsor::ProjectItem*>{});
        settle();
    }

    SphereLook look()
    {
        const QImage image = render();
        const QPointF centre = project(Eigen::Vector3d::Zero());
        // The sphere's outline passes through the projection of any point on it that faces the
        // camera sideways: the top pole, seen from the side.
        const QPointF pole = project(Eigen::Vector3d(0, 0, 500));
        const double radius = 0.85 * std::hypot(pole.x() - centre.x(), pole.y() - centre.y());
        const double ratio = view()->devicePixelRatioF();
        SphereLook result;
        double lightness = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (std::hypot(x / ratio - centre.x(), y / ratio - centre.y()) > radius)
                    continue;
                const QColor c = image.pixelColor(x, y);
                ++result.pixels;
                lightness += c.lightnessF();
                result.dark += c.lightness() < 40 ? 1 : 0;
            }
        }
        result.meanLightness = result.pixels ? lightness / result.pixels : 0;
        return result;
    }

    QTemporaryDir folder;
    urdf::Body* ball = nullptr;
    urdf::Body* box = nullptr;
};

// The small sphere is built where it is shown, the large one in the background; the reader
// splits the large one into two parts, whose seam is no edge of the surface. Before, the large
// one was drawn with dark lines along that seam, outlined as if it were two pieces.
TEST_F(MeshShadingGl, aLargeInwardWoundSphereIsShadedAsASmallOneSelectedOrNot)
{
    showWidget();
    // Nothing over the sphere but its own highlight: no grid, no manipulator.
    widget->setViewFlags(2);
    widget->setManipulatorParts(0);
    struct Seen
    {
        SphereLook shown, selected, deselected;
    };
    Seen seen[2];
    const int segments[2] = {100, 710};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(segments[i]);
        std::unique_ptr<rm::Mesh> sphere = inwardSphere(segments[i]);
        ASSERT_NE(sphere, nullptr);
        ASSERT_EQ(sphere->triangleCount(), std::uint64_t(2 * segments[i] * segments[i]));
        EXPECT_EQ(sphere->subMeshes.size(), i == 0 ? 1u : 2u);
        showCell(std::move(sphere));
        seen[i].shown = look();
        select(ball);
        seen[i].selected = look();
        select(box);
        seen[i].deselected = look();
    }
    for (const auto& [name, small, large] :
         {std::tuple{"shown", seen[0].shown, seen[1].shown}, std::tuple{"selected", seen[0].selected, seen[1].selected},
          std::tuple{"once another body is selected", seen[0].deselected, seen[1].deselected}}) {
        SCOPED_TRACE(name);
        ASSERT_GT(small.pixels, 10000);
        EXPECT_NEAR(large.pixels, small.pixels, small.pixels / 50);
        // Lit grey, not black.
        EXPECT_GT(small.meanLightness, 0.3);
        EXPECT_GT(large.meanLightness, 0.3);
        EXPECT_LT(large.dark, 1 + small.pixels / 1000) << "of " << large.pixels;
        EXPECT_LT(small.dark, 1 + small.pixels / 1000) << "of " << small.pixels;
    }
    // Unselected, as light as the small one (selected, the small one is covered by its every
    // edge in the highlight colour, the large one only outlined).
    EXPECT_NEAR(seen[1].shown.meanLightness, seen[0].shown.meanLightness, 0.03);
    EXPECT_NEAR(seen[1].deselected.meanLightness, seen[0].deselected.meanLightness, 0.03);
    EXPECT_NEAR(seen[1].deselected.meanLightness, seen[1].shown.meanLightness, 0.01);
}

} // namespace
} // namespace editor::view_testing
