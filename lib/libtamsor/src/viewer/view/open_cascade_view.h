#pragma once

#include "viewer/view/background.h"
#include "viewer/view/multisampling.h"

#include <AIS_InteractiveContext.hxx>
#include <AIS_InteractiveObject.hxx>
#include <AIS_ViewController.hxx>
#include <AIS_ViewCube.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>

#include <Eigen/Geometry>

#include <QColor>
#include <QImage>
#include <QList>
#include <QOpenGLWidget>
#include <QPoint>
#include <QSurfaceFormat>

class QMouseEvent;
class QScreen;
class QWheelEvent;
class QWindow;

namespace tamsor {

// The 3D view: an OpenCASCADE viewer drawn into the framebuffer of a Qt OpenGL widget, and at the
// same time the view's input controller. Users display objects in context() and call invalidate()
// after each change; any number of such calls before the event loop runs again cost one repaint.
class OpenCascadeView : public QOpenGLWidget, public AIS_ViewController
{
    Q_OBJECT

public:
    explicit OpenCascadeView(QWidget* parent = nullptr);
    ~OpenCascadeView() override;

    // The one OpenGL profile the view is made for; applications set it as the default format
    // before creating their QApplication so that Qt's contexts share it.
    static QSurfaceFormat surfaceFormat();

    const opencascade::handle<AIS_InteractiveContext>& context() const { return m_context; }
    const opencascade::handle<V3d_View>& view() const { return m_view; }
    const opencascade::handle<V3d_Viewer>& viewer() const { return m_viewer; }
    const opencascade::handle<AIS_ViewCube>& viewCube() const { return m_viewCube; }
    bool isInitialised() const { return m_initialised; }

    // The scene without view cube and grid, or a null image when the view cannot render.
    QImage renderImage(int width, int height);
    // Bounds of every displayed structure with finite bounds; empty when there is none.
    Eigen::AlignedBox3d sceneBounds() const;
    QWindow* nativeWindow() const;

    void updateGrid();
    // Moves the grid into the plane n·x = d around the in-plane position of point.
    void setGridPlane(const Eigen::Vector3d& point, const Eigen::Vector3d& normal, double distance);
    void resetGridPlane();
    bool isGridShown() const { return m_showGrid; }
    bool isViewCubeShown() const { return m_showViewCube; }
    BackgroundType backgroundType() const { return m_backgroundType; }
    QColor backgroundColour() const { return m_backgroundColour; }
    double floorHeight() const { return m_floorHeight; }
    void setFloorHeight(double height) { m_floorHeight = height; }

    void setSelected(const QList<opencascade::handle<AIS_InteractiveObject>>& objects);
    QList<opencascade::handle<AIS_InteractiveObject>> selectedObjects() const;
    opencascade::handle<AIS_InteractiveObject> detectedObject() const;
    // Cursor position in device pixels.
    QPoint cursorPosition() const;

    // Takes effect at the next frame; automatic by default.
    void setMultisampling(Multisampling choice);
    Multisampling multisampling() const { return m_multisampling; }
    // Samples per pixel the view draws with now (0: none); known once initialised.
    int multisamplingSamples() const;
    bool isSoftwareRenderer() const { return m_softwareRenderer; }
    // Whether any displayed object is drawn transparent; the view blends order-independently only
    // then, since that needs a frame buffer of its own and a copy of every frame.
    bool showsTransparentObjects() const;

    // No VR runtime exists on Linux.
    bool isVRActive() const { return false; }

    static Aspect_VKeyMouse mouseButtonsToKeys(Qt::MouseButtons buttons);
    static Aspect_VKeyFlags modifiersToKeyFlags(Qt::KeyboardModifiers modifiers);

signals:
    void initialised();
    void selectionChanged();
    void dragMoved(const AIS_InteractiveObject* object);
    void dragFinished(const AIS_InteractiveObject* object);
    void mouseMoved();
    void mouseClicked();
    void mouseRightClick();
    void viewpointChanged();

public slots:
    void setInteractionMode(int im);
    void setBackground(const QColor& colour, tamsor::BackgroundType type);
    void setShowViewCube(bool show);
    void setShowGrid(bool grid);
    void invalidate();
    void redraw();
    void fitAll();
    void zoom(const Eigen::AlignedBox3d& aabb);
    void centre(const Eigen::Vector3d& centrePos);
    void setPanLock(bool lockPan);
    void startVR();
    void stopVR();
    void screenChanged(QScreen* screen);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    void OnSelectionChanged(const opencascade::handle<AIS_InteractiveContext>& context,
                            const opencascade::handle<V3d_View>& view) override;
    void OnObjectDragged(const opencascade::handle<AIS_InteractiveContext>& context,
                         const opencascade::handle<V3d_View>& view, AIS_DragAction action) override;
    void handlePanning(const opencascade::handle<V3d_View>& view) override;
    void handleZoom(const opencascade::handle<V3d_View>& view, const Aspect_ScrollDelta& delta,
                    const gp_Pnt* point) override;
    void handleOrbitRotation(const opencascade::handle<V3d_View>& view, const gp_Pnt& point, bool toLockZUp) override;
    void handleViewRedraw(const opencascade::handle<AIS_InteractiveContext>& context,
                          const opencascade::handle<V3d_View>& view) override;

private:
    void styleViewCube();
    void applyBackground();
    void installMouseBindings();
    // Rendering parameters that follow the renderer and the displayed objects; before each frame.
    void updateRenderingParams();
    // Makes Qt compose the bound sRGB texture without decoding it.
    void keepStoredColours();
    Graphic3d_Vec2i devicePosition(const QPointF& position) const;
    // Tracks a pan or orbit through the controller's frames; true once, at the first frame after
    // the gesture's button is released.
    bool gestureEnded(bool& active, bool moving) const;
    // Input is handled as the event loop turns, not in a frame: a press, or a move that changes
    // nothing, draws nothing, and a click's selection, with what the selection changes in turn,
    // is drawn in one frame.
    void inputArrived();
    // Hands the input buffered since the last call to the controller (picks, highlights, camera
    // moves) and redraws once when that changed what the view shows.
    void processInput();

    bool m_initialised = false;
    opencascade::handle<AIS_InteractiveContext> m_context;
    opencascade::handle<AIS_ViewCube> m_viewCube;
    opencascade::handle<V3d_Viewer> m_viewer;
    opencascade::handle<V3d_View> m_view;
    bool m_redrawPending = false;
    bool m_inputPending = false;
    // While the controller handles input outside a frame: whether what it did needs one.
    bool m_handlingInput = false;
    bool m_inputNeedsFrame = false;
    Multisampling m_multisampling = Multisampling::Automatic;
    bool m_softwareRenderer = false;
    // Qt's texture is sRGB and the view draws straight into it.
    bool m_sRGBTexture = false;
    bool m_showGrid = false;
    bool m_showViewCube = true;
    BackgroundType m_backgroundType = BackgroundType::SolidColour;
    QColor m_backgroundColour = QColor(64, 64, 64);
    QPoint m_pressPosition;
    double m_floorHeight = 0.0;
    bool m_panning = false;
    bool m_orbiting = false;
    bool m_dragging = false;
};

} // namespace tamsor
