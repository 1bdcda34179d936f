/*
 * Draws the same list of parts in two independent windows, one through OpenCASCADE's viewer and
 * one through direct OpenGL calls, and reads either picture back as a QImage. Each class turns a
 * ViewPart's mesh, edges and placement into its own drawable objects once in show(), and later
 * frames reuse them. The camera is copied in separately, so a caller sets parts and camera and
 * then calls drawFrame() or picture(). The OpenCASCADE side talks to the X server over its own
 * connection and the OpenGL side over Qt's, so each synchronises the connection that owns its
 * window. RawGlViewer is usable only after isValid() has returned true.
 */
#include "view_peers.h"

#include <AIS_InteractiveContext.hxx>
#include <AIS_InteractiveObject.hxx>
#include <AIS_Triangulation.hxx>
#include <AIS_ViewCube.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <Graphic3d_AspectLine3d.hxx>
#include <Graphic3d_Group.hxx>
#include <Image_PixMap.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Poly_Triangulation.hxx>
#include <Prs3d_Drawer.hxx>
#include <Prs3d_Presentation.hxx>
#include <Prs3d_ShadingAspect.hxx>
#include <V3d_AmbientLight.hxx>
#include <V3d_DirectionalLight.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace rw::bench {

namespace {

// A segment array drawn as it is: the plain way to show lines in an OpenCASCADE viewer.
class SegmentsPresentation : public AIS_InteractiveObject
{
    DEFINE_STANDARD_RTTI_INLINE(SegmentsPresentation, AIS_InteractiveObject)
public:
    explicit SegmentsPresentation(const opencascade::handle<Graphic3d_ArrayOfSegments>& segments) : m_segments(segments)
    {}

    // Mode 0 is the one setPartsShown() asks for when it displays an object.
    Standard_Boolean AcceptDisplayMode(const Standard_Integer mode) const override { return mode == 0; }

    void Compute(const opencascade::handle<PrsMgr_PresentationManager>&,
                 const opencascade::handle<Prs3d_Presentation>& presentation, const Standard_Integer) override
    {
        const opencascade::handle<Graphic3d_Group> group = presentation->NewGroup();
        // The aspect has to be set before the array is added, because a group applies it to the
        // primitives that follow.
        group->SetGroupPrimitivesAspect(new Graphic3d_AspectLine3d(Quantity_NOC_BLACK, Aspect_TOL_SOLID, 1.0));
        group->AddPrimitiveArray(m_segments);
    }

    // Nothing is added to the selection, so the edges can be seen but not picked.
    void ComputeSelection(const opencascade::handle<SelectMgr_Selection>&, const Standard_Integer) override {}

private:
    // Shared with the ViewPart by handle, so the vertex data is not duplicated for this object.
    opencascade::handle<Graphic3d_ArrayOfSegments> m_segments;
};

// Joins all sub-meshes into one triangulation. The first pass only counts, because the node and
// triangle arrays are sized when the object is created; the second fills them.
opencascade::handle<Poly_Triangulation> triangulationOf(const rm::Mesh& mesh)
{
    int nodes = 0;
    int triangles = 0;
    for (const auto& subMesh : mesh.subMeshes) {
        nodes += int(subMesh->vertexCount());
        triangles += int(subMesh->triangles.size());
    }
    // One answer holds for the whole mesh: when it is true, the loop below reads a normal for
    // every vertex of every sub-mesh.
    const bool normals = mesh.hasNormals();
    opencascade::handle<Poly_Triangulation> result = new Poly_Triangulation(nodes, triangles, false, normals);
    // Poly_Triangulation numbers its nodes and triangles from 1.
    int node = 1;
    int triangle = 1;
    for (const auto& subMesh : mesh.subMeshes) {
        // Triangle corners count from 0 within their sub-mesh, so they are shifted by the number
        // of its first node. After a first sub-mesh of 4 vertices, first is 5 and the triangle (0,
        // 1, 2) becomes (5, 6, 7).
        const int first = node;
        for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i, ++node) {
            const Eigen::Vector3d p = subMesh->vertices.col(i);
            result->SetNode(node, gp_Pnt(p.x(), p.y(), p.z()));
            if (normals) {
                const Eigen::Vector3d n = subMesh->normals.col(i);
                result->SetNormal(node, gp_Vec3f(float(n.x()), float(n.y()), float(n.z())));
            }
        }
        for (const rm::Triangle& t : subMesh->triangles)
            result->SetTriangle(triangle++, Poly_Triangle(first + int(t[0]), first + int(t[1]), first + int(t[2])));
    }
    return result;
}

// Gives Qt's own X connection, which stays Qt's property and must not be closed here. The result
// is null without a QGuiApplication or when Qt runs on a platform other than X11.
Display* applicationDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

Display* xDisplay(const opencascade::handle<Aspect_DisplayConnection>& connection)
{
    return reinterpret_cast<Display*>(connection->GetDisplayAspect());
}

} // namespace

GridValues gridOf(const opencascade::handle<V3d_Viewer>& viewer, bool shown)
{
    // Both getters write through reference parameters, so the defaults of GridValues are
    // overwritten; only shown comes from the caller.
    GridValues values;
    values.shown = shown;
    viewer->RectangularGridValues(values.originX, values.originY, values.stepX, values.stepY, values.rotation);
    viewer->RectangularGridGraphicValues(values.sizeX, values.sizeY, values.offset);
    return values;
}

void syncApplicationDisplay()
{
    // Without an X11 connection this does nothing. False keeps the events already queued, which Qt
    // still has to handle.
    if (Display* display = applicationDisplay())
        XSync(display, False);
}

// --- the plain OpenCASCADE viewer

struct PlainOcctViewer::Impl
{
    // A connection separate from Qt's: syncApplicationDisplay() does not cover this window, so the
    // methods below call XSync on this one.
    opencascade::handle<Aspect_DisplayConnection> display;
    opencascade::handle<V3d_Viewer> viewer;
    opencascade::handle<AIS_InteractiveContext> context;
    opencascade::handle<V3d_View> view;
    opencascade::handle<Xw_Window> window;
    opencascade::handle<AIS_ViewCube> cube;
    // The triangulations and edge presentations of all parts, in one list. The view cube is kept
    // out of it, so hiding or removing parts leaves the cube in place.
    std::vector<opencascade::handle<AIS_InteractiveObject>> objects;
    // Remembered from show(), so that setPlainBackground() can bring the grid back after a plain
    // colour.
    GridValues grid;
    int width = 0, height = 0;
};

// Builds the chain in order of dependence: connection, driver, viewer, then the context and view
// on that viewer, and last the window the view draws into.
PlainOcctViewer::PlainOcctViewer(int width, int height) : d(std::make_unique<Impl>())
{
    d->width = width;
    d->height = height;
    d->display = new Aspect_DisplayConnection();
    opencascade::handle<OpenGl_GraphicDriver> driver = new OpenGl_GraphicDriver(d->display);
    d->viewer = new V3d_Viewer(driver);
    // The editor's lights, so that both pictures are lit alike.
    opencascade::handle<V3d_DirectionalLight> light =
        new V3d_DirectionalLight(gp_Dir(-1.0, -1.0, -1.0), Quantity_NOC_WHITE, true);
    d->viewer->AddLight(light);
    d->viewer->AddLight(new V3d_AmbientLight(Quantity_NOC_WHITE));
    // AddLight() only registers a light with the viewer; this call switches on all those
    // registered.
    d->viewer->SetLightOn();
    d->context = new AIS_InteractiveContext(d->viewer);
    d->view = d->viewer->CreateView();
    d->window = new Xw_Window(d->display, "plain OpenCASCADE viewer", 0, 0, width, height);
    d->view->SetWindow(d->window);
    // Changes to the view must not cause redraws of their own, so that a frame is drawn only when
    // asked for. The false arguments to Display, Erase and Remove serve the same end.
    d->view->SetImmediateUpdate(false);
    d->window->Map();
    d->cube = new AIS_ViewCube();
    d->context->Display(d->cube, false);
    // Xlib buffers requests, so this waits until the server has handled the mapping of the window.
    XSync(xDisplay(d->display), False);
}

// The presentations and the view are taken down explicitly while the context, viewer and driver
// are still alive; the handles in Impl are released afterwards.
PlainOcctViewer::~PlainOcctViewer()
{
    d->context->RemoveAll(false);
    d->view->Remove();
}

// Adds to the parts already held, so call removeParts() first to replace them. Each part's mesh
// pointer must be set, since it is dereferenced unchecked; the edges may be null or empty.
void PlainOcctViewer::show(const std::vector<ViewPart>& parts, const GridValues& grid)
{
    for (const ViewPart& part : parts) {
        opencascade::handle<AIS_Triangulation> triangles = new AIS_Triangulation(triangulationOf(*part.mesh));
        // Gives this object a shading aspect of its own, so that the colour set below does not
        // reach other objects through shared default attributes.
        triangles->Attributes()->SetupOwnShadingAspect();
        Graphic3d_MaterialAspect material(Graphic3d_NameOfMaterial_Plastified);
        material.SetColor(Quantity_Color(part.colour[0], part.colour[1], part.colour[2], Quantity_TOC_RGB));
        triangles->Attributes()->ShadingAspect()->SetMaterial(material);
        triangles->Attributes()->ShadingAspect()->SetColor(
            Quantity_Color(part.colour[0], part.colour[1], part.colour[2], Quantity_TOC_RGB));
        // The nodes stay in the part's own frame and the placement is applied as a transformation.
        // The edges get the same one below, which keeps them on their faces.
        triangles->SetLocalTransformation(part.placement);
        d->objects.push_back(triangles);
        if (!part.edges.IsNull() && part.edges->VertexNumber() > 0) {
            opencascade::handle<SegmentsPresentation> edges = new SegmentsPresentation(part.edges);
            edges->SetLocalTransformation(part.placement);
            d->objects.push_back(edges);
        }
    }
    setPartsShown(true);
    // The grid has to be stored before the next call, which reads it to decide whether to activate
    // one.
    d->grid = grid;
    setPlainBackground(std::nullopt);
}

// Only changes the viewer's state; the result appears with the next drawFrame() or picture(). The
// colour branch leaves d->grid untouched, which is what makes the way back possible.
void PlainOcctViewer::setPlainBackground(const std::optional<QColor>& colour)
{
    if (colour) {
        d->viewer->DeactivateGrid();
        d->view->SetBackgroundColor(
            Quantity_Color(colour->redF(), colour->greenF(), colour->blueF(), Quantity_TOC_RGB));
        return;
    }
    d->view->SetBackgroundColor(d->viewer->DefaultBackgroundColor());
    if (d->grid.shown) {
        const GridValues& grid = d->grid;
        d->viewer->ActivateGrid(Aspect_GT_Rectangular, Aspect_GDM_Lines);
        // No marker is drawn at the grid point nearest the mouse.
        d->viewer->SetGridEcho(false);
        d->viewer->SetRectangularGridGraphicValues(grid.sizeX, grid.sizeY, grid.offset);
        d->viewer->SetRectangularGridValues(grid.originX, grid.originY, grid.stepX, grid.stepY, grid.rotation);
    }
}

// Erase hides an object but leaves it known to the context, so the parts can be switched on again
// without another show(). The arguments 0 and -1 mean display mode 0 and no active selection mode.
void PlainOcctViewer::setPartsShown(bool shown)
{
    for (const opencascade::handle<AIS_InteractiveObject>& object : d->objects) {
        if (shown)
            d->context->Display(object, 0, -1, false);
        else
            d->context->Erase(object, false);
    }
}

void PlainOcctViewer::removeParts()
{
    // Remove, unlike Erase, makes the context forget the object. Clearing the list then drops this
    // viewer's own handles.
    for (const opencascade::handle<AIS_InteractiveObject>& object : d->objects)
        d->context->Remove(object, false);
    d->objects.clear();
}

void PlainOcctViewer::setCamera(const opencascade::handle<Graphic3d_Camera>& camera)
{
    // Copies into the camera the view already has, so later changes to the source do not move this
    // view.
    d->view->Camera()->Copy(camera);
}

const opencascade::handle<Graphic3d_Camera>& PlainOcctViewer::camera() const
{
    return d->view->Camera();
}

void PlainOcctViewer::drawFrame()
{
    // Marks the view's content as out of date, so that Redraw renders the whole scene even if
    // nothing has changed since the last frame.
    d->view->Invalidate();
    d->view->Redraw();
    XSync(xDisplay(d->display), False);
}

void PlainOcctViewer::raise()
{
    XRaiseWindow(xDisplay(d->display), Window(d->window->XWindow()));
    // The raise must have been handled by the server before the frame is drawn, so that the frame
    // goes to the raised window.
    XSync(xDisplay(d->display), False);
    drawFrame();
}

// Renders the view into an image of the window's size, apart from the frames drawFrame() puts on
// screen. A failed dump gives a null QImage.
QImage PlainOcctViewer::picture()
{
    Image_PixMap pixMap;
    V3d_ImageDumpOptions options;
    options.Width = d->width;
    options.Height = d->height;
    options.BufferType = Graphic3d_BT_RGB;
    if (!d->view->ToPixMap(pixMap, options))
        return {};
    QImage image(d->width, d->height, QImage::Format_RGB32);
    for (int y = 0; y < d->height; ++y) {
        // Row() counts from the top whichever way the rows are stored.
        const Standard_Byte* row = pixMap.Row(Standard_Size(y));
        // The source has three bytes per pixel and the target one 32-bit value, so pixel x = 2 is
        // read from bytes 6, 7 and 8 of the row.
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < d->width; ++x)
            out[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    return image;
}

// --- the raw OpenGL program

namespace {

// The attribute locations 0 and 1 must match those set up in RawGlViewer::show(). The upper 3x3 of
// modelView is enough for the normals because a gp_Trsf scales uniformly, and the fragment shader
// normalises the length again.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 projection;
uniform mat4 modelView;
out vec3 viewNormal;
void main()
{
    viewNormal = mat3(modelView) * normal;
    gl_Position = projection * modelView * vec4(position, 1.0);
}
)";

// A head light: Lambert's cosine is the normal's component towards the viewer.
const char* const kFragmentShader = R"(#version 330 core
in vec3 viewNormal;
uniform vec3 colour;
uniform int lit;
out vec4 fragColour;
void main()
{
    float lambert = lit != 0 ? abs(normalize(viewNormal).z) : 1.0;
    fragColour = vec4(colour * (0.2 + 0.8 * lambert), 1.0);
}
)";

// Plain OpenGL names and counts with no destructor, so copying a GlPart into the vector is
// harmless; ~RawGlViewer() deletes the objects behind the names.
struct GlPart
{
    GLuint vao = 0, buffer = 0, indices = 0;
    // Counts indices, not triangles: 2 triangles give 6.
    GLsizei indexCount = 0;
    GLuint edgeVao = 0, edgeBuffer = 0;
    GLsizei edgeVertices = 0;
    Graphic3d_Mat4 model;
    std::array<float, 3> colour{};
};

} // namespace

struct RawGlViewer::Impl
{
    // Declared before the context, so it is destroyed after it: members go in reverse order.
    QWindow window;
    QOpenGLContext context;
    // Belongs to the context and stays null until the constructor has made the context current.
    QOpenGLExtraFunctions* gl = nullptr;
    GLuint program = 0;
    GLint projectionAt = -1, modelViewAt = -1, colourAt = -1, litAt = -1;
    std::vector<GlPart> parts;
    opencascade::handle<Graphic3d_Camera> camera = new Graphic3d_Camera();
    QColor clear = QColor::fromRgbF(0.25f, 0.25f, 0.25f);
    int width = 0, height = 0;
    // Set at the very end of construction. While it is false gl may be null, so show(),
    // drawFrame() and picture() must not be called.
    bool valid = false;

    // Needs a current context and gl already set. A shader that does not compile ends the whole
    // process with the log on stderr, so callers get a usable name or do not return.
    GLuint compile(GLenum type, const char* source)
    {
        const GLuint shader = gl->glCreateShader(type);
        gl->glShaderSource(shader, 1, &source, nullptr);
        gl->glCompileShader(shader);
        GLint ok = 0;
        gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl->glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            std::fprintf(stderr, "raw OpenGL shader: %s\n", log);
            std::exit(1);
        }
        return shader;
    }
};

RawGlViewer::RawGlViewer(int width, int height) : d(std::make_unique<Impl>())
{
    d->width = width;
    d->height = height;
    // Window and context get the same format, and the window gets it before it is shown, because a
    // context can only be made current on a surface compatible with it.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setVersion(3, 3);
    format.setDepthBufferSize(24);
    d->window.setSurfaceType(QSurface::OpenGLSurface);
    d->window.setFormat(format);
    d->window.resize(width, height);
    d->window.setTitle(QStringLiteral("raw OpenGL"));
    d->window.show();
    d->context.setFormat(format);
    // Failure is not reported by an exception: the object exists with valid still false, and the
    // caller finds out through isValid().
    if (!d->context.create() || !d->context.makeCurrent(&d->window))
        return;
    d->gl = d->context.extraFunctions();
    const GLuint vertex = d->compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = d->compile(GL_FRAGMENT_SHADER, kFragmentShader);
    d->program = d->gl->glCreateProgram();
    d->gl->glAttachShader(d->program, vertex);
    d->gl->glAttachShader(d->program, fragment);
    d->gl->glLinkProgram(d->program);
    // Uniform locations are known only once the program is linked, and are looked up once here
    // rather than in every frame.
    d->projectionAt = d->gl->glGetUniformLocation(d->program, "projection");
    d->modelViewAt = d->gl->glGetUniformLocation(d->program, "modelView");
    d->colourAt = d->gl->glGetUniformLocation(d->program, "colour");
    d->litAt = d->gl->glGetUniformLocation(d->program, "lit");
    d->valid = true;
}

RawGlViewer::~RawGlViewer()
{
    // OpenGL objects can only be deleted with their context current. If construction stopped
    // early, there are none to delete.
    if (!d->valid || !d->context.makeCurrent(&d->window))
        return;
    for (GlPart& part : d->parts) {
        d->gl->glDeleteVertexArrays(1, &part.vao);
        d->gl->glDeleteVertexArrays(1, &part.edgeVao);
        const GLuint buffers[] = {part.buffer, part.indices, part.edgeBuffer};
        d->gl->glDeleteBuffers(3, buffers);
    }
    d->gl->glDeleteProgram(d->program);
    d->context.doneCurrent();
}

bool RawGlViewer::isValid() const
{
    return d->valid;
}

// Uploads each part to buffers of its own and appends it to those already held. The viewer must be
// valid and each mesh pointer set.
void RawGlViewer::show(const std::vector<ViewPart>& parts)
{
    d->context.makeCurrent(&d->window);
    QOpenGLExtraFunctions& gl = *d->gl;
    for (const ViewPart& source : parts) {
        GlPart part;
        // Position and normal per vertex; a mesh without normals is lit as if it faced the viewer.
        std::vector<float> vertices;
        std::vector<GLuint> indices;
        // Offset of the current sub-mesh in the joined vertex array, counted from 0 as OpenGL
        // indices are. After a sub-mesh of 4 vertices, the triangle (0, 1, 2) of the next becomes
        // (4, 5, 6).
        GLuint first = 0;
        for (const auto& subMesh : source.mesh->subMeshes) {
            for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i) {
                const Eigen::Vector3d p = subMesh->vertices.col(i);
                const Eigen::Vector3d n =
                    subMesh->hasNormals() ? Eigen::Vector3d(subMesh->normals.col(i)) : Eigen::Vector3d(0, 0, 1);
                vertices.insert(vertices.end(),
                                {float(p.x()), float(p.y()), float(p.z()), float(n.x()), float(n.y()), float(n.z())});
            }
            for (const rm::Triangle& t : subMesh->triangles)
                indices.insert(indices.end(), {first + GLuint(t[0]), first + GLuint(t[1]), first + GLuint(t[2])});
            first += GLuint(subMesh->vertexCount());
        }
        gl.glGenVertexArrays(1, &part.vao);
        gl.glBindVertexArray(part.vao);
        gl.glGenBuffers(1, &part.buffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, part.buffer);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
        gl.glEnableVertexAttribArray(0);
        // Each vertex takes six floats, so the stride is 24 bytes; the position starts at byte 0
        // and the normal at byte 12.
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                 reinterpret_cast<const void*>(3 * sizeof(float)));
        gl.glGenBuffers(1, &part.indices);
        // The element buffer binding is recorded in the bound vertex array, so this must happen
        // while part.vao is bound. render() then needs to bind only the vertex array.
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, part.indices);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), indices.data(),
                        GL_STATIC_DRAW);
        part.indexCount = GLsizei(indices.size());

        std::vector<float> edges;
        if (!source.edges.IsNull()) {
            // Vertice() counts from 1. The points are stored in order, and GL_LINES later takes
            // them two by two.
            for (int i = 1; i <= source.edges->VertexNumber(); ++i) {
                const gp_Pnt p = source.edges->Vertice(i);
                edges.insert(edges.end(), {float(p.X()), float(p.Y()), float(p.Z())});
            }
        }
        // Created even for a part without edges; edgeVertices is then 0 and render() skips the
        // draw call.
        gl.glGenVertexArrays(1, &part.edgeVao);
        gl.glBindVertexArray(part.edgeVao);
        gl.glGenBuffers(1, &part.edgeBuffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, part.edgeBuffer);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(edges.size() * sizeof(float)), edges.data(), GL_STATIC_DRAW);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        // Attribute 1 has no array enabled here, so the shader receives this constant instead. It
        // is state of the context, not of the vertex array.
        gl.glVertexAttrib3f(1, 0, 0, 1);
        // Three floats make a vertex, so one segment gives 6 floats and 2 vertices.
        part.edgeVertices = GLsizei(edges.size() / 3);
        gl.glBindVertexArray(0);

        NCollection_Mat4<double> model;
        source.placement.GetMat4(model);
        // The placement comes in double precision, while the shader's matrices are float.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                part.model.SetValue(row, column, float(model.GetValue(row, column)));
        part.colour = source.colour;
        d->parts.push_back(part);
    }
}

void RawGlViewer::setCamera(const opencascade::handle<Graphic3d_Camera>& camera)
{
    d->camera->Copy(camera);
}

const opencascade::handle<Graphic3d_Camera>& RawGlViewer::camera() const
{
    return d->camera;
}

// The window is on Qt's connection, so the wait after the swap goes through
// syncApplicationDisplay().
void RawGlViewer::drawFrame()
{
    render();
    d->context.swapBuffers(&d->window);
    syncApplicationDisplay();
}

// Draws into the back buffer without swapping, which lets drawFrame() present the result and
// picture() read it. All state it relies on is set again on each call.
void RawGlViewer::render()
{
    d->context.makeCurrent(&d->window);
    QOpenGLExtraFunctions& gl = *d->gl;
    gl.glViewport(0, 0, d->width, d->height);
    gl.glClearColor(d->clear.redF(), d->clear.greenF(), d->clear.blueF(), 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_DEPTH_TEST);
    // Fragments at equal depth pass, so edges drawn after the faces are not rejected where the
    // depths tie.
    gl.glDepthFunc(GL_LEQUAL);
    gl.glUseProgram(d->program);
    const Graphic3d_Mat4& projection = d->camera->ProjectionMatrixF();
    const Graphic3d_Mat4& orientation = d->camera->OrientationMatrixF();
    gl.glUniformMatrix4fv(d->projectionAt, 1, GL_FALSE, projection.GetData());
    for (const GlPart& part : d->parts) {
        // The rightmost matrix acts first: from the part's frame to the world, then to the camera.
        // The matrices are stored by columns, as OpenGL expects, hence GL_FALSE for transposing.
        const Graphic3d_Mat4 modelView = orientation * part.model;
        gl.glUniformMatrix4fv(d->modelViewAt, 1, GL_FALSE, modelView.GetData());
        // Faces a little behind their edges, as a viewer draws them.
        gl.glEnable(GL_POLYGON_OFFSET_FILL);
        gl.glPolygonOffset(1.0f, 1.0f);
        gl.glUniform3f(d->colourAt, part.colour[0], part.colour[1], part.colour[2]);
        // With lighting on, a face turned 60 degrees away has a cosine of 0.5 and gets 0.2 + 0.8 *
        // 0.5 = 0.6 of its colour. The absolute value in the shader lights both sides of a face
        // alike.
        gl.glUniform1i(d->litAt, 1);
        gl.glBindVertexArray(part.vao);
        gl.glDrawElements(GL_TRIANGLES, part.indexCount, GL_UNSIGNED_INT, nullptr);
        gl.glDisable(GL_POLYGON_OFFSET_FILL);
        if (part.edgeVertices > 0) {
            gl.glUniform3f(d->colourAt, 0, 0, 0);
            gl.glUniform1i(d->litAt, 0);
            gl.glBindVertexArray(part.edgeVao);
            gl.glDrawArrays(GL_LINES, 0, part.edgeVertices);
        }
    }
    gl.glBindVertexArray(0);
}

void RawGlViewer::raise()
{
    // Qt handles the request through its event loop, so events are processed for ten short rounds
    // to let it take effect. Unlike PlainOcctViewer::raise(), this draws no frame.
    d->window.raise();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void RawGlViewer::setClearColour(const QColor& colour)
{
    // Takes effect at the next render().
    d->clear = colour;
}

QImage RawGlViewer::picture()
{
    // The pixels are read before any swap, since the back buffer's content is undefined after one.
    render();
    QImage image(d->width, d->height, QImage::Format_RGBA8888);
    // At four bytes per pixel each row is already a multiple of 4, so OpenGL adds no padding and
    // the rows fit the QImage: a width of 5 gives 20 bytes.
    d->gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    d->gl->glReadPixels(0, 0, d->width, d->height, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // OpenGL returns the bottom row first and QImage starts at the top, so the picture is flipped
    // vertically. The final format is the one PlainOcctViewer::picture() returns, so the two can
    // be compared directly.
    return image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

} // namespace rw::bench
