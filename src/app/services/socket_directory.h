#pragma once
// Where the window's socket may be: only in a directory that is this user's own, so that no other
// user can listen in the window's place, connect to it, or put something under its name.
#include <QString>
#include <optional>

namespace zelk {

// A directory of this user's own: owned by the effective user, mode 0700, not a symbolic link.
// It is examined through a descriptor opened without following a link, and everything made or
// reached in it afterwards goes through that descriptor (reach()), so the directory examined is
// the directory used, whatever becomes of its name meanwhile.
class OwnDirectory {
 public:
  // `path` when it is such a directory; otherwise nothing, and `why` says what it is instead
  // ("it belongs to another user", ...).
  static std::optional<OwnDirectory> open(const QString& path, QString* why);
  // The same, made first (mode 0700) when nothing has that name. A directory of the user's whose
  // mode is wider, but that nobody else could ever write in, is made private; one that others
  // could write in is refused, as they may have put anything in it.
  static std::optional<OwnDirectory> openOrCreate(const QString& path, QString* why);

  OwnDirectory(OwnDirectory&& other) noexcept;
  OwnDirectory& operator=(OwnDirectory&& other) noexcept;
  OwnDirectory(const OwnDirectory&) = delete;
  OwnDirectory& operator=(const OwnDirectory&) = delete;
  ~OwnDirectory();

  // The directory's path as it was named, for messages.
  const QString& path() const { return _path; }
  int fd() const { return _fd; }
  // `name` in this directory by a path through its descriptor ("/proc/self/fd/N/name"), for
  // calls that take only a path (bind, connect); valid while this object lives.
  QString reach(const QString& name) const;

 private:
  OwnDirectory(int fd, QString path);
  static std::optional<OwnDirectory> _open(const QString& path, bool create, QString* why);
  int _fd = -1;
  QString _path;
};

// The directory for the window's socket: $XDG_RUNTIME_DIR when that is the user's own; else
// "zelk-suite-<uid>" in the temporary directory ($TMPDIR, else /tmp), made when missing. Both are
// found again by every later start of the same user. Nothing when neither is the user's own;
// `why` then says what each of them is.
std::optional<OwnDirectory> socketDirectory(QString* why);

}  // namespace zelk
