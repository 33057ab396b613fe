#pragma once
// Files handed to the program: on its command line (as the menu and file managers pass them), or
// by a second start while the window is open, which hands them over and ends.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "services/socket_directory.h"

class QLocalServer;
class QLocalSocket;
class QQuickWindow;

namespace zelk {

// The paths of `arguments`: file:// addresses as local paths, other texts as paths, a relative
// one made absolute against `base` (the directory the program was started in).
QStringList pathsFromArguments(const QStringList& arguments, const QString& base);

// Shows `paths` in `window`: containers (".zelk", any case) alone on the decryption screen, all
// of them chosen; other files on the standard encryption screen, all of them (containers among
// them are left out, and a message says that they open on their own). A file that does not exist is named in a message
// and left out; when none is left, the shown section stays. Each file shown is logged.
void openFiles(QQuickWindow* window, const QStringList& paths);

// One window per user session and display: the first start listens on a socket in a directory of
// the user's own (socket_directory.h); a later one hands its files to it and ends.
//
// A hand-over is one message: each path in UTF-8 followed by a NUL byte (a path cannot hold one),
// and one more NUL at the end. The window takes at most kMaxPaths paths and kMaxBytes bytes in
// all, sent within its time limit from the connection; a connection that exceeds either, whose
// message is malformed (bytes after its end, a text that is not UTF-8, a path that is not
// absolute) or that comes from another user is dropped without acting on any of it. A message
// taken is answered with "1" once the window has the files.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxPaths = 4096;
  static constexpr qsizetype kMaxBytes = 1024 * 1024;
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};
  // Later starts served at the same time: beyond them a connection is dropped at once, so that
  // what the window holds for them stays bounded too.
  static constexpr int kMaxConnections = 8;

  enum class HandOver {
    taken,     // a window took the files (it is raised then)
    noWindow,  // no window answered: this start is the one to listen
    // No directory of the user's own for the socket, or files that one message cannot carry:
    // this start opens a window of its own and leaves the socket alone.
    notPossible,
  };

  // The socket's name in its directory, for this display.
  static QString socketName();
  // Hands `paths` to a running window; `why` says why when that is not possible.
  static HandOver handOver(const QStringList& paths, QString* why = nullptr);

  explicit SingleInstance(QQuickWindow* window, QObject* parent = nullptr);
  ~SingleInstance() override;
  // How long a later start may take from its connection to the end of its message.
  void setTimeLimit(std::chrono::milliseconds limit) { _timeLimit = limit; }
  // Listens for later starts; a socket left by a crashed run is taken over. False when it cannot,
  // with `why` (the place and the reason).
  bool listen(QString* why = nullptr);
  // The socket listened on, by its directory's name; empty while not listening.
  QString socketPath() const;

 signals:
  // A later start's message was taken: these paths are opened now.
  void received(const QStringList& paths);
  // A connection was dropped without acting on anything it sent.
  void refused(const QString& reason);

 private:
  struct Incoming {
    QByteArray received;
    qsizetype scanned = 0;    // bytes looked at for the end of a path
    qsizetype pathStart = 0;  // where the path being received starts
    int paths = 0;            // paths ended so far
  };
  void _accept(QLocalSocket* socket);
  void _read(QLocalSocket* socket);
  void _drop(QLocalSocket* socket, const QString& reason);
  void _take(QLocalSocket* socket, const QStringList& paths);

  QQuickWindow* _window;
  std::chrono::milliseconds _timeLimit = kDefaultTimeLimit;
  // Held open while listening: the socket is reached through it, and removed through it at the
  // end, so the server goes before it.
  std::optional<OwnDirectory> _directory;
  QHash<QLocalSocket*, Incoming> _pending;  // what each later start sent so far
  std::unique_ptr<QLocalServer> _server;
};

}  // namespace zelk
