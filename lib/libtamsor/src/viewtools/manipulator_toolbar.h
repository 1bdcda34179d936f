#pragma once

#include "domain/snap_settings.h"

#include <QJsonObject>
#include <QToolBar>

class QAction;
class QDoubleSpinBox;

namespace tamsor {

// "Transform Controls": which manipulator handles are shown, whether drags snap, and the snap
// distance and angle, shown in the user's display units and reported in internal ones.
class ManipulatorToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit ManipulatorToolbar(QWidget* parent = nullptr);

    // Bit 0 rotate, bit 1 move, bit 2 planar.
    int enabledHandles() const;
    SnapSettings snapSettings() const;
    // Lengths in millimetres, angles in radians; missing members take the defaults.
    void restoreSettings(const QJsonObject& json);
    QJsonObject saveSettings() const;

    // The first toolbar in the window of the given widget, or null.
    static ManipulatorToolbar* find(QWidget* widget);

    QAction* moveAction() const { return move; }
    QAction* rotateAction() const { return rotate; }
    QAction* planarAction() const { return planar; }
    QAction* snapAction() const { return snap; }
    QDoubleSpinBox* distanceInput() const { return distance; }
    QDoubleSpinBox* angleInput() const { return angle; }

signals:
    void settingsChanged();

public slots:
    void changeUnits();
    void updateToggleText();

private:
    QAction* move;
    QAction* rotate;
    QAction* planar;
    QAction* snap;
    QDoubleSpinBox* distance;
    QDoubleSpinBox* angle;
    // The steps in internal units, so that a unit change shows them anew instead of
    // reinterpreting the shown numbers.
    double distanceMillimetres = 100.0;
    double angleRadians = 0.7853981633974483;
};

} // namespace tamsor
