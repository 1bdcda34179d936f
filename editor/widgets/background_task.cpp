#include "widgets/background_task.h"

#include "concurrent/user_file_pool.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace editor {

BackgroundTask::BackgroundTask(QWidget* owner, const QString& label)
    : QObject(owner), label_(label), cancelled_(std::make_shared<std::atomic<bool>>(false)),
      clock_(std::make_unique<QElapsedTimer>())
{
    clock_->start();
}

BackgroundTask::~BackgroundTask()
{
    // The work may still run: it learns here that nobody waits for it any more.
    cancelled_->store(true);
    delete dialog_;
}

BackgroundTask* BackgroundTask::begin(QWidget* owner, const QString& label,
                                      std::function<void(const std::atomic<bool>&)> work, std::function<void()> done)
{
    auto* task = new BackgroundTask(owner, label);
    auto* watcher = new QFutureWatcher<void>(task);
    connect(watcher, &QFutureWatcherBase::finished, task, [task, done = std::move(done)] {
        // `done` may turn the event loop (a message box) past the progress delay.
        task->ended_ = true;
        if (task->ticker_)
            task->ticker_->stop();
        if (task->dialog_)
            task->dialog_->hide();
        // What `done` does may take the owner, and the task with it.
        const QPointer<BackgroundTask> alive(task);
        done();
        if (!alive)
            return;
        emit task->finished();
        task->deleteLater();
    });
    // The work holds the flag, never the task: the task may go before the work ends.
    const std::shared_ptr<std::atomic<bool>> cancelled = task->cancelled_;
    // Reads of the user's files may never end: they hold a thread of their own pool, never one of
    // the global pool that draws the window.
    watcher->setFuture(tamsor::runOnUserFilePool([cancelled, work = std::move(work)] { work(*cancelled); }));
    QTimer::singleShot(progressDelay, task, &BackgroundTask::showProgress);
    return task;
}

void BackgroundTask::cancel()
{
    cancelled_->store(true);
}

bool BackgroundTask::isCancelled() const
{
    return cancelled_->load();
}

void BackgroundTask::showProgress()
{
    auto* owner = qobject_cast<QWidget*>(parent());
    if (dialog_ || ended_ || !owner || isCancelled())
        return;
    // Not modal: the window stays in use while the work runs.
    dialog_ = new QProgressDialog(owner->window());
    dialog_->setWindowTitle(owner->window()->windowTitle());
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setRange(0, 0);
    dialog_->setMinimumDuration(0);
    dialog_->setWindowModality(Qt::NonModal);
    // The label is as wide as it will ever be from the start: the seconds counting up never
    // widen the window, so Cancel stays where the user found it.
    auto* label = new QLabel(dialog_);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(labelText(99999)));
    dialog_->setLabel(label);
    connect(dialog_, &QProgressDialog::canceled, this, &BackgroundTask::cancel);
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, &BackgroundTask::updateLabel);
    ticker_->start();
    updateLabel();
    dialog_->show();
}

QString BackgroundTask::labelText(qint64 seconds) const
{
    return tr("%1 (%2 s)").arg(label_).arg(seconds);
}

void BackgroundTask::updateLabel()
{
    if (!dialog_)
        return;
    dialog_->setLabelText(labelText(clock_->elapsed() / 1000));
}

} // namespace editor

#include "moc_background_task.cpp"
