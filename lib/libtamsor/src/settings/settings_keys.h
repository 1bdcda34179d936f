#pragma once

#include <QString>

namespace tamsor::settings {

// Keys of the application object at the top level of the product's own store.
extern const QString checkForUpdates;      // bool
extern const QString lastUpdateCheck;      // date-time
extern const QString skippedUpdateVersion; // text

// Keys of the store that all of the maker's applications share for the user.
extern const QString mainWindowHasRun;                      // "MainWindow/hasRun"
extern const QString mainWindowPromptedForAutomaticUpdates; // "MainWindow/promptedForAutomaticUpdates"

} // namespace tamsor::settings
