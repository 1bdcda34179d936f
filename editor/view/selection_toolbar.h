#pragma once

#include "constants/shortcuts.h"

#include <QToolBar>

#include <map>

class QAction;
class QActionGroup;

namespace editor {

// How clicks in the 3D view map to elements: five exclusive modes with keys the user can bind.
class SelectionToolbar : public QToolBar
{
    Q_OBJECT
public:
    enum Mode : int
    {
        Combined = 0,
        Links = 1,
        Joints = 2,
        Bodies = 3,
        MeshVertices = 4,
    };
    Q_ENUM(Mode)

    explicit SelectionToolbar(QWidget* parent = nullptr);

    Mode mode() const;
    // A value outside 0 to 4 (a setting edited by hand) selects Combined. Always emits modeChanged.
    void setMode(int mode);

    QAction* combinedAction;
    QAction* linksAction;
    QAction* jointsAction;
    QAction* bodiesAction;
    QAction* meshVerticesAction;

signals:
    void modeChanged(editor::SelectionToolbar::Mode mode);

public slots:
    // The key bindings by command, from the preferences (the application hands them down and
    // calls this again whenever they change); a command left out has no key.
    void setKeybinds(const std::map<editor::ShortcutAction, QString>& keybinds);

private:
    QActionGroup* group;
};

// The keys of the table's defaults, for a toolbar made before any binding is known.
std::map<ShortcutAction, QString> defaultKeybinds();

} // namespace editor
