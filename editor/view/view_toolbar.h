#pragma once

#include <QToolBar>

#include <cstdint>

class QAction;

namespace editor {

// Bits: 1 collision bodies, 2 visual bodies, 4 kinematics view, 8 always set, 16 grid,
// 64 measurements (32 only in the start value 122).
using ViewFlags = std::uint64_t;

// Toggles of what the 3D view shows, reported together as one flag value.
class ViewToolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit ViewToolbar(QWidget* parent = nullptr);

    ViewFlags flags() const;
    // Emits flagsChanged once per toggle it changes, or once with flags() when it changes none.
    void setFlags(ViewFlags flags);

    QAction* collisionAction;
    QAction* visualAction;
    QAction* kinematicsAction;
    QAction* gridAction;
    QAction* measurementsAction;

signals:
    void flagsChanged(editor::ViewFlags flags);

public slots:
    void updateToggleText();
};

// The main window's project actions: new, open, save and STEP import, then the cell model
// dialog, the validators and the hand-over to Tamsor. The actions stay the window's.
class FileToolbar : public QToolBar
{
    Q_OBJECT
public:
    FileToolbar(QWidget* mainWindow, QAction* actionNew, QAction* actionOpen, QAction* actionSave,
                QAction* actionImportStep, QAction* actionModel, QAction* actionValidators,
                QAction* actionOpenInTamsor);
};

} // namespace editor
