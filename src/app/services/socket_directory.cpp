#include "services/socket_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <system_error>
#include <utility>

namespace zelk {

namespace {

QString errnoText(int error) {
  return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

QString descriptorPath(int fd) {
  return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// What the directory open as `fd` is, when it is not one of this user's own: nothing when it is
// one. With `makePrivate`, a wider mode is narrowed where nobody else could have written in it.
std::optional<QString> whyNotOwn(int fd, bool makePrivate) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errnoText(errno);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("it is not a directory");
  if (st.st_uid != ::geteuid()) return QStringLiteral("it belongs to another user");
  if ((st.st_mode & 0777) != 0700) {
    // Someone else may already have put a socket of theirs in a directory they could write in,
    // and it would stay there after a change of mode.
    if (!makePrivate || (st.st_mode & 022) != 0 || ::fchmod(fd, 0700) != 0) {
      return QStringLiteral("its mode is %1, not 0700").arg(st.st_mode & 07777, 4, 8, QChar('0'));
    }
  }
  // bind() and connect() take only a path: they go through the descriptor by its name in /proc,
  // so that name must lead to this very directory.
  struct stat reached {};
  if (::stat(QFile::encodeName(descriptorPath(fd)).constData(), &reached) != 0 ||
      reached.st_dev != st.st_dev || reached.st_ino != st.st_ino) {
    return QStringLiteral("it cannot be reached through /proc/self/fd");
  }
  return std::nullopt;
}

}  // namespace

OwnDirectory::OwnDirectory(int fd, QString path) : _fd(fd), _path(std::move(path)) {}

OwnDirectory::OwnDirectory(OwnDirectory&& other) noexcept
    : _fd(std::exchange(other._fd, -1)), _path(std::move(other._path)) {}

OwnDirectory& OwnDirectory::operator=(OwnDirectory&& other) noexcept {
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    _fd = std::exchange(other._fd, -1);
    _path = std::move(other._path);
  }
  return *this;
}

OwnDirectory::~OwnDirectory() {
  if (_fd >= 0) ::close(_fd);
}

QString OwnDirectory::reach(const QString& name) const {
  return descriptorPath(_fd) + '/' + name;
}

std::optional<OwnDirectory> OwnDirectory::open(const QString& path, QString* why) {
  return _open(path, false, why);
}

std::optional<OwnDirectory> OwnDirectory::openOrCreate(const QString& path, QString* why) {
  return _open(path, true, why);
}

std::optional<OwnDirectory> OwnDirectory::_open(const QString& path, bool create, QString* why) {
  const QString cleaned = QDir::cleanPath(path);
  const QByteArray name = QFile::encodeName(cleaned);
  auto refuse = [why](QString problem) {
    if (why != nullptr) *why = std::move(problem);
    return std::nullopt;
  };
  if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
    return refuse(errnoText(errno));
  // O_NOFOLLOW: a link is refused, never followed to wherever it points.
  const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error != ELOOP && error != ENOTDIR) return refuse(errnoText(error));
    // Refused already; looked at again only to say what it is (a link gives either error).
    struct stat st {};
    const bool link = ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    return refuse(link ? QStringLiteral("it is a symbolic link")
                       : QStringLiteral("it is not a directory"));
  }
  OwnDirectory dir(fd, cleaned);
  if (std::optional<QString> problem = whyNotOwn(fd, create)) return refuse(std::move(*problem));
  return dir;
}

std::optional<OwnDirectory> socketDirectory(QString* why) {
  QStringList problems;
  // The session's own directory, as the login manager makes it; left as it is when it is not
  // right (it is the session's, not ours to change).
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) {
    problems << QStringLiteral("XDG_RUNTIME_DIR is not set");
  } else if (!QDir::isAbsolutePath(runtime)) {
    problems << QStringLiteral("XDG_RUNTIME_DIR \"%1\" is not an absolute path").arg(runtime);
  } else {
    QString problem;
    if (std::optional<OwnDirectory> dir = OwnDirectory::open(runtime, &problem)) return dir;
    problems << QStringLiteral("XDG_RUNTIME_DIR \"%1\" is not usable (%2)").arg(runtime, problem);
  }
  // A fixed name, so that a later start finds it: one made under a random name could not be.
  // Anyone may take that name first in a shared directory; then there is no safe place at all.
  const QString fixed =
      QDir(QDir::tempPath()).filePath(QStringLiteral("zelk-suite-%1").arg(::geteuid()));
  QString problem;
  if (std::optional<OwnDirectory> dir = OwnDirectory::openOrCreate(fixed, &problem)) return dir;
  problems << QStringLiteral("\"%1\" is not usable (%2)").arg(fixed, problem);
  if (why != nullptr) *why = problems.join(QStringLiteral("; "));
  return std::nullopt;
}

}  // namespace zelk
