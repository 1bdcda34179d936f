#include "constants/editor_resources.h"

#include <QtGlobal>

// Resource initialisers live outside any namespace.
static void initEditorResources()
{
    Q_INIT_RESOURCE(editor);
}

static void cleanupEditorResources()
{
    Q_CLEANUP_RESOURCE(editor);
}

namespace editor {

EditorResources::EditorResources()
{
    initEditorResources();
}

EditorResources::~EditorResources()
{
    cleanupEditorResources();
}

} // namespace editor
