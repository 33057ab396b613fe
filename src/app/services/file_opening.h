#pragma once
// Files handed to the program: on its command line (as the menu and file managers pass them), or
// by a second start while the window is open, which hands them over and ends.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QQuickWindow;

namespace zelk {

// The paths of `arguments`: file:// addresses as local paths, other texts as paths, a relative
// one made absolute against `base` (the directory the program was started in).
QStringList pathsFromArguments(const QStringList& arguments, const QString& base);

// Shows `paths` in `window`: one container (".zelk", any case) on the decryption screen; other
// files on the standard encryption screen, all of them (containers among them are left out, and
// a message says that they open one at a time). A file that does not exist is named in a message
// and left out; when none is left, the shown section stays. Each file shown is logged.
void openFiles(QQuickWindow* window, const QStringList& paths);

// One window per user session and display: the first start listens on a socket in the user's
// private runtime directory; a later one hands its files to it and ends.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket for this user and display.
  static QString socketPath();
  // Hands `paths` to a running window; true when one took them (it is raised then).
  static bool handOver(const QStringList& paths);

  explicit SingleInstance(QQuickWindow* window, QObject* parent = nullptr);
  ~SingleInstance() override;
  // Listens for later starts; a socket left by a crashed run is taken over.
  bool listen();

 private:
  QQuickWindow* _window;
  QLocalServer* _server;
  QHash<QLocalSocket*, QByteArray> _pending;  // what each later start sent so far
};

}  // namespace zelk
