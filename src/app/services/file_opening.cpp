#include "services/file_opening.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "errors.h"
#include "logger.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "pages/home_page_state.h"
#include "pages/screen_job.h"
#include "services/transient_messages.h"

namespace zelk {

namespace {

constexpr int kHandOverWaitMs = 3000;

QObject* shownScreen(QQuickWindow* window) {
  auto* home = window->findChild<QQuickItem*>("homePage");
  return home == nullptr ? nullptr : home->property("content").value<QObject*>();
}

template <typename State>
State* stateOf(QQuickWindow* window) {
  QObject* screen = shownScreen(window);
  return screen == nullptr ? nullptr : screen->property("viewState").value<State*>();
}

}  // namespace

QStringList pathsFromArguments(const QStringList& arguments, const QString& base) {
  QStringList paths;
  for (const QString& argument : arguments) {
    // Only a whole address: "file:notes" is a name a user may give a file.
    const QUrl url(argument, QUrl::StrictMode);
    if (argument.startsWith("file://", Qt::CaseInsensitive) && url.isValid() && url.isLocalFile()) {
      // This computer by its name is this computer; another host's file stays an address that
      // names no file here.
      if (url.host().compare("localhost", Qt::CaseInsensitive) == 0)
        paths << url.path(QUrl::FullyDecoded);
      else
        paths << url.toLocalFile();
    } else {
      paths << QDir::cleanPath(QDir(base).absoluteFilePath(argument));
    }
  }
  return paths;
}

void openFiles(QQuickWindow* window, const QStringList& paths) {
  if (window == nullptr || paths.isEmpty()) return;
  QQmlEngine* engine = qmlEngine(window);
  QStringList containers, others;
  for (const QString& path : paths) {
    if (!QFileInfo::exists(path)) {
      TransientMessages::instance()->show(
          QString::fromStdString(fileDoesNotExist(path.toStdString())));
      continue;
    }
    (path.endsWith(".zelk", Qt::CaseInsensitive) ? containers : others) << path;
  }
  auto* page = window->findChild<HomePageState*>();
  if (page == nullptr || (containers.isEmpty() && others.isEmpty())) return;
  if (others.isEmpty()) {
    page->showSection("decryption");
    if (auto* state = stateOf<DecryptionViewState>(window)) {
      if (state->busy()) {
        TransientMessages::instance()->show(translateIn(engine, "files_locked_during_job"));
        return;
      }
      state->_setDecryptionFile(containers.first());
      logger().info("Opened for decryption: " + containers.first().toStdString());
    }
    if (containers.size() > 1)
      TransientMessages::instance()->show(translateIn(engine, "containers_one_at_a_time"));
    return;
  }
  page->showSection("encryption");
  if (auto* state = stateOf<EncryptionViewState>(window)) {
    if (state->busy()) {
      TransientMessages::instance()->show(translateIn(engine, "files_locked_during_job"));
      return;
    }
    state->_addEncryptionFiles(others);
    for (const QString& path : others)
      logger().info("Opened for encryption: " + path.toStdString());
  }
  if (!containers.isEmpty())
    TransientMessages::instance()->show(translateIn(engine, "containers_one_at_a_time"));
}

QString SingleInstance::socketPath() {
  // Qt makes the runtime directory private (0700) when it has to create it.
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("QT_QPA_PLATFORM", "none");
  display.replace(QRegularExpression("[^A-Za-z0-9._-]"), "_");
  return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
      .filePath("zelk-suite-" + display + ".socket");
}

bool SingleInstance::handOver(const QStringList& paths) {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(kHandOverWaitMs)) return false;
  socket.write(paths.join('\n').toUtf8() + '\0');
  if (!socket.waitForBytesWritten(kHandOverWaitMs)) return false;
  // The window answers once it has the files, so they are never lost with this process.
  return socket.waitForReadyRead(kHandOverWaitMs) && socket.read(1) == "1";
}

SingleInstance::SingleInstance(QQuickWindow* window, QObject* parent)
    : QObject(parent), _window(window), _server(new QLocalServer(this)) {
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        _pending.remove(socket);
        socket->deleteLater();
      });
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        QByteArray& received = _pending[socket];
        received += socket->readAll();
        if (!received.endsWith('\0')) return;
        received.chop(1);
        const QStringList paths = QString::fromUtf8(received).split('\n', Qt::SkipEmptyParts);
        _pending.remove(socket);
        socket->write("1");
        socket->flush();
        _window->show();
        _window->raise();
        _window->requestActivate();
        openFiles(_window, paths);
      });
    }
  });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen() {
  const QString path = socketPath();
  if (_server->listen(path)) return true;
  // Nobody answered on it (handOver was tried first): a crashed run's socket.
  QLocalServer::removeServer(path);
  return _server->listen(path);
}

}  // namespace zelk
