#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace tamsor {

// A painted editor of positions along an axis from 0 to 1: a bar of coloured
// segments, control points as handles below it and a play head above it. The
// user adds points by clicking the bar, drags them along it, removes them with
// the right button and moves the play head by clicking or dragging above the
// bar. The owner gives the first and last points; reordering never moves
// them.
class GradientEditor : public QWidget
{
    Q_OBJECT

public:
    struct ControlPoint
    {
        double position = 0.0;
        // Neither dragged nor removed with the mouse; it can still be selected.
        bool fixed = false;
        // Created by a click on the bar; the editor does not read it.
        bool userAdded = false;
    };
    using ColourStop = QPair<double, QColor>;

    explicit GradientEditor(QWidget* parent = nullptr);
    ~GradientEditor() override;

    // Selection and play position stay; nothing is reported.
    void setControlPoints(const std::vector<ControlPoint>& points);
    const std::vector<ControlPoint>& controlPoints() const { return points; }
    // Throws std::out_of_range for an index outside the list.
    ControlPoint& controlPoint(int index);
    // Inserted before the first point further right, never behind the last;
    // into an empty list as the first point.
    void addControlPoint(double position, const ControlPoint& point);
    void removeControlPoint(int index);
    void setControlPointPosition(int index, double position);
    // Also selects the first point exactly at the position, or none.
    void setPlayPosition(double position);
    double playPosition() const { return play; }
    int selectedIndex() const { return selected; }
    void selectControlPoint(int index);
    // Each stop colours the bar from its position to the next stop's.
    void setColourStops(const QList<ColourStop>& stops);

signals:
    void controlPointChanged(int index, int newIndex);
    void controlPointAdded(int index);
    void controlPointRemoved(int index);
    void selectionChanged(int index);
    void playPositionChanged(double t);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Restores the order after point i moved: at most one swap with a
    // neighbour, never with the first or the last point.
    void reorderControlPoint(int i);
    QRect barRectangle() const;
    double barX(double t) const;
    bool isValidIndex(int index) const { return index >= 0 && index < static_cast<int>(points.size()); }

    std::vector<ControlPoint> points;
    // One per point as last painted, for hit testing what the user sees.
    QList<QPair<int, QRectF>> handleAreas;
    QList<ColourStop> colourStops{{0.0, QColor(Qt::gray)}};
    int selected = -1;
    double play = 0.0;
    bool draggingPlayHead = false;
    QRect bar;
    QPointF lastMousePosition;
    QPointF pressPosition;
};

} // namespace tamsor
