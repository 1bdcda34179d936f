#pragma once

#include <QWidget>

namespace editor {

// A see-through layer over another widget that takes the mouse only where its
// children are: its mask is the area of its children (plus its frame, for a
// top-level window), so clicks anywhere else fall through to the widget
// beneath. The main window lays its floating toolbars over the 3D view with it.
// The mask follows its own resizes and also its children's moves, resizes and
// visibility, since a toolbar that grows later must not lose its new buttons.
class IgnoreMouseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit IgnoreMouseWidget(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateMask();
};

} // namespace editor
