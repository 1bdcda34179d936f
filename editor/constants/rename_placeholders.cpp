/*
 * Defines the placeholder texts as constants set during static initialisation, so a translator
 * installed later does not change them.
 */
#include "constants/rename_placeholders.h"

#include <QCoreApplication>

namespace editor {

const QString idPlaceholder = QCoreApplication::translate("Rename Placeholders", "<id>");
const QString suffixPlaceholder = QCoreApplication::translate("Rename Placeholders", "<suffix>");
const QString multiplePlaceholder = QCoreApplication::translate("Rename Placeholders", "<multiple>");

} // namespace editor
