/*
 * Loads a dialog's geometry from QSettings, brings it back onto a screen where needed, and stores
 * it again each time the dialog finishes. The finished signal is connected inside restore(), so
 * that call starts the saving as well as the loading. Being the dialog's child, the saver is
 * deleted with it.
 */
#include "widgets/dialog_geometry_saver.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <limits>

namespace tamsor {

namespace {

// A geometry saved with a monitor that is gone, or on a larger desktop, can
// lie partly or wholly outside every screen (X11 keeps such positions as they
// are); bring the dialog fully onto the screen nearest to it.
void keepOnScreen(QWidget* window)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QRect frame = window->frameGeometry();
    for (const QScreen* screen : screens) {
        // One screen must hold the whole frame; a dialog spanning two monitors is moved too.
        if (screen->availableGeometry().contains(frame))
            return;
    }
    const QScreen* nearest = screens.first();
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        const QPoint centre = frame.center();
        // Zero where the centre lies within the screen's range; a centre at x = -300 gives dx =
        // 300 for a screen starting at 0.
        const qint64 dx = std::max({area.left() - centre.x(), 0, centre.x() - area.right()});
        const qint64 dy = std::max({area.top() - centre.y(), 0, centre.y() - area.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    const QRect area = nearest->availableGeometry();
    const QSize margins = frame.size() - window->size();
    // Like resize(), this limit excludes the frame. It also keeps each upper bound below from
    // falling under its lower one, which std::clamp requires.
    const QSize size = window->size().boundedTo(area.size() - margins);
    window->resize(size);
    const QSize outer = size + margins;
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - outer.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - outer.height());
    window->move(x, y);
}

} // namespace

DialogGeometrySaver::DialogGeometrySaver(QDialog* dialog, const QString& key)
    : QObject(dialog), dialog(dialog), key(key)
{}

DialogGeometrySaver::~DialogGeometrySaver() = default;

void DialogGeometrySaver::restore()
{
    const QByteArray geometry = QSettings().value(key).toByteArray();
    // False for an empty array, as when nothing is stored yet; the dialog then keeps its default
    // geometry.
    if (dialog->restoreGeometry(geometry))
        keepOnScreen(dialog);
    connect(dialog, &QDialog::finished, this, &DialogGeometrySaver::dialogFinished);
}

void DialogGeometrySaver::dialogFinished()
{
    QSettings().setValue(key, dialog->saveGeometry());
    emit geometrySaved();
}

} // namespace tamsor

#include "moc_dialog_geometry_saver.cpp"
