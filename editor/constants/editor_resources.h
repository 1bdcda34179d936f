#pragma once

namespace editor {

// Holds the editor's built-in resource bundle (diagrams, and the templates and
// schema the ROS export and the model files add to it) registered for its
// lifetime. The program keeps one from start to exit.
class EditorResources
{
public:
    EditorResources();
    ~EditorResources();
    EditorResources(const EditorResources&) = delete;
    EditorResources& operator=(const EditorResources&) = delete;
};

} // namespace editor
