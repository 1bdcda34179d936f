#pragma once

#include <AIS_InteractiveObject.hxx>

#include <QImage>
#include <QObject>

namespace tamsor {

class OpenCascadeView;

// A small icon beside the cursor that says a right click cancels; while enabled, a right click in
// the view is reported as triggered().
class RightClickCanceller : public QObject
{
    Q_OBJECT

public:
    explicit RightClickCanceller(OpenCascadeView* view, QObject* parent = nullptr);
    ~RightClickCanceller() override;

    bool isShown() const { return shown; }
    const opencascade::handle<AIS_InteractiveObject>& marker() const { return m_marker; }
    // Side of the marker in device pixels.
    int markerSize() const { return size; }

signals:
    void triggered();

public slots:
    void enable();
    void disable();

private:
    void follow();

    OpenCascadeView* view;
    opencascade::handle<AIS_InteractiveObject> m_marker;
    int size = 32;
    bool shown = false;
};

// Progress as a small pie that follows the cursor.
class ViewportProgressBar : public QObject
{
    Q_OBJECT

public:
    explicit ViewportProgressBar(OpenCascadeView* view, QObject* parent = nullptr);
    ~ViewportProgressBar() override;

    const opencascade::handle<AIS_InteractiveObject>& marker() const { return m_marker; }
    int markerSize() const { return size; }
    int value() const { return m_value; }
    // The picture the marker shows for the current progress.
    QImage picture() const;

signals:
    void valueChanged(int value);

public slots:
    void setRange(int minimum, int maximum);
    void setValue(int value);

private slots:
    void updateMarker();

private:
    void follow();

    OpenCascadeView* view;
    int minimum = 0;
    int maximum = 100;
    int m_value = 0;
    int size = 32;
    opencascade::handle<AIS_InteractiveObject> m_marker;
};

} // namespace tamsor
