// One encryption or decryption through the window's job path: a worker thread given the job's
// parameter map, progress and outcome coming back through its QFuture to this thread's event
// loop, exactly as the screens start them. For comparing with `zelk` on the same file.
//
//   zelk_bench_job encrypt|decrypt FILE PASSWORD_FILE [--watch]
//   zelk_bench_job encrypt PASSWORD_FILE --group FILE...
//
// --group encrypts the files as one packed group, as the screen does with several files (the
// group's container is decrypted, and so unpacked, with decrypt).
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
  const bool group = args.size() > 3 && args[1] == "encrypt" && args[3] == "--group";
  if (args.size() < 4 || (args[1] != "encrypt" && args[1] != "decrypt") ||
      (group && args.size() < 5)) {
    std::fprintf(stderr,
                 "usage: zelk_bench_job encrypt|decrypt FILE PASSWORD_FILE [--watch]\n"
                 "       zelk_bench_job encrypt PASSWORD_FILE --group FILE...\n");
    return 2;
  }
  QFile passwordFile(group ? args[2] : args[3]);
  if (!passwordFile.open(QIODevice::ReadOnly)) return 2;
  const QString password = QString::fromUtf8(passwordFile.readLine()).trimmed();
  const bool watch = !group && args.size() > 4 && args[4] == "--watch";

  QFuture<void> job = group                  ? zelk::encryptFilesInBackground(args.mid(4), password)
                      : args[1] == "encrypt" ? zelk::encryptFilesInBackground({args[2]}, password)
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
