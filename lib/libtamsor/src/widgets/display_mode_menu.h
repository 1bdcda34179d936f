#pragma once

#include <QMenu>

#include <map>

class QActionGroup;

namespace tamsor {

enum DisplayMode : int
{
    Hidden = 0,
    Wireframe = 1,
    Transparent = 2,
    Solid = 3,
};

// Chooses how things are drawn; "Toggle" steps to the next shown mode. The menu only holds the
// choice: its owner redraws.
class DisplayModeMenu : public QMenu
{
    Q_OBJECT

public:
    explicit DisplayModeMenu(const QString& title, QWidget* parent = nullptr);

    // Solid when no mode is checked.
    int displayMode() const;
    // A value no entry has changes nothing and emits nothing.
    void setDisplayMode(int mode);
    void setModeVisible(int mode, bool visible);
    QAction* toggleAction() const { return toggle; }

signals:
    void displayModeChanged();

private slots:
    void toggleDisplayMode();

private:
    QAction* modeAction(int mode) const;

    QActionGroup* modeGroup;
    QAction* toggle;
};

// Forces display modes on menus for its lifetime and gives each its previous mode back after.
// The menus must outlive it.
class DisplayModeOverride
{
public:
    explicit DisplayModeOverride(const std::map<DisplayModeMenu*, int>& modes);
    ~DisplayModeOverride();
    DisplayModeOverride(const DisplayModeOverride&) = delete;
    DisplayModeOverride& operator=(const DisplayModeOverride&) = delete;

private:
    std::map<DisplayModeMenu*, int> previous;
};

enum PointDisplayFlag : int
{
    ShowPoints = 1,
    ShowMesh = 2,
    ColourByCapture = 16,
    ColourRandomlyPerCapture = 32,
    HighlightUnseenFaces = 1024,
};

// How captured points are shown and coloured, reported as one set of flag bits; 256 and 512 are
// always set.
class PointDisplayFlagMenu : public QMenu
{
    Q_OBJECT

public:
    explicit PointDisplayFlagMenu(const QString& title, QWidget* parent = nullptr);

    int flags() const;
    void setFlags(int flags);
    // The first entry whose data is the flag, or null.
    QAction* action(int flag) const;

signals:
    void flagsChanged();

private slots:
    void updateEnabledFlags();

private:
    QActionGroup* showAsGroup;
    QActionGroup* colourGroup;
    QActionGroup* optionGroup;
};

} // namespace tamsor
