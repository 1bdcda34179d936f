#include "widgets/gradient_editor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tamsor {

namespace {

constexpr int margin = 8;
constexpr int headHeight = 18;
constexpr double handleWidth = 16;
constexpr double handleHeight = 18;

} // namespace

GradientEditor::GradientEditor(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(64);
}

GradientEditor::~GradientEditor() = default;

void GradientEditor::setControlPoints(const std::vector<ControlPoint>& points)
{
    if (&points == &this->points)
        return;
    this->points = points;
    update();
}

GradientEditor::ControlPoint& GradientEditor::controlPoint(int index)
{
    if (!isValidIndex(index))
        throw std::out_of_range("control point index out of range");
    return points[static_cast<std::size_t>(index)];
}

void GradientEditor::addControlPoint(double position, const ControlPoint& point)
{
    int index = 0;
    if (!points.empty()) {
        const auto further = std::find_if(points.begin(), points.end(),
                                          [position](const ControlPoint& p) { return p.position > position; });
        index =
            further == points.end() ? static_cast<int>(points.size()) - 1 : static_cast<int>(further - points.begin());
    }
    points.insert(points.begin() + index, point);
    emit controlPointAdded(index);
    selectControlPoint(index);
    update();
}

void GradientEditor::removeControlPoint(int index)
{
    if (!isValidIndex(index))
        return;
    emit controlPointRemoved(index);
    points.erase(points.begin() + index);
    selected = -1;
    update();
}

void GradientEditor::setControlPointPosition(int index, double position)
{
    controlPoint(index).position = position;
    reorderControlPoint(index);
    setPlayPosition(position);
}

void GradientEditor::setPlayPosition(double position)
{
    play = position;
    const auto at = std::find_if(points.begin(), points.end(),
                                 [position](const ControlPoint& p) { return p.position == position; });
    selected = at == points.end() ? -1 : static_cast<int>(at - points.begin());
    emit playPositionChanged(position);
    update();
}

void GradientEditor::selectControlPoint(int index)
{
    if (!isValidIndex(index))
        return;
    setPlayPosition(points[static_cast<std::size_t>(index)].position);
    selected = index;
    emit selectionChanged(index);
    update();
}

void GradientEditor::setColourStops(const QList<ColourStop>& stops)
{
    colourStops = stops;
    update();
}

void GradientEditor::reorderControlPoint(int i)
{
    if (!isValidIndex(i))
        return;
    const int count = static_cast<int>(points.size());
    const double t = points[static_cast<std::size_t>(i)].position;
    const double previous = i >= 1 ? points[static_cast<std::size_t>(i - 1)].position : 0.0;
    const double next = i != count - 1 ? points[static_cast<std::size_t>(i + 1)].position : 0.999;
    if (i == count - 1) {
        emit controlPointChanged(i, i);
    } else if (previous > t && i > 1) {
        std::swap(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(i - 1)]);
        emit controlPointChanged(i, i - 1);
        selectControlPoint(i - 1);
    } else if (t > next && i >= 1 && i < count - 2) {
        std::swap(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(i + 1)]);
        emit controlPointChanged(i, i + 1);
        selectControlPoint(i + 1);
    } else {
        emit controlPointChanged(i, i);
        emit playPositionChanged(t);
    }
}

QRect GradientEditor::barRectangle() const
{
    // Before the first paint the mouse measures against the bar it would paint.
    return bar.isNull() ? rect().adjusted(margin, headHeight, -margin, -headHeight) : bar;
}

double GradientEditor::barX(double t) const
{
    return bar.left() + bar.width() * t;
}

void GradientEditor::mousePressEvent(QMouseEvent* event)
{
    pressPosition = event->position();
    lastMousePosition = pressPosition;
    const QRect area = barRectangle();
    const double t = std::max(std::min((pressPosition.x() - area.left()) / area.width(), 0.999), 0.001);

    int hit = -1;
    double hitDistance = 0.0;
    for (const auto& [index, handle] : handleAreas) {
        if (!handle.contains(pressPosition))
            continue;
        const double distance = std::abs(handle.center().x() - pressPosition.x());
        if (hit < 0 || distance < hitDistance) {
            hit = index;
            hitDistance = distance;
        }
    }

    if (hit >= 0 && isValidIndex(hit)) {
        if (event->button() == Qt::RightButton && !points[static_cast<std::size_t>(hit)].fixed)
            removeControlPoint(hit);
        else
            selectControlPoint(hit);
        return;
    }
    if (event->button() == Qt::RightButton)
        return;
    if (pressPosition.y() < area.top()) {
        setPlayPosition(t);
        draggingPlayHead = true;
        return;
    }
    addControlPoint(t, ControlPoint{t, false, true});
}

void GradientEditor::mouseMoveEvent(QMouseEvent* event)
{
    const QRect area = barRectangle();
    const float delta = static_cast<float>(event->position().x() - lastMousePosition.x()) / area.width();
    lastMousePosition = event->position();
    if (event->position().x() < rect().left() || event->position().x() > rect().right())
        return;
    if (draggingPlayHead) {
        setPlayPosition(std::clamp(play + delta, 0.0, 1.0));
        return;
    }
    if (isValidIndex(selected) && !points[static_cast<std::size_t>(selected)].fixed) {
        ControlPoint& point = points[static_cast<std::size_t>(selected)];
        point.position = std::min(std::max(point.position + delta, 0.001), 0.999);
        // The play head follows the dragged point silently.
        play = point.position;
        update();
    }
}

void GradientEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (draggingPlayHead) {
        draggingPlayHead = false;
        return;
    }
    if (event->position() == pressPosition)
        return;
    if (isValidIndex(selected) && selected != static_cast<int>(points.size()) - 1)
        reorderControlPoint(selected);
}

void GradientEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    bar = rect().adjusted(margin, headHeight, -margin, -headHeight);
    painter.fillRect(bar, QColor(QStringLiteral("green")));
    for (qsizetype i = 0; i < colourStops.size(); ++i) {
        const int x0 = static_cast<int>(barX(colourStops[i].first));
        // The last stop reaches the bar's outer edge, its last pixel column included.
        const int x1 =
            i + 1 == colourStops.size() ? bar.left() + bar.width() : static_cast<int>(barX(colourStops[i + 1].first));
        painter.fillRect(QRect(x0, bar.top(), x1 - x0, bar.height()), colourStops[i].second);
    }

    // Play head: a line across the bar under a triangle in the top margin.
    const QColor black(QStringLiteral("black"));
    const QColor white(QStringLiteral("white"));
    painter.setPen(black);
    painter.setBrush(black);
    const float px = static_cast<float>(barX(play));
    painter.drawLine(QPoint(static_cast<int>(px), bar.top()), QPoint(static_cast<int>(px), bar.bottom()));
    painter.setBrush(white);
    const QPointF head(px - 8, bar.top() - headHeight);
    painter.drawPolygon(QPolygonF({head, head + QPointF(16, 0), head + QPointF(8, 18)}));

    handleAreas.clear();
    const QColor selectedFill(QStringLiteral("#0A89EA"));
    const int last = static_cast<int>(points.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const QPointF origin(static_cast<float>(barX(points[static_cast<std::size_t>(i)].position) - 8),
                             static_cast<float>(bar.bottom()));
        const bool isSelected = i == selected;
        painter.setPen(black);
        painter.setBrush(isSelected ? selectedFill : white);
        painter.drawPolygon(QPolygonF({origin + QPointF(0, 18), origin + QPointF(16, 18), origin + QPointF(16, 10),
                                       origin + QPointF(8, 0), origin + QPointF(0, 10)}));
        handleAreas.append({i, QRectF(origin, QSizeF(handleWidth, handleHeight))});

        // The first point is marked by a triangle, the last by a square.
        const QPointF mark = origin + QPointF(4, 9);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isSelected ? white : black);
        if (i == 0)
            painter.drawPolygon(QPolygonF({mark, mark + QPointF(8, 4), mark + QPointF(0, 8)}));
        if (i == last)
            painter.drawRect(QRectF(mark, mark + QPointF(8, 8)));
    }
}

} // namespace tamsor

#include "moc_gradient_editor.cpp"
