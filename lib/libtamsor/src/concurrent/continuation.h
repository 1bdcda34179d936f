#pragma once
// Continuations that run on the thread of a context object, as QFuture::then(context, function)
// does. Qt 6.4's own form asserts in debug builds when the context is gone by the time the future
// ends (a panel closed while its preview loads, a window that quits with a load pending); release
// builds drop the continuation. thenIn drops it in both: its future is then cancelled. It is
// called on the context's thread, and the thread that ends the parent may destroy nothing and
// touch nothing of the context's.
//
// The function takes the parent's result, the parent future itself, or nothing. A cancelled
// parent skips the function and cancels the returned future; a parent that failed skips a function
// that does not take the future and hands its exception on; an exception the function throws fails the returned future. Continuations
// attached to the returned future without a context run on the context's thread.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace tamsor {

namespace detail {

template <typename T, typename F>
constexpr bool takesFuture = std::is_invocable_v<F&, QFuture<T>>;

template <typename T, typename F>
constexpr bool takesNothing = !takesFuture<T, F> && std::is_invocable_v<F&>;

template <typename T, typename F>
struct ContinuationResult
{
    using type = std::invoke_result_t<F&, const T&>;
};

template <typename F>
struct ContinuationResult<void, F>
{
    using type = std::invoke_result_t<F&>;
};

template <typename T, typename F>
using ContinuationResultT = typename std::conditional_t<
    takesFuture<T, F>, std::invoke_result<F&, QFuture<T>>,
    std::conditional_t<takesNothing<T, F>, std::invoke_result<F&>, ContinuationResult<T, F>>>::type;

template <typename R, typename Call>
void settle(QPromise<R>& promise, Call&& call)
{
    try {
        if constexpr (std::is_void_v<R>) {
            call();
        } else {
            promise.addResult(call());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

// Whether a finished future holds an exception (a failed parent is also a cancelled one).
template <typename T>
bool failed(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
        return true;
    }
    return false;
}

} // namespace detail

template <typename T, typename F>
auto thenIn(QObject* context, const QFuture<T>& parent, F function) -> QFuture<detail::ContinuationResultT<T, F>>
{
    using R = detail::ContinuationResultT<T, F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> result = promise->future();
    promise->start();
    // A watcher that the context owns hears of the end on the context's thread. The thread that
    // ends the parent never touches the context: Qt hands the news to the watcher under the
    // future's own lock, and a watcher that goes with its context is told nothing more. The
    // last holder of the promise going without finishing it (the watcher, with its context)
    // cancels it.
    Q_ASSERT(context->thread() == QThread::currentThread());
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, promise, function = std::move(function)]() mutable {
                         watcher->deleteLater();
                         QFuture<T> done = watcher->future();
                         if constexpr (detail::takesFuture<T, F>) {
                             // A cancelled parent skips every continuation, even one that takes the future.
                             if (done.isCanceled() && !detail::failed(done)) {
                                 promise->future().cancel();
                                 promise->finish();
                                 return;
                             }
                             detail::settle(*promise, [&] { return function(done); });
                         } else {
                             try {
                                 // Rethrows the parent's exception, if any.
                                 done.waitForFinished();
                             } catch (...) {
                                 promise->setException(std::current_exception());
                                 promise->finish();
                                 return;
                             }
                             if (done.isCanceled()) {
                                 promise->future().cancel();
                                 promise->finish();
                                 return;
                             }
                             if constexpr (std::is_void_v<T> || detail::takesNothing<T, F>) {
                                 detail::settle(*promise, [&] { return function(); });
                             } else {
                                 detail::settle(*promise, [&] { return function(done.result()); });
                             }
                         }
                     });
    watcher->setFuture(parent);
    return result;
}

} // namespace tamsor
