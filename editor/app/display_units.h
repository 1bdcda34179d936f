#pragma once

namespace editor {

class Preferences;

// Copies the preferred distance and angle units into the process-wide display
// units. Nothing is notified: widgets re-read the units in their own slots.
void updateUnits(const Preferences& preferences);
// The same for the program's preferences store.
void updateUnits();

// Copies the units once and again, through a direct connection, on every change
// of the unit preferences. Made before any widget connects to that change, so
// that the widgets refreshing on it read the new units.
void followUnitPreferences(Preferences& preferences);

} // namespace editor
