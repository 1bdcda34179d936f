/*
 * Draws two small icon markers that track the cursor over the 3D view: a cross that reports right
 * clicks while it is enabled, and a pie showing progress. Each marker is anchored to the
 * lower-left corner of the view, and a mouse move only rewrites its pixel offset and asks for a
 * redraw. The cross keeps one marker that is displayed and erased, while the pie gets a new marker
 * at every change of range or value, which takes over the position of the one before.
 */
#include "viewer/overlay/cursor_overlays.h"

#include "icons/icons.h"
#include "viewer/presentation/icon_presentation.h"
#include "viewer/view/open_cascade_view.h"

#include <AIS_InteractiveContext.hxx>
#include <Graphic3d_TransformPers.hxx>

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tamsor {

namespace {

constexpr int kLogicalSize = 32;

int markerPixels(const OpenCascadeView* view)
{
    // The cast drops the fraction, and the owner keeps the result from its construction: a ratio
    // of 1.5 gives 48 pixels.
    return int(view->devicePixelRatioF() * kLogicalSize);
}

opencascade::handle<Graphic3d_TransformPers> lowerLeftPersistence()
{
    // Each call makes a new object because follow() changes it in place; a shared one would move
    // both overlays together.
    return new Graphic3d_TransformPers(Graphic3d_TMF_2d, Aspect_TOTP_LEFT_LOWER, Graphic3d_Vec2i(0, 0));
}

int viewHeightPixels(const OpenCascadeView* view)
{
    return int(std::round(view->height() * view->devicePixelRatioF()));
}

} // namespace

RightClickCanceller::RightClickCanceller(OpenCascadeView* view, QObject* parent)
    : QObject(parent), view(view), size(markerPixels(view))
{
    m_marker = iconMarker(icon(Icon::RightClickCross), size);
    m_marker->SetTransformPersistence(lowerLeftPersistence());
    m_marker->SetZLayer(Graphic3d_ZLayerId_TopOSD);
    connect(view, &OpenCascadeView::mouseMoved, this, &RightClickCanceller::follow);
    connect(view, &OpenCascadeView::mouseRightClick, this, [this] {
        // The connection lasts as long as this object, so the flag is what silences clicks while
        // disabled.
        if (shown)
            emit triggered();
    });
}

RightClickCanceller::~RightClickCanceller()
{
    // The view must still exist here, though its context may already be null.
    if (!view->context().IsNull())
        view->context()->Remove(m_marker, false);
}

void RightClickCanceller::enable()
{
    shown = true;
    // Selection mode -1 keeps the marker from being picked under the cursor.
    view->context()->Display(m_marker, 0, -1, false, PrsMgr_DisplayStatus_None);
    view->invalidate();
}

void RightClickCanceller::disable()
{
    shown = false;
    view->context()->Erase(m_marker, false);
    view->invalidate();
}

void RightClickCanceller::follow()
{
    const QPoint cursor = view->cursorPosition();
    const int height = viewHeightPixels(view);
    // Qt counts y down from the top, the offset counts up from the bottom. With size 32 and height
    // 600, a cursor at (100, 50) gives (84, 566).
    m_marker->TransformPersistence()->SetOffset2d(
        Graphic3d_Vec2i(cursor.x() - size / 2, height + size / 2 - cursor.y()));
    view->invalidate();
}

ViewportProgressBar::ViewportProgressBar(OpenCascadeView* view, QObject* parent)
    : QObject(parent), view(view), size(markerPixels(view))
{
    updateMarker();
    connect(view, &OpenCascadeView::mouseMoved, this, &ViewportProgressBar::follow);
}

ViewportProgressBar::~ViewportProgressBar()
{
    if (!view->context().IsNull())
        view->context()->Remove(m_marker, false);
}

void ViewportProgressBar::setRange(int min, int max)
{
    minimum = min;
    maximum = max;
    updateMarker();
}

void ViewportProgressBar::setValue(int value)
{
    m_value = value;
    updateMarker();
    emit valueChanged(value);
}

QImage ViewportProgressBar::picture() const
{
    QImage image(size, size, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double span = double(maximum - minimum);
    // An empty range would divide by zero, so it counts as full once the value exceeds the minimum
    // and as empty otherwise.
    double fraction = span != 0.0 ? double(m_value - minimum) / span : (m_value > minimum ? 1.0 : 0.0);
    fraction = std::clamp(fraction, 0.0, 1.0);
    const QRect square(0, 0, size, size);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.25));
    painter.drawEllipse(square);
    painter.setBrush(QBrush(Qt::green, Qt::SolidPattern));
    // Angles are in sixteenths of a degree, negative being clockwise from twelve o'clock (1440).
    // For 25 in 0 to 100 the sweep is -1440, a quarter turn.
    painter.drawPie(square, 1440, int(-fraction * 5760));
    return image;
}

void ViewportProgressBar::updateMarker()
{
    const QImage image = picture();
    opencascade::handle<Graphic3d_TransformPers> persistence = lowerLeftPersistence();
    if (!m_marker.IsNull()) {
        view->context()->Remove(m_marker, false);
        // Reusing the old persistence keeps the new picture at the last cursor offset; a fresh one
        // would jump to the corner until the next mouse move.
        persistence = m_marker->TransformPersistence();
    }
    m_marker = iconMarker(QIcon(QPixmap::fromImage(image)), size);
    m_marker->SetTransformPersistence(persistence);
    m_marker->SetZLayer(Graphic3d_ZLayerId_TopOSD);
    view->context()->Display(m_marker, false);
    view->invalidate();
}

void ViewportProgressBar::follow()
{
    const QPoint cursor = view->cursorPosition();
    m_marker->TransformPersistence()->SetOffset2d(Graphic3d_Vec2i(cursor.x(), viewHeightPixels(view) - cursor.y()));
    view->invalidate();
}

} // namespace tamsor

#include "moc_cursor_overlays.cpp"
