#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QElapsedTimer;
class QProgressDialog;
class QTimer;
class QWidget;

namespace editor {

// Work of a page or dialog that runs on the pool of the user's files (tamsor::userFilePool), so
// that the window keeps painting and its menus keep opening while a file is read or written, also
// when the read never ends (a named pipe, a hung network mount): such a read holds a thread of
// that pool, never one of the global pool that draws the window. Once the work has run for about a
// second, a window over the owner's window says what is being done and offers Cancel, which sets
// the flag the work polls. The task is a child of its owner: should the owner go first, the flag
// is set and the result is dropped.
class BackgroundTask : public QObject
{
    Q_OBJECT

public:
    template <typename Result>
    using Work = std::function<Result(const std::atomic<bool>& cancelled)>;
    template <typename Result>
    using Done = std::function<void(Result)>;

    // Starts `work` on a thread of that pool; `done` gets its result on the owner's thread once it
    // returns, cancelled or not (the work knows which), unless the owner has gone. The work must
    // not throw. The task deletes itself after `done`.
    template <typename Result>
    static BackgroundTask* start(QWidget* owner, const QString& label, Work<Result> work, Done<Result> done)
    {
        auto result = std::make_shared<std::optional<Result>>();
        return begin(
            owner, label,
            [result, work = std::move(work)](const std::atomic<bool>& cancelled) { result->emplace(work(cancelled)); },
            [result, done = std::move(done)] {
                if (*result)
                    done(std::move(**result));
            });
    }

    ~BackgroundTask() override;

    // How long the work runs before its progress window shows.
    static constexpr std::chrono::milliseconds progressDelay{1000};

    void cancel();
    bool isCancelled() const;
    // Null until the work has run for progressDelay.
    QProgressDialog* progressDialog() const { return dialog_; }

signals:
    // After `done` ran (or was skipped for a gone owner), just before the task goes.
    void finished();

private:
    BackgroundTask(QWidget* owner, const QString& label);
    static BackgroundTask* begin(QWidget* owner, const QString& label,
                                 std::function<void(const std::atomic<bool>&)> work, std::function<void()> done);
    void showProgress();
    void updateLabel();
    QString labelText(qint64 seconds) const;

    QString label_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QProgressDialog* dialog_ = nullptr;
    // The work has returned: nothing is left to show progress of.
    bool ended_ = false;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<QElapsedTimer> clock_;
};

} // namespace editor
