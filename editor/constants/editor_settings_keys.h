#pragma once

#include <QString>
#include <QStringList>

namespace editor {

// Keys of the per-user settings store. Every reader and writer of a key uses
// its constant here and passes its own default to the lookup.
namespace settings {

// Main window layout and file locations.
extern const QString mainWindowGeometry;              // "EditorMainWindow/geometry", byte array
extern const QString mainWindowState;                 // "EditorMainWindow/state", byte array
extern const QString mainWindowManipulator;           // "EditorMainWindow/manipulator", JSON text
extern const QString mainWindowSelection;             // "EditorMainWindow/selection", int, default 0
extern const QString mainWindowView;                  // "EditorMainWindow/view", unsigned, default 122
extern const QString mainWindowSaveDirectoryLocation; // "EditorMainWindow/saveDirectoryLocation"
extern const QString mainWindowSaveLocation;          // "EditorMainWindow/saveLocation"

// Preferences: read and written only through the preferences store.
extern const QString angleUnit;
extern const QString author;
extern const QString autosaveEnabled;
extern const QString autosaveInterval;
extern const QString backgroundColour;
extern const QString backgroundType;
extern const QString catkinPath;
extern const QString disableBetweenFixed;
extern const QString distanceUnit; // 0 metre, 1 millimetre, 2 inch, 3 centimetre
// Bounds of the helper processes that read mesh and STEP files from outside.
extern const QString importDeadline;    // seconds a reader may go without progress
extern const QString importMemoryLimit; // bytes a reader may take
extern const QString keybinds;
extern const QString maxDecompositions; // convex decompositions that may run at once
extern const QString maxExtractedSize;  // bytes a cell or preset archive may unpack to
extern const QString meshEditorCommand;
extern const QString meshEditorCommandTimeout; // seconds a pre-launch or post-save command may run
extern const QString meshEditorPath;
extern const QString meshEditorPostSave;
extern const QString meshEditorPreLaunch;
extern const QString meshEditorWatchFiles;
extern const QString meshFormatAssimpId;
extern const QString multisampling;
extern const QString templateMemoryLimit;   // bytes a preset's script templates may take
extern const QString presetServiceDeadline; // seconds one request to the preset service may take in all
extern const QString presetsPath;
extern const QString privateKeyFile;
extern const QString recentProjects;
extern const QString recentRobots;
extern const QString rosLocation;
extern const QString rosVersion;
extern const QString saveLockTimeout; // seconds a save or open waits for another program's save of the cell
extern const QString updateModelReferences;
extern const QString tamsorPath;

// Dialogs and widgets.
extern const QString modelDialogGeometry;
extern const QString analyzeCollisionsDialogGeometry;
extern const QString boundingBoxDialogGeometry; // "BoundingBoxDialog"
extern const QString boundBoxDialogGroup;       // "BoundBoxDialog", opened as a group
extern const QString meshSavePath;
extern const QString meshLoadPath;
extern const QString manipulationTransformFrame;
extern const QString manipulationTransformType;

// Deployment values the user's settings may replace.
extern const QString accountPortal; // "Rigwright/accountPortal", the portal "Publish" opens

// Every key above, for checks that span them all.
const QStringList& allKeys();

} // namespace settings

// The signing key's passphrase never goes into the settings store. When the
// user chooses to keep it, it lives in the platform's credential store under
// this service and entry name; otherwise it is asked for at each signature.
namespace credentials {

extern const QString service;              // "Rigwright"
extern const QString privateKeyPassphrase; // "Rigwright/privateKeyPassphrase"

} // namespace credentials

} // namespace editor
