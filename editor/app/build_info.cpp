#include "app/build_info.h"

namespace editor {

QString sourceRevision()
{
    // Only this file sees the revision, so a new commit rebuilds nothing else.
    const QString revision = QStringLiteral(RIGWRIGHT_SOURCE_REVISION);
    return revision.isEmpty() ? QStringLiteral("unknown") : revision.left(10);
}

} // namespace editor
