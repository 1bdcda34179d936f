// Grid, view cube and background of the 3D view.
#include "viewer/view/open_cascade_view.h"

#include <Bnd_Box.hxx>
#include <Graphic3d_Texture2D.hxx>
#include <Prs3d_DatumAspect.hxx>
#include <Prs3d_ShadingAspect.hxx>
#include <Prs3d_TextAspect.hxx>
#include <gp_Ax3.hxx>

#include <cmath>

namespace tamsor {

namespace {

constexpr double kGridStep = 100.0;
// Just above 1000 so that the rounding in updateGrid never yields less than 2000.1: 1000.01 / 1000
// rounds up to 2.
constexpr double kGridInitialSize = 1000.01;

} // namespace

// Touches only the cube, which lets the constructor call it before the view exists. The datum
// aspect is attached first and filled in afterwards through the shared handle.
void OpenCascadeView::styleViewCube()
{
    m_viewCube->Attributes()->TextAspect()->Aspect()->SetFont("sans-serif");
    m_viewCube->SynchronizeAspects();

    opencascade::handle<Prs3d_DatumAspect> datum = new Prs3d_DatumAspect();
    m_viewCube->Attributes()->SetDatumAspect(datum);

    const std::pair<Prs3d_DatumParts, Quantity_NameOfColor> axes[] = {
        {Prs3d_DatumParts_XAxis, Quantity_NameOfColor(53)},
        {Prs3d_DatumParts_YAxis, Quantity_NameOfColor(373)},
        {Prs3d_DatumParts_ZAxis, Quantity_NameOfColor(56)},
    };
    for (const auto& [part, colour] : axes) {
        const opencascade::handle<Prs3d_TextAspect>& text = datum->TextAspect(part);
        text->SetColor(colour);
        text->SetHeight(18);
        text->SetFont("sans-serif");
        text->SetHorizontalJustification(Graphic3d_HTA_CENTER);
        text->SetVerticalJustification(Graphic3d_VTA_CENTER);
        datum->ShadingAspect(part)->SetColor(colour);
    }
    // The origin has no entry in the table above and gets only the unlit model, which keeps the
    // colours independent of the lights.
    for (Prs3d_DatumParts part :
         {Prs3d_DatumParts_Origin, Prs3d_DatumParts_XAxis, Prs3d_DatumParts_YAxis, Prs3d_DatumParts_ZAxis})
        datum->ShadingAspect(part)->Aspect()->SetShadingModel(Graphic3d_TypeOfShadingModel_Unlit);
}

void OpenCascadeView::setShowGrid(bool grid)
{
    // A request made before the view has a window is not remembered.
    if (!m_initialised || grid == m_showGrid)
        return;
    m_showGrid = grid;
    if (!grid) {
        m_viewer->DeactivateGrid();
        return;
    }
    m_viewer->ActivateGrid(Aspect_GT_Rectangular, Aspect_GDM_Lines);
    m_viewer->SetGridEcho(false);
    m_viewer->SetRectangularGridGraphicValues(kGridInitialSize, kGridInitialSize, 0.0);
    m_viewer->SetRectangularGridValues(0.0, 0.0, kGridStep, kGridStep, 0.0);
    // Replaces the initial values just set when the scene has finite bounds; an empty scene keeps
    // them.
    updateGrid();
    invalidate();
}

// Fits the grid to the displayed structures. It does not call invalidate itself, and with no
// finite bounds the previous grid values stay.
void OpenCascadeView::updateGrid()
{
    if (!m_initialised || !m_showGrid)
        return;
    const Eigen::AlignedBox3d bounds = sceneBounds();
    if (bounds.isEmpty())
        return;
    Bnd_Box box;
    box.Update(bounds.min().x(), bounds.min().y(), bounds.min().z(), bounds.max().x(), bounds.max().y(),
               bounds.max().z());
    if (box.IsVoid() || box.IsOpen())
        return;
    Standard_Real x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    const double cx = x0 + (x1 - x0) / 2.0;
    const double cy = y0 + (y1 - y0) / 2.0;
    // Half extents, compared with the minimum size below. For x from 200 to 5200 the centre is
    // 2700 and hx 2500, giving originX -3000 and sizeX 3000.1.
    const double hx = (x1 - x0) / 2.0;
    const double hy = (y1 - y0) / 2.0;
    // The negated scene centre snapped to whole thousands, sizes in whole thousands plus 0.1.
    const double originX = 1000.0 * std::round(-cx / 1000.0);
    const double originY = 1000.0 * std::round(-cy / 1000.0);
    const double sizeX = 1000.0 * std::ceil(std::max(kGridInitialSize, hx) / 1000.0) + 0.1;
    const double sizeY = 1000.0 * std::ceil(std::max(kGridInitialSize, hy) / 1000.0) + 0.1;
    // setFloorHeight only stores its value; the height reaches the grid here, negated, at the next
    // update.
    m_viewer->SetRectangularGridGraphicValues(sizeX, sizeY, -m_floorHeight);
    m_viewer->SetRectangularGridValues(originX, originY, kGridStep, kGridStep, 0.0);
}

// The normal must have unit length, since distance * normal lies in the plane n·x = d only then; a
// zero normal makes gp_Dir raise an exception. Like updateGrid, this leaves the repaint to the
// caller.
void OpenCascadeView::setGridPlane(const Eigen::Vector3d& point, const Eigen::Vector3d& normal, double distance)
{
    const Eigen::Vector3d origin = distance * normal;
    const Eigen::Vector3d n = normal.normalized();
    const gp_Ax3 axes(gp_Pnt(origin.x(), origin.y(), origin.z()), gp_Dir(n.x(), n.y(), n.z()));
    m_viewer->SetPrivilegedPlane(axes);
    m_viewer->SetRectangularGridGraphicValues(kGridInitialSize, kGridInitialSize, 0.0);
    const gp_Dir& xDir = axes.XDirection();
    const gp_Dir& yDir = axes.YDirection();
    // The plane's origin lies along the normal, perpendicular to both axes, so it adds nothing to
    // these dot products and need not be subtracted from the point.
    const double px = point.x() * xDir.X() + point.y() * xDir.Y() + point.z() * xDir.Z();
    const double py = point.x() * yDir.X() + point.y() * yDir.Y() + point.z() * yDir.Z();
    m_viewer->SetRectangularGridValues(-px, -py, kGridStep, kGridStep, 0.0);
}

// Returns to the world XY plane. While the grid is hidden updateGrid does nothing, but setShowGrid
// sets size and origin afresh when it is shown again.
void OpenCascadeView::resetGridPlane()
{
    m_viewer->SetPrivilegedPlane(gp_Ax3(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)));
    updateGrid();
}

void OpenCascadeView::setShowViewCube(bool show)
{
    if (show == m_showViewCube)
        return;
    m_showViewCube = show;
    // Unlike the grid's, a choice made this early is kept: initializeGL displays the cube
    // according to the flag.
    if (!m_initialised)
        return;
    if (show)
        m_context->Display(m_viewCube, false);
    else
        m_context->Erase(m_viewCube, false);
    invalidate();
}

// Before initialisation the values are only stored, and initializeGL applies them. An invalid
// colour is accepted and means that the palette decides.
void OpenCascadeView::setBackground(const QColor& colour, BackgroundType type)
{
    m_backgroundType = type;
    m_backgroundColour = colour;
    if (m_initialised)
        applyBackground();
}

void OpenCascadeView::applyBackground()
{
    // A cube map is uploaded as soon as it is set, so the view's own context must be current even
    // when the background changes outside a paint (after an image capture released it, say).
    makeCurrent();
    switch (m_backgroundType) {
    case BackgroundType::SolidColour: {
        m_view->SetBackgroundImage(opencascade::handle<Graphic3d_Texture2D>(), Aspect_FM_CENTERED, false);
        const QColor colour = m_backgroundColour.isValid() ? m_backgroundColour : palette().color(QPalette::Window);
        // Qt colours are sRGB; the view draws its linear colours gamma-encoded, so the colour is
        // decoded here to come out on screen as chosen.
        m_view->SetBackgroundColor(Quantity_Color(colour.redF(), colour.greenF(), colour.blueF(), Quantity_TOC_sRGB));
        break;
    }
    case BackgroundType::Gradient: {
        // The chosen colour is the upper end and darker(200) halves its brightness for the lower
        // one: (200, 100, 50) fades down to (100, 50, 25).
        const ColourPair pair = m_backgroundColour.isValid()
                                    ? ColourPair(m_backgroundColour, m_backgroundColour.darker(200))
                                    : paletteGradientColours(palette());
        // Both flags are off: no lighting environment is computed from the map, and the redraw is
        // left to the invalidate call below.
        m_view->SetBackgroundCubeMap(makeGradientCubeMap(pair), false, false);
        break;
    }
    default:
        break;
    }
    invalidate();
}

} // namespace tamsor
