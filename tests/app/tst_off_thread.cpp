// Work handed off the interface thread: it runs elsewhere, and its result, progress and failure
// come back on the interface thread, to nobody once whoever asked is gone.
#include <QPointer>
#include <QtTest>
#include <atomic>
#include <stdexcept>

#include "services/off_thread.h"

using namespace zelk;

class TestOffThread : public QObject {
  Q_OBJECT

 private slots:
  // Each placement: the work runs off this thread, the answer and the progress arrive on it.
  void resultAndProgressComeBackOnTheInterfaceThread_data() {
    QTest::addColumn<int>("where");
    QTest::newRow("pooled") << static_cast<int>(OffThread::pooled);
    QTest::newRow("own thread") << static_cast<int>(OffThread::ownThread);
  }
  void resultAndProgressComeBackOnTheInterfaceThread() {
    QFETCH(int, where);
    QObject context;
    std::atomic<QThread*> ranOn{nullptr};
    QThread* doneOn = nullptr;
    QList<int> progress;
    QList<QThread*> progressOn;
    int answer = 0;
    bool done = false;
    runOffThread<int>(
        &context,
        [&ranOn](QPromise<int>& promise) {
          ranOn = QThread::currentThread();
          promise.setProgressRange(0, 3);
          for (int i = 1; i <= 3; ++i) promise.setProgressValue(i);
          promise.addResult(42);
        },
        [&](const QFuture<int>& future) {
          doneOn = QThread::currentThread();
          answer = future.result();
          done = true;
        },
        [&](int value) {
          progress << value;
          progressOn << QThread::currentThread();
        },
        static_cast<OffThread>(where));
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(ranOn.load() != nullptr);
    QVERIFY(ranOn.load() != QThread::currentThread());
    QCOMPARE(doneOn, QThread::currentThread());
    QCOMPARE(answer, 42);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 3);
    for (QThread* thread : progressOn) QCOMPARE(thread, QThread::currentThread());
  }

  // An exception that leaves the work fails the future with that same exception.
  void aFailureArrivesAsTheWorksException() {
    QObject context;
    QString failure;
    bool done = false;
    runOffThread<void>(
        &context, [](QPromise<void>&) { throw std::runtime_error("disk on fire"); },
        [&](const QFuture<void>& future) {
          try {
            QFuture<void>(future).waitForFinished();
          } catch (const std::runtime_error& e) {
            failure = e.what();
          }
          done = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(failure, QString("disk on fire"));
  }

  // Whoever asked may go first: the work still ends, and nothing is delivered to it.
  void nothingArrivesOnceTheContextIsGone() {
    auto* context = new QObject;
    std::atomic<bool> release{false};
    bool delivered = false;
    const QFuture<int> future = runOffThread<int>(
        context,
        [&release](QPromise<int>& promise) {
          while (!release) QThread::yieldCurrentThread();
          promise.addResult(1);
        },
        [&delivered](const QFuture<int>&) { delivered = true; }, {}, OffThread::ownThread);
    delete context;
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 30000);
    // Anything queued for the context would be handled by now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
  }

  // A job needs a thread that no earlier job ran on: the services keep one instance per thread.
  void anOwnThreadIsNeverReused() {
    QObject context;
    QList<Qt::HANDLE> threads;
    int finished = 0;
    for (int i = 0; i < 3; ++i) {
      runOffThread<Qt::HANDLE>(
          &context,
          [](QPromise<Qt::HANDLE>& promise) {
            thread_local bool used = false;
            promise.addResult(used ? nullptr : QThread::currentThreadId());
            used = true;
          },
          [&](const QFuture<Qt::HANDLE>& future) {
            threads << future.result();
            ++finished;
          },
          {}, OffThread::ownThread);
      QTRY_COMPARE_WITH_TIMEOUT(finished, i + 1, 30000);
    }
    for (Qt::HANDLE thread : threads) QVERIFY(thread != nullptr);
  }

  // A cancelled future tells the work, which may end early; the end is still delivered.
  void cancellingReachesTheWork() {
    QObject context;
    bool done = false;
    bool sawCancel = false;
    QFuture<void> future = runOffThread<void>(
        &context,
        [](QPromise<void>& promise) {
          while (!promise.isCanceled()) QThread::yieldCurrentThread();
        },
        [&](const QFuture<void>& f) {
          sawCancel = f.isCanceled();
          done = true;
        });
    future.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QVERIFY(sawCancel);
  }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_off_thread.moc"
