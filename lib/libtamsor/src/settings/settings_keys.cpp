/*
 * Defines each key once for the library; a stored value is found only under its exact text, so
 * changing a string orphans saved settings.
 */
#include "settings/settings_keys.h"

namespace tamsor::settings {

const QString checkForUpdates = QStringLiteral("checkForUpdates");
const QString lastUpdateCheck = QStringLiteral("lastUpdateCheck");
const QString skippedUpdateVersion = QStringLiteral("skippedUpdateVersion");
const QString mainWindowHasRun = QStringLiteral("MainWindow/hasRun");
const QString mainWindowPromptedForAutomaticUpdates = QStringLiteral("MainWindow/promptedForAutomaticUpdates");

} // namespace tamsor::settings
