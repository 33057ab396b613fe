// The busy bar's reckoning of a job: the key derivation until the engine first tells bytes, then
// the share, the speed since that first report and the time left, as the bar writes them.
#include <QtTest>
#include <cstdint>

#include "pages/screen_job.h"
#include "services/background_tasks.h"

using namespace zelk;

namespace {

// One call of advance(). Steps and bytes are running totals, not increments, and ms also counts
// the time before the first report.
struct Report {
  int steps;
  std::uint64_t bytes;
  qint64 ms;
};

}  // namespace

// Lets a list of reports be a column of a data table; the macro must stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Report>)

class TestJobProgress : public QObject {
  Q_OBJECT

 private slots:
  void derivingUntilTheFirstReport() {
    JobProgress progress;
    progress.start();
    QVERIFY(progress.deriving());
    QCOMPARE(progress.detail(), QString());
    QCOMPARE(progress.share(), 0.0);
    // However long the derivation took, it is not the payload's pace.
    progress.advance(0, 0, 60000);
    // Even a report of zero steps and zero bytes ends the derivation.
    QVERIFY(!progress.deriving());
    QCOMPARE(progress.detail(), QString("0 %"));
    // -1 means not known yet: a single report gives no interval to measure.
    QCOMPARE(progress.secondsLeft(), -1);
    QCOMPARE(progress.bytesPerSecond(), -1.0);
    // A new job derives again.
    progress.start();
    QVERIFY(progress.deriving());
  }

  void shareSpeedAndTimeLeft_data() {
    QTest::addColumn<QList<Report>>("reports");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("secondsLeft");
    const std::uint64_t mib = 1 << 20;
    QTest::newRow("first report only") << QList<Report>{{3, 1 * mib, 5000}} << "0 %" << -1;
    QTest::newRow("too soon for a speed")
        << QList<Report>{{0, 0, 5000}, {100, 30 * mib, 5400}} << "10 %" << -1;
    // 10 MiB in 500 ms make 20.0, but 5 steps of 1000 are too few for an estimate; the percentage
    // is cut to 0.
    QTest::newRow("a speed, no time left yet")
        << QList<Report>{{0, 0, 5000}, {5, 10 * mib, 5500}} << "0 %   20.0 MB/s" << -1;
    QTest::newRow("speed and time left")
        << QList<Report>{{0, 0, 5000}, {500, 150 * mib, 7000}}
        << QString::fromUtf8("50 %   75.0 MB/s   \u2248 0:02") << 2;
    // 30 MiB and 100 steps in the 10 s between the reports: 3.0 MB/s, and 800 steps left take 80
    // s. Counted from zero, the speed would be 2.0.
    QTest::newRow("measured from the first report, not from the start")
        << QList<Report>{{100, 30 * mib, 20000}, {200, 60 * mib, 30000}}
        << QString::fromUtf8("20 %   3.0 MB/s   \u2248 1:20") << 80;
    QTest::newRow("minutes") << QList<Report>{{0, 0, 0}, {10, 3 * mib, 10000}}
                             << QString::fromUtf8("1 %   0.3 MB/s   \u2248 16:30") << 990;
    // 10 steps took 40 s, so the other 990 need 3960 s; 0.025 MB/s rounds to 0.0.
    QTest::newRow("hours") << QList<Report>{{0, 0, 0}, {10, 1 * mib, 40000}}
                           << QString::fromUtf8("1 %   0.0 MB/s   \u2248 1:06:00") << 3960;
    QTest::newRow("done") << QList<Report>{{0, 0, 0}, {1000, 300 * mib, 3000}}
                          << QString::fromUtf8("100 %   100.0 MB/s   \u2248 0:00") << 0;
  }
  void shareSpeedAndTimeLeft() {
    QFETCH(QList<Report>, reports);
    QFETCH(QString, detail);
    QFETCH(int, secondsLeft);
    JobProgress progress;
    progress.start();
    // Order matters: the first report is the baseline for speed and time left.
    for (const Report& r : reports) progress.advance(r.steps, r.bytes, r.ms);
    QVERIFY(!progress.deriving());
    QCOMPARE(progress.detail(), detail);
    QCOMPARE(progress.secondsLeft(), secondsLeft);
    // The share keeps the fraction that the text drops: 5 steps give 0.005 beside "0 %".
    QCOMPARE(progress.share(), double(reports.last().steps) / kJobProgressSteps);
  }

  void durations_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << "0:00";
    QTest::newRow("seconds") << 7 << "0:07";
    QTest::newRow("a minute") << 60 << "1:00";
    QTest::newRow("minutes") << 754 << "12:34";
    QTest::newRow("an hour less a second") << 3599 << "59:59";
    // From 3600 s on an hours field appears, and the minutes are then padded to two digits.
    QTest::newRow("an hour") << 3600 << "1:00:00";
    QTest::newRow("hours") << 3723 << "1:02:03";
  }
  void durations() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(JobProgress::durationText(seconds), text);
  }
};

// No window is needed, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestJobProgress)
#include "tst_job_progress.moc"
