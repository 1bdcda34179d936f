/*
 * Turns a preset failure's code into the translated sentence for the user by using the code as an
 * index into a table of texts; a code outside the table gives an empty string.
 */
#include "presets/preset_exception.h"

#include <QCoreApplication>

namespace editor {

QString PresetException::message() const
{
    // The order must follow the values of Code: ImportCancelled is 4 and picks the fifth text. The
    // macro only marks the literals for translation, and translate() below looks them up in the
    // same context.
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("Preset Library", "No preset with the specified ID was found"),
        QT_TRANSLATE_NOOP("Preset Library", "No remote endpoint is configured for this preset"),
        QT_TRANSLATE_NOOP("Preset Library", "No local preset path is configured. Configure this in 'Preferences'"),
        QT_TRANSLATE_NOOP("Preset Library", "This preset is not downloaded, so cannot be imported"),
        QT_TRANSLATE_NOOP("Preset Library", "Importing the preset has been cancelled"),
        QT_TRANSLATE_NOOP("Preset Library", "Failed to make local directory to store preset"),
        QT_TRANSLATE_NOOP("Preset Library", "Failed to write preset file"),
        QT_TRANSLATE_NOOP("Preset Library", "Failed to import downloaded preset file"),
        QT_TRANSLATE_NOOP("Preset Library", "Network error when transferring preset"),
    };
    if (code_ < 0 || code_ >= int(std::size(texts)))
        return {};
    return QCoreApplication::translate("Preset Library", texts[code_]);
}

} // namespace editor
