#pragma once

// The peers of the editor's 3D view in the frame benchmark: a plain OpenCASCADE viewer in a window
// of its own (one AIS_Triangulation and one segment presentation per part, default rendering
// parameters, the same grid and a view cube) and a raw OpenGL 3.3 program (a buffer per part,
// Lambert shading, depth test). Both draw the parts they are given with a camera copied from the
// editor's view.

#include "rm/geometry/mesh.h"

#include <Graphic3d_ArrayOfSegments.hxx>
#include <Graphic3d_Camera.hxx>
#include <V3d_Viewer.hxx>
#include <gp_Trsf.hxx>

#include <QColor>
#include <QImage>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace rw::bench {

// One drawn part: its triangles in its own frame, where it stands and the edges the editor draws
// on it (feature edges, in the part's frame).
struct ViewPart
{
    const rm::Mesh* mesh = nullptr;
    gp_Trsf placement;
    std::array<float, 3> colour{0.8f, 0.8f, 0.8f};
    opencascade::handle<Graphic3d_ArrayOfSegments> edges;
};

// The rectangular grid as the editor's viewer holds it.
struct GridValues
{
    bool shown = false;
    double originX = 0, originY = 0, stepX = 100, stepY = 100, rotation = 0;
    double sizeX = 1000, sizeY = 1000, offset = 0;
};

// The rectangular grid of a viewer, as given; shown says whether it is.
GridValues gridOf(const opencascade::handle<V3d_Viewer>& viewer, bool shown);

// Waits until the X server has handled every request of the application's own connection (Qt's),
// so that a swapped frame has reached the window.
void syncApplicationDisplay();

class PlainOcctViewer
{
public:
    PlainOcctViewer(int width, int height);
    ~PlainOcctViewer();
    PlainOcctViewer(const PlainOcctViewer&) = delete;
    PlainOcctViewer& operator=(const PlainOcctViewer&) = delete;

    void show(const std::vector<ViewPart>& parts, const GridValues& grid);
    void setPartsShown(bool shown);
    // Removes the parts shown, presentations and all.
    void removeParts();
    // For checking the pictures: no grid, and a plain background of that colour (or the default
    // look back with none).
    void setPlainBackground(const std::optional<QColor>& colour);
    // The camera to draw with (copied).
    void setCamera(const opencascade::handle<Graphic3d_Camera>& camera);
    const opencascade::handle<Graphic3d_Camera>& camera() const;
    // One full frame, swapped and on the window.
    void drawFrame();
    void raise();
    QImage picture();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class RawGlViewer
{
public:
    RawGlViewer(int width, int height);
    ~RawGlViewer();
    RawGlViewer(const RawGlViewer&) = delete;
    RawGlViewer& operator=(const RawGlViewer&) = delete;

    bool isValid() const;
    void show(const std::vector<ViewPart>& parts);
    void setCamera(const opencascade::handle<Graphic3d_Camera>& camera);
    const opencascade::handle<Graphic3d_Camera>& camera() const;
    void drawFrame();
    void raise();
    // The frame as drawn, read back before it is swapped.
    QImage picture();
    void setClearColour(const QColor& colour);

private:
    struct Impl;
    void render();

    std::unique_ptr<Impl> d;
};

} // namespace rw::bench
