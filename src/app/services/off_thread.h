#pragma once
// Work that must not run on the interface thread (a key derivation, a whole file hashed, a
// directory listed), with its outcome delivered back there. Every hand-off of the window goes
// through here, so each one is started, followed and ended the same way.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace zelk {

// Where the work runs. A job's worker is a thread of its own, which ends with it: the services
// keep one instance per thread, and a job must never meet an instance left by an earlier one.
// Short work shares the program's pool, whose threads the application waits for when it ends.
enum class OffThread { pooled, ownThread };

// Starts `work(promise)` off the interface thread and returns the promise's future. The work
// reports progress and results through the promise and asks it whether the future was
// cancelled; an exception that leaves it fails the future with that exception.
template <typename T, typename Work>
QFuture<T> startOffThread(OffThread where, Work work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  auto run = [promise, work = std::move(work)]() mutable {
    try {
      work(*promise);
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  };
  if (where == OffThread::pooled) {
    QThreadPool::globalInstance()->start(std::function<void()>(std::move(run)));
  } else {
    QThread* thread = QThread::create(std::move(run));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
  }
  return future;
}

// Follows `future` on the interface thread for as long as `context` exists: `onProgress(value)`
// for its progress reports, then `onDone(future)` once it has finished (also when cancelled or
// failed: the future tells). Nothing arrives after `context` is gone.
template <typename T>
void whenFinished(QObject* context, QFuture<T> future,
                  std::function<void(const QFuture<T>&)> onDone,
                  std::function<void(int)> onProgress = {}) {
  auto* watcher = new QFutureWatcher<T>(context);
  if (onProgress) {
    QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, watcher,
                     [onProgress](int value) { onProgress(value); });
  }
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, onDone = std::move(onDone)] {
                     const QFuture<T> done = watcher->future();
                     // Deleted later: this may be the last thing its own signal does.
                     watcher->deleteLater();
                     onDone(done);
                   });
  watcher->setFuture(std::move(future));
}

// Both: `work` off the interface thread, its end delivered back there to `onDone` while
// `context` exists. Returns the work's future, through which it may be cancelled.
template <typename T, typename Work>
QFuture<T> runOffThread(QObject* context, Work work, std::function<void(const QFuture<T>&)> onDone,
                        std::function<void(int)> onProgress = {},
                        OffThread where = OffThread::pooled) {
  QFuture<T> future = startOffThread<T>(where, std::move(work));
  whenFinished<T>(context, future, std::move(onDone), std::move(onProgress));
  return future;
}

}  // namespace zelk
