/*
 * Holds the quality table for convex decomposition. Row order matters: row numbers are stored, and
 * Custom must stay at index customHullPresetRow.
 */
#include "constants/hull_presets.h"

#include <QtGlobal>

namespace editor {

const std::vector<HullPreset> hullPresets = {
    {QT_TRANSLATE_NOOP("HullPreset", "Coarse"), 2, 250, 8, 64},
    {QT_TRANSLATE_NOOP("HullPreset", "Approximate"), 4, 50, 4, 64},
    {QT_TRANSLATE_NOOP("HullPreset", "Accurate"), 8, 10, 4, 128},
    {QT_TRANSLATE_NOOP("HullPreset", "Fine"), 8, 0.1, 0, 128},
    {QT_TRANSLATE_NOOP("HullPreset", "Custom"), 64, 5, 4, 128},
};

} // namespace editor
