// One encryption or decryption through the window's job path: a worker thread given the job's
// parameter map, progress and outcome coming back through its QFuture to this thread's event
// loop, exactly as the screens start them. For comparing with `zelk` on the same file.
//
//   zelk_bench_job encrypt|decrypt FILE PASSWORD_FILE [--watch]
//
// --watch follows the job's progress the way a screen does (a QFutureWatcher on this thread);
// without it nobody listens.
#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <cstdio>
#include <exception>

#include "errors.h"
#include "services/background_tasks.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4 || (args[1] != "encrypt" && args[1] != "decrypt")) {
    std::fprintf(stderr, "usage: zelk_bench_job encrypt|decrypt FILE PASSWORD_FILE [--watch]\n");
    return 2;
  }
  QFile passwordFile(args[3]);
  if (!passwordFile.open(QIODevice::ReadOnly)) return 2;
  const QString password = QString::fromUtf8(passwordFile.readLine()).trimmed();
  const bool watch = args.size() > 4 && args[4] == "--watch";

  QFuture<void> job = args[1] == "encrypt" ? zelk::encryptFilesInBackground({args[2]}, password)
                                           : zelk::decryptFileInBackground(args[2], password);
  QFutureWatcher<void> watcher;
  int reports = 0;
  if (watch) {
    QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, [&](int) { ++reports; });
  }
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &app, &QCoreApplication::quit);
  watcher.setFuture(job);
  if (!job.isFinished()) app.exec();
  try {
    job.waitForFinished();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zelk::errorText(e).c_str());
    return 1;
  }
  return watch && reports == 0 ? 1 : 0;
}
