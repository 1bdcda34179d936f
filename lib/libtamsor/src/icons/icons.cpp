/*
 * Turns Icon values into theme icon names and QIcon objects, and makes the icon themes built into
 * the program known to Qt. The numeric value of an Icon is its index in one name table, which both
 * lookups share. registerIconThemes has to run before the built-in images can be found, since
 * QIcon::fromTheme searches only the registered paths and the current theme, and nothing here
 * selects that theme.
 */
#include "icons/icons.h"

#include <QStringList>

#include <array>

// Resource initialisers live outside any namespace.
static void initIconResources()
{
    // Qt does not register resources from a static library by itself; this call does it and also
    // makes the linker keep them.
    Q_INIT_RESOURCE(icons);
}

namespace tamsor {

namespace {

// The order must follow the Icon enumeration, not the alphabet: "tool-add" stands between
// "add-state-validator" and "add". A name beyond iconCount fails to compile, but too few names
// leave null pointers at the end.
constexpr std::array<const char*, iconCount> iconNames = {
    "add-body",
    "add-fixed",
    "add-group-state",
    "add-joint-group",
    "add-joint",
    "add-link",
    "add-robot",
    "add-state-validator",
    "tool-add",
    "add",
    "autoa",
    "anchor",
    "anchor-box-centre",
    "anchor-box-bottom-left",
    "anchor-box-top-right",
    "arrow-down",
    "arrow-in",
    "arrow-merge",
    "arrow-refresh",
    "arrow-up",
    "arrow-swap",
    "average-point",
    "bilinch",
    "blocked",
    "box-analyse",
    "box",
    "brick-add",
    "brick",
    "bricks",
    "broom",
    "calculator",
    "camera",
    "rigwright",
    "chain-add",
    "chain",
    "check-boxes",
    "child-joints",
    "clip-splitter",
    "clock",
    "cog-go",
    "contract",
    "control-equaliser",
    "cross",
    "cursor",
    "cut",
    "error",
    "excel-exports",
    "excel-import",
    "excel-table",
    "expand",
    "explode",
    "eye",
    "face-hole",
    "filter",
    "floor-occlusion",
    "floppy-disk",
    "folder-add",
    "folder-go",
    "folder-new",
    "folder-open",
    "funnel-symbolic",
    "gear",
    "geometry-capsule",
    "geometry-cone",
    "geometry-cube",
    "geometry-cylinder",
    "geometry-mesh",
    "geometry-plane",
    "geometry-sphere",
    "grid-duplicate",
    "group-root-link",
    "group-state",
    "hand-point",
    "help",
    "house-symbolic",
    "house",
    "image-missing",
    "import-step",
    "infill",
    "information",
    "joint-group",
    "joint-prismatic",
    "joint-revolute",
    "joint",
    "key",
    "keyboard",
    "kinematics",
    "layer-transparent",
    "lightning-cross",
    "lightning-go",
    "lightning-warn",
    "line",
    "link",
    "lock",
    "magnet",
    "magnifying-glass",
    "weld-pass",
    "node-curve",
    "node-edge",
    "node-vertex",
    "ostrel-logo",
    "page-copy",
    "page-edit",
    "page-paste",
    "pause",
    "pick-x",
    "pick-y",
    "pick-z",
    "pin",
    "play",
    "play-from",
    "play-to",
    "play-only",
    "point-cloud",
    "point",
    "preferences-system",
    "preferences",
    "redo",
    "remove",
    "repeat",
    "revert-visible-joints",
    "right-click-cross",
    "robot",
    "root-pass",
    "rotate-maths",
    "ros-logo",
    "rotate-90",
    "ruler-add",
    "ruler",
    "script-export",
    "script-gear",
    "script-up",
    "script-down",
    "search-field",
    "select-body",
    "select-default",
    "select-joint",
    "select-link",
    "select-lock",
    "select-vertex",
    "sense-butt",
    "sense-plug",
    "sense-corner",
    "sense-edge",
    "sense-fillet",
    "sense-lap",
    "shape-square",
    "show-collision",
    "show-grid",
    "show-ruler",
    "skip-backward",
    "skip-forward",
    "sort-asc-az",
    "start-stop",
    "state-validator",
    "target-add",
    "target",
    "tick",
    "tool",
    "transform-crop",
    "transform-move",
    "transform-planar",
    "transform-rotate",
    "undo",
    "unlock",
    "vector",
    "kestrune",
    "kestrune-symbolic",
    "wait-symbolic",
    "wand",
    "warning",
    "weather-lightning",
    "weld",
    "weld-duplicate",
    "weld-group",
    "widescreen",
    "world-add",
    "world",
    "wrench",
    "x-axis",
    "y-axis",
    "z-axis",
    "zero-exact",
    "zoom-fit",
    "add-xyz",
    "xyz",
};

} // namespace

// Qt looks for a theme as a directory of the same name below its search paths, so with the
// built-in path this one is ":/icons/kestrune-light". The names here and the resource directories
// have to agree.
const QString lightIconTheme = QStringLiteral("kestrune-light");
const QString darkIconTheme = QStringLiteral("kestrune-dark");

QString iconName(Icon value)
{
    // The cast to unsigned lets the single upper bound below reject negative values too: -1
    // becomes the largest unsigned value. Such a value gives an empty name.
    const auto index = static_cast<unsigned int>(value);
    return index < iconNames.size() ? QString::fromLatin1(iconNames[index]) : QString();
}

// Resolves the name in the theme that is current for the application. A value outside the table
// gives a null icon, so a caller can test the result with isNull().
QIcon icon(Icon value)
{
    const auto index = static_cast<unsigned int>(value); // negative values become large
    if (index >= iconNames.size())
        return QIcon();
    return QIcon::fromTheme(QString::fromLatin1(iconNames[index]));
}

void registerIconThemes()
{
    // The directory ":/icons" exists only once the resources are registered.
    initIconResources();
    QStringList paths = QIcon::themeSearchPaths();
    const QString builtIn = QStringLiteral(":/icons");
    // A second call finds the path already in the list and leaves the search order alone.
    if (!paths.contains(builtIn)) {
        // At the front, the built-in directory is searched before those of the system.
        paths.prepend(builtIn);
        // themeSearchPaths returned a copy, so the changed list has to be handed back.
        QIcon::setThemeSearchPaths(paths);
    }
}

} // namespace tamsor
