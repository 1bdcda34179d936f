#pragma once

// Kept free of widgets: the viewer and the manipulators hold the record too.

#include <QJsonObject>
#include <QMetaType>

namespace tamsor {

// Whether manipulator drags snap, and their steps: distance in millimetres,
// angle in radians.
struct SnapSettings
{
    bool enabled = false;
    double distance = 100.0;
    double angle = 0.7853981633974483; // 45 degrees

    // Strict: a member that is missing or of another JSON type reads as false
    // or 0, not as the default. Other members are ignored.
    static SnapSettings fromJson(const QJsonObject& json);
    // "enabled", "distance" and "angle", nothing else.
    QJsonObject toJson() const;

    bool operator==(const SnapSettings&) const = default;
};

} // namespace tamsor

Q_DECLARE_METATYPE(tamsor::SnapSettings)
