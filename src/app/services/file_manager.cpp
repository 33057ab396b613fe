#include "services/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

#include "logger.h"

namespace zelk {

namespace {

const char kService[] = "org.freedesktop.FileManager1";
const char kObject[] = "/org/freedesktop/FileManager1";
const char kInterface[] = "org.freedesktop.FileManager1";

}  // namespace

FileManager* FileManager::instance() {
  static FileManager* const manager = new FileManager;  // lives as long as the program
  return manager;
}

void FileManager::showItems(const QStringList& paths, const QString& folder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (paths.isEmpty() || !bus.isConnected()) return _openFolder(folder);
  QStringList uris;
  for (const QString& path : paths) uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kInterface, "ShowItems");
  // No startup notification of our own to hand on: the file manager starts its own.
  call << uris << QString();
  // Asynchronous: a file manager that the bus has to start first must not freeze the window.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, folder](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusPendingReply<> reply = *done;
            if (reply.isError()) {
              logger().info("No file manager showed the output (" +
                            reply.error().name().toStdString() + "); opening its folder");
              return _openFolder(folder);
            }
            emit handled(true);
          });
}

void FileManager::_openFolder(const QString& folder) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    logger().warning("The folder could not be opened: " + folder.toStdString());
  }
  emit handled(false);
}

}  // namespace zelk
