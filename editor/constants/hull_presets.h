#pragma once

#include <vector>

namespace editor {

// A quality preset of convex decomposition in the bounding-body dialog.
struct HullPreset
{
    const char* name; // source text of the translation context "HullPreset"
    unsigned int maxHulls;
    double detail;       // mm; smaller gives finer intermediate meshes
    double errorAllowed; // volume error in percent at which decomposition may stop
    unsigned int maxVertices;
};

// The rows of the dialog's Quality selector, whose row number is also the
// stored option "preset". The last row, Custom, gives the values used where
// nothing is stored.
extern const std::vector<HullPreset> hullPresets;
inline constexpr int customHullPresetRow = 4;

} // namespace editor
