/*
 * Converts the snap record to and from a JSON object; reader and writer must use the same three
 * member names for a stored record to load unchanged.
 */
#include "domain/snap_settings.h"

namespace tamsor {

SnapSettings SnapSettings::fromJson(const QJsonObject& json)
{
    SnapSettings settings;
    settings.enabled = json.value(QLatin1String("enabled")).toBool(false);
    // Overwrites the initial 100.0, so an empty object gives a step of 0.
    settings.distance = json.value(QLatin1String("distance")).toDouble(0.0);
    settings.angle = json.value(QLatin1String("angle")).toDouble(0.0);
    return settings;
}

QJsonObject SnapSettings::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("enabled"), enabled);
    json.insert(QLatin1String("distance"), distance);
    json.insert(QLatin1String("angle"), angle);
    return json;
}

} // namespace tamsor
