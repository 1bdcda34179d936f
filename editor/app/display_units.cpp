/*
 * Carries the unit preferences into the display units that the whole program shares, once or on
 * every change.
 */
#include "app/display_units.h"

#include "preferences/preferences.h"
#include "units/units.h"

namespace editor {

void updateUnits(const Preferences& preferences)
{
    // The casts need both enums to number their units alike.
    tamsor::setLengthUnit(static_cast<tamsor::LengthUnit>(preferences.distanceUnit()));
    tamsor::setAngleUnit(static_cast<tamsor::AngleUnit>(preferences.angleUnit()));
}

void updateUnits()
{
    updateUnits(Preferences::instance());
}

void followUnitPreferences(Preferences& preferences)
{
    updateUnits(preferences);
    QObject::connect(
        &preferences, &Preferences::unitsChanged, &preferences, [&preferences] { updateUnits(preferences); },
        Qt::DirectConnection);
}

} // namespace editor
