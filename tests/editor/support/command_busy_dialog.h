#pragma once

// Reaches the busy dialog of a running mesh editor command from a test: the
// run waits in a nested event loop, so the test acts from a timer.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace editor::testing {

// The busy dialog of the command that runs now, or null.
inline QDialog* commandBusyDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() && dialog->windowTitle() == QLatin1String("Mesh Editor") ? dialog : nullptr;
}

// Calls act once with the busy dialog as soon as it shows (within a minute).
inline void whenCommandBusyDialogShows(std::function<void(QDialog&)> act)
{
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer giveUp(60000);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, giveUp, act = std::move(act)] {
        if (QDialog* dialog = commandBusyDialog()) {
            poll->deleteLater();
            poll->stop();
            act(*dialog);
        } else if (giveUp.hasExpired()) {
            poll->deleteLater();
            poll->stop();
        }
    });
    poll->start(20);
}

} // namespace editor::testing
