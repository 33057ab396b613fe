// A file manager as the session bus knows one, for the tests alone: it owns
// org.freedesktop.FileManager1 and answers ShowItems, ShowFolders and ShowItemProperties by
// writing each call to standard output, one line each: the method, then every URI, then the
// startup id, separated by tabs. "ready" comes first, once the name is owned. It shows nothing.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QStringList>
#include <cstdio>

namespace {

class FileManager1 : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public slots:
  Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
    record("ShowItems", uris, startupId);
  }
  Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId) {
    record("ShowFolders", uris, startupId);
  }
  Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString& startupId) {
    record("ShowItemProperties", uris, startupId);
  }

 private:
  static void record(const char* method, const QStringList& uris, const QString& startupId) {
    const QString line = QString::fromLatin1(method) + '\t' + uris.join('\t') + '\t' + startupId;
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  FileManager1 manager;
  if (!bus.isConnected() ||
      !bus.registerObject("/org/freedesktop/FileManager1", &manager,
                          QDBusConnection::ExportScriptableSlots) ||
      !bus.registerService("org.freedesktop.FileManager1")) {
    std::fprintf(stderr, "file_manager_stub: %s\n", bus.lastError().message().toUtf8().constData());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "file_manager_stub.moc"
