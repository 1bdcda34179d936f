/*
 * Defines the strings under which the editor's settings are stored, and gathers them in one list
 * for code that has to go through them all. Two further names, for stored credentials, stand in a
 * namespace of their own and are not in that list. The strings are what ties the program to values
 * saved earlier: a constant can be renamed freely, but a changed string no longer finds the old
 * value. The constants are set up during static initialisation, so static objects in other source
 * files must not rely on them.
 */
#include "constants/editor_settings_keys.h"

namespace editor {

namespace settings {

// A const at namespace scope is local to its file unless an extern declaration comes first, so the
// include above has to stay ahead of these definitions. With QSettings, the slash separates a
// group from the key inside it.
const QString mainWindowGeometry = QStringLiteral("EditorMainWindow/geometry");
const QString mainWindowState = QStringLiteral("EditorMainWindow/state");
const QString mainWindowManipulator = QStringLiteral("EditorMainWindow/manipulator");
const QString mainWindowSelection = QStringLiteral("EditorMainWindow/selection");
const QString mainWindowView = QStringLiteral("EditorMainWindow/view");
const QString mainWindowSaveDirectoryLocation = QStringLiteral("EditorMainWindow/saveDirectoryLocation");
const QString mainWindowSaveLocation = QStringLiteral("EditorMainWindow/saveLocation");

// In this block the part after the slash repeats the constant's name, as in distanceUnit and its
// key ending in "/distanceUnit". Keeping to that makes a clash between two keys easy to spot.
const QString angleUnit = QStringLiteral("Rigwright/angleUnit");
const QString author = QStringLiteral("Rigwright/author");
const QString autosaveEnabled = QStringLiteral("Rigwright/autosaveEnabled");
const QString autosaveInterval = QStringLiteral("Rigwright/autosaveInterval");
const QString backgroundColour = QStringLiteral("Rigwright/backgroundColour");
const QString backgroundType = QStringLiteral("Rigwright/backgroundType");
const QString catkinPath = QStringLiteral("Rigwright/catkinPath");
const QString disableBetweenFixed = QStringLiteral("Rigwright/disableBetweenFixed");
const QString maxDecompositions = QStringLiteral("Rigwright/maxDecompositions");
const QString distanceUnit = QStringLiteral("Rigwright/distanceUnit");
const QString importDeadline = QStringLiteral("Rigwright/importDeadline");
const QString importMemoryLimit = QStringLiteral("Rigwright/importMemoryLimit");
const QString keybinds = QStringLiteral("Rigwright/keybinds");
const QString maxExtractedSize = QStringLiteral("Rigwright/maxExtractedSize");
const QString meshEditorCommand = QStringLiteral("Rigwright/meshEditorCommand");
const QString meshEditorCommandTimeout = QStringLiteral("Rigwright/meshEditorCommandTimeout");
const QString meshEditorPath = QStringLiteral("Rigwright/meshEditorPath");
const QString meshEditorPostSave = QStringLiteral("Rigwright/meshEditorPostSave");
const QString meshEditorPreLaunch = QStringLiteral("Rigwright/meshEditorPreLaunch");
const QString meshEditorWatchFiles = QStringLiteral("Rigwright/meshEditorWatchFiles");
const QString meshFormatAssimpId = QStringLiteral("Rigwright/meshFormatAssimpId");
const QString multisampling = QStringLiteral("Rigwright/multisampling");
const QString templateMemoryLimit = QStringLiteral("Rigwright/templateMemoryLimit");
const QString presetServiceDeadline = QStringLiteral("Rigwright/presetServiceDeadline");
const QString presetsPath = QStringLiteral("Rigwright/presetsPath");
// The passphrase has no key beside this one; its name is defined under credentials below.
const QString privateKeyFile = QStringLiteral("Rigwright/privateKeyFile");
const QString recentProjects = QStringLiteral("Rigwright/recentProjects");
const QString recentRobots = QStringLiteral("Rigwright/recentRobots");
const QString rosLocation = QStringLiteral("Rigwright/rosLocation");
const QString rosVersion = QStringLiteral("Rigwright/rosVersion");
const QString saveLockTimeout = QStringLiteral("Rigwright/saveLockTimeout");
const QString updateModelReferences = QStringLiteral("Rigwright/updateModelReferences");
const QString tamsorPath = QStringLiteral("Rigwright/tamsorPath");

// "Geometry" has a capital here and in the next key, unlike the main window's "geometry". The
// spelling is part of the key, and some settings backends tell the two apart.
const QString modelDialogGeometry = QStringLiteral("ModelDialog/Geometry");
const QString analyzeCollisionsDialogGeometry = QStringLiteral("AnalyzeCollisionsDialog/Geometry");
// This key is the bare dialog name with no part after a slash. It differs from the next string
// only by "Bounding" against "Bound", so the two are separate entries and must not be merged.
const QString boundingBoxDialogGeometry = QStringLiteral("BoundingBoxDialog");
const QString boundBoxDialogGroup = QStringLiteral("BoundBoxDialog");
// These two have no group prefix, so they sit at the top level of the settings, where a new key
// without a slash could collide with them.
const QString meshSavePath = QStringLiteral("MeshSavePath");
const QString meshLoadPath = QStringLiteral("MeshLoadPath");
const QString manipulationTransformFrame = QStringLiteral("ManipulationWidget/transformFrame");
const QString manipulationTransformType = QStringLiteral("ManipulationWidget/transformType");

const QString accountPortal = QStringLiteral("Rigwright/accountPortal");

// Returns a reference to one shared list that lives until the program ends; a caller that wants to
// change it has to take a copy.
const QStringList& allKeys()
{
    // Built on the first call, which must come after the constants above are initialised, or the
    // list would keep empty strings for good. It is written by hand: a new key has to be added
    // here as well, or callers of allKeys miss it. The order differs slightly from the
    // definitions, as with maxDecompositions.
    static const QStringList keys = {mainWindowGeometry,
                                     mainWindowState,
                                     mainWindowManipulator,
                                     mainWindowSelection,
                                     mainWindowView,
                                     mainWindowSaveDirectoryLocation,
                                     mainWindowSaveLocation,
                                     angleUnit,
                                     author,
                                     autosaveEnabled,
                                     autosaveInterval,
                                     backgroundColour,
                                     backgroundType,
                                     catkinPath,
                                     disableBetweenFixed,
                                     distanceUnit,
                                     importDeadline,
                                     importMemoryLimit,
                                     keybinds,
                                     maxDecompositions,
                                     maxExtractedSize,
                                     meshEditorCommand,
                                     meshEditorCommandTimeout,
                                     meshEditorPath,
                                     meshEditorPostSave,
                                     meshEditorPreLaunch,
                                     meshEditorWatchFiles,
                                     meshFormatAssimpId,
                                     multisampling,
                                     templateMemoryLimit,
                                     presetServiceDeadline,
                                     presetsPath,
                                     privateKeyFile,
                                     recentProjects,
                                     recentRobots,
                                     rosLocation,
                                     rosVersion,
                                     saveLockTimeout,
                                     updateModelReferences,
                                     tamsorPath,
                                     modelDialogGeometry,
                                     analyzeCollisionsDialogGeometry,
                                     boundingBoxDialogGeometry,
                                     boundBoxDialogGroup,
                                     meshSavePath,
                                     meshLoadPath,
                                     manipulationTransformFrame,
                                     manipulationTransformType,
                                     accountPortal};
    return keys;
}

} // namespace settings

namespace credentials {

// This is the same word that prefixes many of the settings keys, but it is a separate string, so
// changing one does not change the other.
const QString service = QStringLiteral("Rigwright");
// Left out of allKeys, so code that walks that list never comes across this name.
const QString privateKeyPassphrase = QStringLiteral("Rigwright/privateKeyPassphrase");

} // namespace credentials

} // namespace editor
