#include "viewer/view/open_cascade_view.h"

#include "log/log.h"
#include "viewer/platform/glx_surface.h"

#include <AIS_AnimationCamera.hxx>
#include <AIS_Manipulator.hxx>
#include <AIS_Shape.hxx>
#include <Aspect_NeutralWindow.hxx>
#include <Bnd_Box.hxx>
#include <Graphic3d_MapOfStructure.hxx>
#include <Graphic3d_TransformPers.hxx>
#include <OpenGl_Context.hxx>
#include <OpenGl_FrameBuffer.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Prs3d_DatumAspect.hxx>
#include <Prs3d_ShadingAspect.hxx>
#include <Prs3d_TextAspect.hxx>
#include <SelectMgr_EntityOwner.hxx>
#include <StdSelect_ViewerSelector3d.hxx>
#include <TColStd_IndexedDataMapOfStringString.hxx>
#include <V3d_AmbientLight.hxx>
#include <V3d_DirectionalLight.hxx>

#include <QCursor>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOffscreenSurface>
#include <QOpenGLFunctions>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace tamsor {

// Qt's framebuffer object wrapped as the OpenGL context's default framebuffer. When Qt's texture
// is an sRGB one, the view draws straight into it and the colours are encoded as they are
// written, as they are in the library's own sRGB framebuffers; otherwise the library copies its
// encoded colours into it.
class OcctQtFrameBuffer : public OpenGl_FrameBuffer
{
    DEFINE_STANDARD_RTTI_INLINE(OcctQtFrameBuffer, OpenGl_FrameBuffer)
public:
    OcctQtFrameBuffer() = default;

    void BindBuffer(const Handle(OpenGl_Context) & context) override
    {
        OpenGl_FrameBuffer::BindBuffer(context);
        context->SetFrameBufferSRGB(true, m_srgb);
    }

    void BindDrawBuffer(const Handle(OpenGl_Context) & context) override
    {
        OpenGl_FrameBuffer::BindDrawBuffer(context);
        context->SetFrameBufferSRGB(true, m_srgb);
    }

    void BindReadBuffer(const Handle(OpenGl_Context) & context) override
    {
        OpenGl_FrameBuffer::BindReadBuffer(context);
    }

    void setSRGB(bool srgb) { m_srgb = srgb; }

private:
    bool m_srgb = false;
};

namespace {

// Halves away from zero, as the view's pixel conversions need.
int roundHalfAway(double value)
{
    return int(std::round(value));
}

// Whether Qt's framebuffer can hold the view's sRGB colours: an sRGB texture whose decoding can be
// switched off, so that Qt composes the stored colours into the window as they are. Without it the
// view draws into a framebuffer of its own and copies the encoded colours into Qt's, as the
// library does by default. Asked once, on a context of the view's profile.
bool sRGBTextureUsable()
{
    static const bool usable = [] {
        if (!QGuiApplication::instance())
            return false;
        // A context current on the caller's thread stays current.
        QOpenGLContext* previous = QOpenGLContext::currentContext();
        QSurface* previousSurface = previous ? previous->surface() : nullptr;
        QOpenGLContext context;
        context.setFormat(OpenCascadeView::surfaceFormat());
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        const bool usable = context.create() && context.makeCurrent(&surface)
                            && context.hasExtension(QByteArrayLiteral("GL_EXT_texture_sRGB_decode"));
        if (previous)
            previous->makeCurrent(previousSurface);
        else
            context.doneCurrent();
        return usable;
    }();
    return usable;
}

// The colour texture of the bound framebuffer, 0 for none or a render buffer.
GLuint boundColourTexture(QOpenGLFunctions& gl)
{
    GLint type = GL_NONE;
    gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE)
        return 0;
    GLint texture = 0;
    gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
    return GLuint(texture);
}

} // namespace

QSurfaceFormat OpenCascadeView::surfaceFormat()
{
    // One profile on every machine: OpenGL 3.3 core, which Mesa's software renderer offers too.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setVersion(3, 3);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    return format;
}

OpenCascadeView::OpenCascadeView(QWidget* parent) : QOpenGLWidget(parent)
{
    setFormat(surfaceFormat());

    opencascade::handle<Aspect_DisplayConnection> display = glx::applicationDisplayConnection();
    opencascade::handle<OpenGl_GraphicDriver> driver = new OpenGl_GraphicDriver(display, false);
    // Qt swaps the buffers and owns the window's framebuffer.
    driver->ChangeOptions().buffersNoSwap = true;
    driver->ChangeOptions().buffersOpaqueAlpha = false;
    driver->ChangeOptions().useSystemBuffer = false;

    m_viewer = new V3d_Viewer(driver);
    m_viewer->SetDefaultBackgroundColor(Quantity_NOC_BLACK);
    opencascade::handle<V3d_DirectionalLight> light =
        new V3d_DirectionalLight(gp_Dir(-1.0, -1.0, -1.0), Quantity_NOC_WHITE, true);
    light->SetIntensity(1.0);
    opencascade::handle<V3d_AmbientLight> ambient = new V3d_AmbientLight(Quantity_NOC_WHITE);
    m_viewer->AddLight(light);
    m_viewer->AddLight(ambient);
    m_viewer->SetLightOn();

    m_context = new AIS_InteractiveContext(m_viewer);
    m_context->SetDisplayMode(AIS_Shaded, false);
    m_context->SetPixelTolerance(4);
    m_context->MainSelector()->SetPickClosest(true);

    m_viewCube = new AIS_ViewCube();
    m_viewCube->SetViewAnimation(ViewAnimation());
    m_viewCube->SetAutoStartAnimation(true);
    m_viewCube->SetFixedAnimationLoop(false);
    styleViewCube();

    m_view = m_viewer->CreateView();
    m_view->SetImmediateUpdate(false);
    // Every repaint redraws the whole scene (invalidate marks the view invalid), so the library's
    // copy of the scene for redrawing transient objects alone is never used: with Qt's texture in
    // sRGB the frame is drawn straight into it, without a framebuffer of the library's own and the
    // two full copies from it (the library still uses one where multisampling or blended
    // transparency need it).
    m_sRGBTexture = sRGBTextureUsable();
    if (m_sRGBTexture) {
        setTextureFormat(GL_SRGB8_ALPHA8);
        m_view->View()->SetImmediateModeDrawToFront(false);
    }
    // Multisampling follows the renderer once it is known, order-independent blending the shown
    // objects (updateRenderingParams); what lies outside the view is not drawn.
    Graphic3d_RenderingParams& params = m_view->ChangeRenderingParams();
    params.NbMsaaSamples = 0;
    params.TransparencyMethod = Graphic3d_RTM_BLEND_UNORDERED;
    params.FrustumCullingState = Graphic3d_RenderingParams::FrustumCulling_On;

    setMouseTracking(true);
    setBackgroundRole(QPalette::NoRole);
    setFocusPolicy(Qt::StrongFocus);
    setUpdatesEnabled(true);
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);

    installMouseBindings();
}

OpenCascadeView::~OpenCascadeView()
{
    // The display connection must outlive the GL resources that the context and view release.
    opencascade::handle<Graphic3d_GraphicDriver> driver = m_context->CurrentViewer()->Driver();
    opencascade::handle<Aspect_DisplayConnection> display = driver->GetDisplayConnection();

    m_context->RemoveAll(false);
    m_context.Nullify();
    m_view->Remove();
    m_view.Nullify();

    makeCurrent();
    display.Nullify();
    driver.Nullify();

    m_viewer.Nullify();
    m_viewCube.Nullify();
}

void OpenCascadeView::installMouseBindings()
{
    const unsigned int left = Aspect_VKeyMouse_LeftButton;
    ChangeMouseGestureMap().Bind(Aspect_VKeyMouse_RightButton, AIS_MouseGesture_Pan);
    ChangeMouseGestureMap().Bind(left | Aspect_VKeyFlags_SHIFT, AIS_MouseGesture_SelectRectangle);
    ChangeMouseSelectionSchemes().Bind(left | Aspect_VKeyFlags_SHIFT, AIS_SelectionScheme_Add);
    ChangeMouseSelectionSchemes().Bind(left | Aspect_VKeyFlags_ALT, AIS_SelectionScheme_Remove);
    ChangeMouseSelectionSchemes().Bind(left | Aspect_VKeyFlags_CTRL, AIS_SelectionScheme_XOR);
}

QWindow* OpenCascadeView::nativeWindow() const
{
    if (QWindow* window = windowHandle())
        return window;
    if (QWidget* parent = nativeParentWidget())
        return parent->windowHandle();
    return nullptr;
}

void OpenCascadeView::initializeGL()
{
    const QRect r = rect();
    const int width = r.right() - r.left();
    const int height = r.bottom() - r.top();

    const Aspect_Drawable drawable = glx::nativeDrawable(*this);

    opencascade::handle<OpenGl_Context> glContext = new OpenGl_Context();
    if (!glContext->Init(true)) {
        TAMSOR_LOG(error) << "Unable to wrap OpenGL context";
        return;
    }
    if (QOpenGLContext* current = QOpenGLContext::currentContext())
        m_softwareRenderer =
            tamsor::isSoftwareRenderer(reinterpret_cast<const char*>(current->functions()->glGetString(GL_RENDERER)));

    opencascade::handle<Aspect_NeutralWindow> window =
        opencascade::handle<Aspect_NeutralWindow>::DownCast(m_view->Window());
    if (window.IsNull()) {
        window = new Aspect_NeutralWindow();
        window->SetVirtual(true);
    }
    window->SetNativeHandle(drawable);
    window->SetSize(width, height);
    m_view->SetWindow(window, glContext->RenderingContext());

    if (m_showViewCube)
        m_context->Display(m_viewCube, false);

    m_initialised = true;
    applyBackground();
    emit initialised();

    TColStd_IndexedDataMapOfStringString dictionary;
    m_view->DiagnosticInformation(dictionary, Graphic3d_DiagnosticInfo_Basic);
    QString info = QStringLiteral("OpenGL Info:");
    for (TColStd_IndexedDataMapOfStringString::Iterator it(dictionary); it.More(); it.Next()) {
        if (!it.Value().IsEmpty())
            info += QStringLiteral("\n  %1: %2")
                        .arg(QString::fromUtf8(it.Key().ToCString()), QString::fromUtf8(it.Value().ToCString()));
    }

    if (QWindow* native = nativeWindow()) {
        connect(native, &QWindow::screenChanged, this, &OpenCascadeView::screenChanged);
        QMetaObject::invokeMethod(
            this, [this] { screenChanged(screen()); }, Qt::QueuedConnection);
    }
    TAMSOR_LOG(debug) << info.toStdString();
}

void OpenCascadeView::paintGL()
{
    if (m_view->Window().IsNull())
        return;

    if (glx::nativeDrawable(*this) != m_view->Window()->NativeHandle()) {
        TAMSOR_LOG(warning) << "Native window handle has been changed, re-initialising OpenGL";
        initializeGL();
        return;
    }

    opencascade::handle<OpenGl_GraphicDriver> driver =
        opencascade::handle<OpenGl_GraphicDriver>::DownCast(m_context->CurrentViewer()->Driver());
    opencascade::handle<OpenGl_Context> glContext = driver->GetSharedContext(false);
    opencascade::handle<OpenGl_FrameBuffer> defaultFbo = glContext->DefaultFrameBuffer();
    if (defaultFbo.IsNull()) {
        defaultFbo = new OcctQtFrameBuffer();
        glContext->SetDefaultFrameBuffer(defaultFbo);
    }
    if (!defaultFbo->InitWrapper(glContext)) {
        TAMSOR_LOG(error) << "Default FBO wrapper creation failed";
        return;
    }
    if (auto wrapper = opencascade::handle<OcctQtFrameBuffer>::DownCast(defaultFbo); wrapper && m_sRGBTexture) {
        wrapper->setSRGB(true);
        keepStoredColours();
    }

    updateRenderingParams();
    m_view->InvalidateImmediate();
    FlushViewEvents(m_context, m_view, true);
}

void OpenCascadeView::keepStoredColours()
{
    // Qt composes the texture into the window as it is stored: sRGB-encoded, as it was written.
    // Qt makes a new texture when the widget is resized (and may reuse the name of the old one), so
    // this is done on every frame; it is three calls.
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current)
        return;
    QOpenGLFunctions& gl = *current->functions();
    const GLuint texture = boundColourTexture(gl);
    if (texture == 0)
        return;
    GLint bound = 0;
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

int OpenCascadeView::multisamplingSamples() const
{
    return tamsor::multisamplingSamples(m_multisampling, m_softwareRenderer);
}

bool OpenCascadeView::showsTransparentObjects() const
{
    AIS_ListOfInteractive objects;
    m_context->DisplayedObjects(objects);
    for (const opencascade::handle<AIS_InteractiveObject>& object : objects) {
        // The library's own threshold of IsTransparent, through the virtual Transparency that
        // presentations with materials of their own answer.
        if (object->Transparency() > 0.005)
            return true;
    }
    return false;
}

void OpenCascadeView::updateRenderingParams()
{
    Graphic3d_RenderingParams& params = m_view->ChangeRenderingParams();
    params.NbMsaaSamples = multisamplingSamples();
    params.TransparencyMethod = showsTransparentObjects() ? Graphic3d_RTM_BLEND_OIT : Graphic3d_RTM_BLEND_UNORDERED;
}

void OpenCascadeView::setMultisampling(Multisampling choice)
{
    if (choice == m_multisampling)
        return;
    m_multisampling = choice;
    invalidate();
}

void OpenCascadeView::resizeGL(int width, int height)
{
    opencascade::handle<Aspect_NeutralWindow> window =
        opencascade::handle<Aspect_NeutralWindow>::DownCast(m_view->Window());
    if (window.IsNull())
        return;
    const double ratio = devicePixelRatioF();
    window->SetSize(int(width * ratio), int(height * ratio));
    m_view->MustBeResized();
    m_view->Invalidate();
}

void OpenCascadeView::invalidate()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    m_view->Invalidate();
    QMetaObject::invokeMethod(this, "redraw", Qt::QueuedConnection);
}

void OpenCascadeView::redraw()
{
    if (m_initialised && !IsContinuousRedraw())
        update();
    m_redrawPending = false;
}

void OpenCascadeView::inputArrived()
{
    if (m_inputPending)
        return;
    m_inputPending = true;
    QMetaObject::invokeMethod(this, &OpenCascadeView::processInput, Qt::QueuedConnection);
}

void OpenCascadeView::processInput()
{
    m_inputPending = false;
    if (!m_initialised || m_view->Window().IsNull())
        return;
    // The library's own flag says the view needs a whole frame after every frame drawn into Qt's
    // framebuffer, which it does not swap: what the input changed is told apart here instead.
    Graphic3d_WorldViewProjState camera = m_view->Camera()->WorldViewProjState();
    // A rubber band or lasso being drawn, or ending.
    const auto& selecting = InputBuffer(AIS_ViewInputBufferType_UI).Selection;
    const bool drawsTool =
        (selecting.Tool != AIS_ViewSelectionTool_Picking && !selecting.Points.IsEmpty()) || selecting.ToApplyTool;
    m_handlingInput = true;
    m_inputNeedsFrame = false;
    FlushViewEvents(m_context, m_view, true);
    m_handlingInput = false;
    if (m_inputNeedsFrame || drawsTool || camera.IsChanged(m_view->Camera()->WorldViewProjState())
        || !ViewAnimation()->IsStopped() || (!ObjectsAnimation().IsNull() && !ObjectsAnimation()->IsStopped()))
        invalidate();
}

void OpenCascadeView::handleViewRedraw(const opencascade::handle<AIS_InteractiveContext>& context,
                                       const opencascade::handle<V3d_View>& view)
{
    if (m_handlingInput) {
        // Not drawn now: a frame is asked for when the input changed what the view shows (a
        // highlight under the cursor invalidates the immediate layer).
        m_inputNeedsFrame = m_inputNeedsFrame || view->IsInvalidatedImmediate() || toAskNextFrame();
        return;
    }
    AIS_ViewController::handleViewRedraw(context, view);
    if (toAskNextFrame())
        update();
}

void OpenCascadeView::fitAll()
{
    m_view->FitAll(0.01, false);
    m_view->ZFitAll(1.0);
    invalidate();
}

void OpenCascadeView::zoom(const Eigen::AlignedBox3d& aabb)
{
    Bnd_Box box;
    const Eigen::Vector3d lo = aabb.min().array() - 100.0;
    const Eigen::Vector3d hi = aabb.max().array() + 100.0;
    box.Update(lo.x(), lo.y(), lo.z(), hi.x(), hi.y(), hi.z());
    m_view->FitAll(box, 0.01, true);
    invalidate();
}

void OpenCascadeView::centre(const Eigen::Vector3d& centrePos)
{
    Standard_Integer px = 0, py = 0;
    m_view->Convert(centrePos.x(), centrePos.y(), centrePos.z(), px, py);
    m_view->Place(px, py, 4.0);
    invalidate();
}

void OpenCascadeView::screenChanged(QScreen* screen)
{
    const double ratio = devicePixelRatioF();
    const double size = double(unsigned(roundHalfAway(50.0 * ratio)));
    m_viewCube->SetSize(size, true);
    if (std::abs(m_viewCube->FontHeight() - 12.0) > 1e-7) {
        m_viewCube->SetFontHeight(12.0);
        m_viewCube->SetToUpdate();
    }
    const int offset = int(size * 1.5);
    m_viewCube->SetTransformPersistence(new Graphic3d_TransformPers(Graphic3d_TMF_TriedronPers, Aspect_TOTP_RIGHT_UPPER,
                                                                    Graphic3d_Vec2i(offset, offset)));
    if (screen)
        m_view->ChangeRenderingParams().Resolution = unsigned(screen->logicalDotsPerInch() * ratio);
    m_context->Redisplay(m_viewCube, false, false);

    AIS_ListOfInteractive objects;
    m_context->DisplayedObjects(objects);
    for (const opencascade::handle<AIS_InteractiveObject>& object : objects) {
        if (auto manipulator = opencascade::handle<AIS_Manipulator>::DownCast(object)) {
            manipulator->SetSize(float(ratio * 100.0));
            m_context->Redisplay(manipulator, false, false);
        }
    }
    resizeGL(width(), height());
}

QImage OpenCascadeView::renderImage(int width, int height)
{
    const opencascade::handle<V3d_View> view = m_view;
    const bool showViewCube = m_showViewCube;
    const bool showGrid = m_showGrid;
    setShowViewCube(false);
    setShowGrid(false);

    Image_PixMap pixMap;
    V3d_ImageDumpOptions options;
    options.Width = width;
    options.Height = height;
    options.BufferType = Graphic3d_BT_RGBA;
    options.StereoOptions = V3d_SDO_MONO;
    options.TileSize = 0;
    options.ToAdjustAspect = true;
    bool rendered = false;
    if (m_initialised && width > 0 && height > 0) {
        makeCurrent();
        rendered = view->ToPixMap(pixMap, options);
        doneCurrent();
    }

    setShowViewCube(showViewCube);
    setShowGrid(showGrid);
    if (!rendered)
        return {};
    const QImage wrapped(pixMap.Data(), width, height, int(pixMap.SizeRowBytes()), QImage::Format_ARGB32);
    return wrapped.rgbSwapped().mirrored(false, true);
}

Eigen::AlignedBox3d OpenCascadeView::sceneBounds() const
{
    Graphic3d_MapOfStructure structures;
    m_viewer->StructureManager()->DisplayedStructures(structures);
    if (structures.IsEmpty())
        return {};
    Bnd_Box united;
    for (Graphic3d_MapOfStructure::Iterator it(structures); it.More(); it.Next()) {
        const Bnd_Box box = it.Value()->MinMaxValues(false);
        if (!box.IsOpen())
            united.Add(box);
    }
    if (united.IsVoid())
        return {};
    const gp_Pnt lo = united.CornerMin();
    const gp_Pnt hi = united.CornerMax();
    return Eigen::AlignedBox3d(Eigen::Vector3d(lo.X(), lo.Y(), lo.Z()), Eigen::Vector3d(hi.X(), hi.Y(), hi.Z()));
}

void OpenCascadeView::startVR()
{
    // This platform's OpenCASCADE has no VR runtime; the view stays as it is.
    if (isVRActive())
        return;
    TAMSOR_LOG(warning) << "VR is not available on this system";
}

// Without a runtime no session is ever active, so there is nothing to release.
void OpenCascadeView::stopVR() {}

} // namespace tamsor

#include "moc_open_cascade_view.cpp"
