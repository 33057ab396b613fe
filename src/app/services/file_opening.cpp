#include "services/file_opening.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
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

// True when the process at the other end of the connected local socket `fd` runs as this user.
bool peerIsThisUser(qintptr fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return fd >= 0 &&
         ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         length == sizeof peer && peer.uid == ::geteuid();
}

// True when `name` in `dir` is a socket of this user's: only such a one can be a window to talk
// to (none other can be in that directory; this makes sure before anything is sent).
bool isOwnSocket(const OwnDirectory& dir, const QString& name) {
  struct stat st {};
  return ::fstatat(dir.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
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
    if (auto* state = page->screenStateAs<DecryptionViewState>()) {
      if (state->busy()) {
        TransientMessages::instance()->show(translateIn(engine, "files_locked_during_job"));
        return;
      }
      // Several are chosen together, as the screen's own dialog chooses them.
      state->_setDecryptionFiles(containers);
      for (const QString& path : containers)
        logger().info("Opened for decryption: " + path.toStdString());
    }
    return;
  }
  page->showSection("encryption");
  if (auto* state = page->screenStateAs<EncryptionViewState>()) {
    if (state->busy()) {
      TransientMessages::instance()->show(translateIn(engine, "files_locked_during_job"));
      return;
    }
    state->_addEncryptionFiles(others);
    for (const QString& path : others)
      logger().info("Opened for encryption: " + path.toStdString());
  }
  if (!containers.isEmpty())
    TransientMessages::instance()->show(translateIn(engine, "containers_on_their_own"));
}

QString SingleInstance::socketName() {
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("QT_QPA_PLATFORM", "none");
  display.replace(QRegularExpression("[^A-Za-z0-9._-]"), "_");
  return "zelk-suite-" + display + ".socket";
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList& paths, QString* why) {
  auto notPossible = [why](const QString& problem) {
    if (why != nullptr) *why = problem;
    return HandOver::notPossible;
  };
  QByteArray message;
  for (const QString& path : paths) {
    // What the window would refuse is not sent: this start shows it in a window of its own.
    if (!path.startsWith('/') || path.contains(QChar(0)))
      return notPossible("\"" + path +
                         "\" cannot be handed over (only an absolute path without NUL can)");
    message += path.toUtf8();
    message += '\0';
  }
  message += '\0';
  if (paths.size() > kMaxPaths || message.size() > kMaxBytes) {
    return notPossible(QStringLiteral("%1 files are more than one start hands to the open window "
                                      "(at most %2 paths and %3 bytes)")
                           .arg(paths.size())
                           .arg(kMaxPaths)
                           .arg(kMaxBytes));
  }
  QString problem;
  const std::optional<OwnDirectory> dir = socketDirectory(&problem);
  if (!dir)
    return notPossible("No directory of this user's own for the window's socket (" + problem + ")");
  if (!isOwnSocket(*dir, socketName())) return HandOver::noWindow;
  QLocalSocket socket;
  socket.connectToServer(dir->reach(socketName()));
  if (!socket.waitForConnected(kHandOverWaitMs)) return HandOver::noWindow;
  if (!peerIsThisUser(socket.socketDescriptor()))
    return notPossible("The window's socket \"" + dir->path() + "/" + socketName() +
                       "\" is served by another user");
  socket.write(message);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kHandOverWaitMs)) return HandOver::noWindow;
  }
  // The window answers once it has the files, so they are never lost with this process.
  return socket.waitForReadyRead(kHandOverWaitMs) && socket.read(1) == "1" ? HandOver::taken
                                                                           : HandOver::noWindow;
}

SingleInstance::SingleInstance(QQuickWindow* window, QObject* parent)
    : QObject(parent), _window(window), _server(std::make_unique<QLocalServer>()) {
  // The socket itself is the user's alone, too (mode 0700).
  _server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(_server.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = _server->nextPendingConnection()) _accept(socket);
  });
}

SingleInstance::~SingleInstance() {
  // The connections and the server go while the directory they are reached through is open.
  for (QLocalSocket* socket : _server->findChildren<QLocalSocket*>()) socket->disconnect(this);
  _server.reset();
}

bool SingleInstance::listen(QString* why) {
  _server->close();
  QString problem;
  _directory = socketDirectory(&problem);
  if (!_directory) {
    if (why != nullptr)
      *why = "No directory of this user's own for the window's socket (" + problem + ")";
    return false;
  }
  const QString path = _directory->reach(socketName());
  if (_server->listen(path)) return true;
  // Nobody answered on it (handOver was tried first): a crashed run's socket.
  QLocalServer::removeServer(path);
  if (_server->listen(path)) return true;
  if (why != nullptr) *why = "Cannot listen on " + _directory->path() + "/" + socketName();
  _directory.reset();
  return false;
}

QString SingleInstance::socketPath() const {
  if (!_directory || !_server->isListening()) return {};
  return _directory->path() + "/" + socketName();
}

void SingleInstance::_accept(QLocalSocket* socket) {
  if (_pending.size() >= kMaxConnections) {
    _drop(socket, QStringLiteral("more than %1 later starts at once").arg(kMaxConnections));
    return;
  }
  // The directory and the socket's mode keep others out already; this holds even should one of
  // them be wrong.
  if (!peerIsThisUser(socket->socketDescriptor())) {
    _drop(socket, QStringLiteral("it came from another user"));
    return;
  }
  _pending.insert(socket, Incoming{});
  // Nor does the socket hold more for it than a message may be.
  socket->setReadBufferSize(kMaxBytes + 1);
  connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
    _pending.remove(socket);
    socket->deleteLater();
  });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
  QTimer::singleShot(_timeLimit, socket, [this, socket] {
    if (_pending.contains(socket)) {
      _drop(socket, QStringLiteral("its message did not end within %1 ms").arg(_timeLimit.count()));
    }
  });
  if (socket->bytesAvailable() > 0) _read(socket);
}

void SingleInstance::_read(QLocalSocket* socket) {
  const auto found = _pending.find(socket);
  if (found == _pending.end()) {
    // Answered already: anything more is not read, and not kept either.
    socket->readAll();
    return;
  }
  Incoming& in = *found;
  in.received += socket->readAll();
  if (in.received.size() > kMaxBytes) {
    _drop(socket, QStringLiteral("its message is longer than %1 bytes").arg(kMaxBytes));
    return;
  }
  bool ended = false;
  for (; in.scanned < in.received.size(); ++in.scanned) {
    if (in.received[in.scanned] != '\0') continue;
    // An empty path is the end of the message.
    if (in.scanned == in.pathStart) {
      ended = true;
      break;
    }
    if (++in.paths > kMaxPaths) {
      _drop(socket, QStringLiteral("its message holds more than %1 paths").arg(kMaxPaths));
      return;
    }
    in.pathStart = in.scanned + 1;
  }
  if (!ended) return;
  if (in.scanned + 1 != in.received.size()) {
    _drop(socket, QStringLiteral("it sent bytes after the end of its message"));
    return;
  }
  QStringList paths;
  const QList<QByteArray> parts = in.received.first(in.scanned).split('\0');
  // The last part is what follows the last path's NUL: the empty end.
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    // Each path on its own, as it came: a byte order mark is a character of the name.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString path = utf8.decode(parts[i]);
    if (utf8.hasError()) {
      _drop(socket, QStringLiteral("its message is not UTF-8"));
      return;
    }
    if (!path.startsWith('/')) {
      _drop(socket, QStringLiteral("its message holds a path that is not absolute"));
      return;
    }
    paths << path;
  }
  _take(socket, paths);
}

void SingleInstance::_drop(QLocalSocket* socket, const QString& reason) {
  _pending.remove(socket);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  logger().warning("Refused the files that a later start handed over: " + reason.toStdString());
  emit refused(reason);
}

void SingleInstance::_take(QLocalSocket* socket, const QStringList& paths) {
  _pending.remove(socket);
  socket->write("1");
  socket->flush();
  // Nothing more is read from it; it goes when its start ends or hangs up.
  socket->disconnectFromServer();
  emit received(paths);
  _window->show();
  _window->raise();
  _window->requestActivate();
  openFiles(_window, paths);
}

}  // namespace zelk
