/*
 * Draws bodies, meshes and icon markers in an OpenGL view and judges them by rendered pixels or by
 * the graphics objects created for them. The pixel tests share one path: objects are displayed
 * without an immediate redraw, the direction is set, the view is fitted and allowed to settle, and
 * only then is an image taken. The view and its context come from the fixture base class. Images
 * can also be written to a folder for looking at by eye.
 */
#include "view_fixture.h"

#include "occ/geometry_conversion.h"
#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/body_presentation.h"
#include "viewer/presentation/icon_presentation.h"

#include "rm/geometry/mesh.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <Graphic3d_AspectMarker3d.hxx>
#include <Prs3d_PointAspect.hxx>

#include <QBuffer>
#include <QIcon>
#include <QPixmap>

#include <cstdlib>
#include <set>

namespace tamsor::test {
namespace {

class BodyRenderGl : public ViewFixture
{
protected:
    // Displays every visual body of the world at the state's link poses.
    void showVisuals(const rm::World& world, const rm::State& state)
    {
        for (const auto& link : world.links) {
            for (const rm::Body& body : link->visuals) {
                const auto object = tamsor::meshPresentation(body);
                // A failed ASSERT returns from the enclosing function, which is why this helper
                // returns void and gives no object back.
                ASSERT_FALSE(object.IsNull());
                // meshPresentation has already placed the object at body.origin. This call
                // replaces that placement instead of adding to it, so the origin has to be part of
                // the product, applied before the link's pose.
                object->SetLocalTransformation(
                    new TopLoc_Datum3D(toTrsf(state.linkTransform(link.get()) * body.origin)));
                // Passing false holds back the redraw for single objects; one invalidate after the
                // loop covers them together.
                view->context()->Display(object, false);
            }
        }
        view->invalidate();
    }

    // Writes nothing unless the environment variable names a folder, so ordinary runs leave no
    // files behind.
    static void save(const QImage& image, const char* name)
    {
        if (const char* folder = std::getenv("RIGWRIGHT_TEST_IMAGES"))
            image.save(QString::fromUtf8(folder) + "/" + name);
    }
};

TEST_F(BodyRenderGl, pandaAtHomeIsDrawnInTheColoursOfItsMeshes)
{
    rm::UrdfOptions options;
    // URDF gives lengths in metres, and the factor of 1000 turns them into the millimetres used
    // for display.
    options.lengthScale = 1000.0;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    const auto world = rm::loadUrdf(
        std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description/urdf/panda.urdf", options);
    rm::State state(world.get());
    state.update();
    // The shares below count the antialiased silhouette as graphics hardware draws it.
    view->setMultisampling(Multisampling::On);
    showVisuals(*world, state);
    // Fitting depends on the viewing direction, so the projection is set before fitAll.
    view->view()->SetProj(V3d_Yneg);
    view->fitAll();
    settle();
    const QImage image = render();
    save(image, "panda.png");

    const QColor black(0, 0, 0);
    int robot = 0, light = 0, dark = 0, saturated = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // With a tolerance of 0, a pixel that differs from black at all belongs to the robot,
            // including the faint ones along its outline.
            if (isBackground(c, black, 0))
                continue;
            ++robot;
            // Lightness runs from 0 to 255. Pixels from 70 to 150 count as neither light nor dark,
            // so shading between the two groups does not blur the result.
            light += c.lightness() > 150 ? 1 : 0;
            dark += c.lightness() < 70 ? 1 : 0;
            saturated += c.hslSaturation() > 80 ? 1 : 0;
        }
    }
    const double share = double(robot) / (image.width() * image.height());
    // The bounds catch a robot that is missing or tiny as well as one that fills the picture
    // because the fit went wrong.
    EXPECT_GT(share, 0.08);
    EXPECT_LT(share, 0.6);
    // The description's materials are white links with dark joints and hand, no colour anywhere:
    // both show, and nothing is tinted.
    EXPECT_GT(light, robot / 5) << light << " of " << robot;
    // The limits scale with the robot's area. For 10000 robot pixels, more than 2000 must be
    // light, more than 200 dark and fewer than 200 saturated.
    EXPECT_GT(dark, robot / 50) << dark << " of " << robot;
    EXPECT_LT(saturated, robot / 50) << saturated << " of " << robot;
}

// Makes a square of side 200 in the plane x = 0 with its normals along +x. Seen from +x its
// corners run counter-clockwise, and the first texture coordinate grows with y, so the left half
// of the picture lands on negative y.
rm::Mesh texturedQuad(const rm::Texture& texture)
{
    rm::Mesh mesh;
    rm::SubMesh quad;
    quad.vertices.resize(3, 4);
    // Eigen fills a matrix row by row, so each line holds one coordinate of the four corners, not
    // one corner.
    quad.vertices << 0, 0, 0, 0, //
        -100, 100, 100, -100,    //
        -100, -100, 100, 100;
    quad.normals = Eigen::Matrix3Xd::Zero(3, 4);
    quad.normals.row(0).setOnes();
    quad.textureCoordinates.resize(2, 4);
    quad.textureCoordinates << 0, 1, 1, 0, //
        0, 0, 1, 1;
    quad.triangles = {{0, 1, 2}, {0, 2, 3}};
    rm::Material material;
    material.channels[rm::Material::Diffuse].texture = texture;
    quad.materialIndex = mesh.addMaterial(material);
    mesh.addSubMesh(quad);
    return mesh;
}

TEST_F(BodyRenderGl, texturedMeshShowsItsTexture)
{
    // Left half red, right half blue, as an encoded image and as raw texels (blue, green, red, alpha
    // bytes); wide enough that filtering blends only along the seam.
    QImage picture(16, 2, QImage::Format_RGB32);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 2; ++y)
            picture.setPixelColor(x, y, x < 8 ? Qt::red : Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    rm::EncodedTexture encoded;
    encoded.formatHint = {'p', 'n', 'g'};
    encoded.data.assign(png.begin(), png.end());
    rm::TextureImage raw;
    // The row index of the texels is the picture's x, so 16 by 2 means width by height and row(x)
    // sets one column of pixels.
    raw.texels.resize(16, 2);
    for (int x = 0; x < 16; ++x)
        // Little-endian 0xffff0000 is the bytes 00 00 ff ff: blue 0, green 0, red 255.
        raw.texels.row(x).setConstant(x < 8 ? 0xffff0000u : 0xff0000ffu);

    for (const rm::Texture& texture : {rm::Texture(encoded), rm::Texture(raw)}) {
        // Without this the quad of the first pass would still be in the view and could hide a
        // failure of the second.
        view->context()->RemoveAll(false);
        const rm::Mesh mesh = texturedQuad(texture);
        view->context()->Display(tamsor::meshVSPresentation(mesh, {}), false);
        view->view()->SetProj(V3d_Xpos);
        view->fitAll();
        settle();
        const QImage image = render();
        save(image, texture.index() == 2 ? "texture-encoded.png" : "texture-raw.png");
        // Looking along -x, +y runs to the right.
        const QColor left = image.pixelColor(kWidth / 2 - 30, kHeight / 2);
        const QColor right = image.pixelColor(kWidth / 2 + 30, kHeight / 2);
        // Lighting and filtering change the exact colours, so the test asks only which channel
        // leads, by a margin of 60.
        EXPECT_GT(left.red(), left.blue() + 60) << left.name().toStdString();
        EXPECT_GT(right.blue(), right.red() + 60) << right.name().toStdString();
    }
}

TEST_F(BodyRenderGl, showingTheSameMeshTwiceSharesItsArrays)
{
    rm::Mesh mesh;
    rm::SubMesh cube;
    cube.vertices.resize(3, 3);
    cube.vertices << 0, 100, 0, 0, 0, 100, 0, 0, 0;
    cube.triangles = {{0, 1, 2}};
    mesh.addSubMesh(cube);
    // Both presentations come from the same mesh object with the same colour. The arrays are
    // compared after display, once the builders have been put to work.
    const auto first = tamsor::meshVSPresentation(mesh, {});
    const auto second = tamsor::meshVSPresentation(mesh, {});
    view->context()->Display(first, false);
    view->context()->Display(second, false);
    settle();
    auto arraysOf = [](const opencascade::handle<MeshVS_Mesh>& object) {
        for (int i = 1; i <= object->GetBuildersCount(); ++i)
            if (auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(object->GetBuilder(i)))
                return builder->arrays();
        return std::shared_ptr<const tamsor::MeshArrays>();
    };
    // Two empty pointers would compare equal, so the first one must be known to hold arrays before
    // the comparison means anything.
    ASSERT_TRUE(arraysOf(first));
    EXPECT_EQ(arraysOf(first), arraysOf(second));
    // Another colour is another set of arrays.
    tamsor::ColourRecord red{true, {1, 0, 0, 1}};
    const auto third = tamsor::meshVSPresentation(mesh, red);
    view->context()->Display(third, false);
    settle();
    EXPECT_NE(arraysOf(third), arraysOf(first));
}

TEST_F(BodyRenderGl, iconMarkersGrowPowersOfTwoByOnePixel)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::green);
    // QIcon scales a pixmap down but not up, so the source is as large as the biggest size
    // requested below.
    const QIcon icon(pixmap);
    struct Case
    {
        int size, marker;
    };
    // 64 and 32 are powers of two and gain a pixel; 48 is not and stays as it is.
    for (const Case c : {Case{64, 65}, Case{32, 33}, Case{48, 48}}) {
        const auto point = tamsor::iconMarker(icon, c.size);
        const auto image = point->Attributes()->PointAspect()->Aspect()->GetMarkerImage();
        ASSERT_FALSE(image.IsNull());
        EXPECT_EQ(int(image->GetImage()->SizeX()), c.marker) << c.size;
    }
    // An empty icon gives no marker image, and the point is left without an aspect of its own.
    EXPECT_FALSE(tamsor::iconMarker(QIcon(), 64)->Attributes()->HasOwnPointAspect());
}

TEST_F(BodyRenderGl, viewRayTruncatesThePixelPosition)
{
    Standard_Real x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
    view->view()->ConvertWithProj(10, 0, x, y, z, vx, vy, vz);
    // The fraction is dropped towards zero: 10.9 becomes 10, not 11, and -0.5 becomes 0, not -1.
    // The ray must therefore match the one for pixel (10, 0).
    const gp_Ax1 ray = tamsor::viewRay(10.9, -0.5, view->view());
    EXPECT_NEAR(ray.Location().Distance(gp_Pnt(x, y, z)), 0.0, 1e-9);
    EXPECT_TRUE(ray.Direction().IsParallel(gp_Dir(vx, vy, vz), 1e-9));
}

} // namespace
} // namespace tamsor::test
