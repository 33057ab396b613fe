#pragma once
// What a job that ended well wrote, as the window names it and shows it in its folder.
#include <QString>
#include <QStringList>

namespace zelk {

struct JobOutput {
  // What the message names, absolute and in the system's form: the container, the decrypted
  // file, or the folder a packed group was unpacked into.
  QString path;
  // What the file manager shows selected: the output itself; for a group, what it unpacked at
  // the top of its folder (the folder itself when it unpacked nothing).
  QStringList items;
  // The folder that holds them, opened where no file manager can select them.
  QString folder;

  bool empty() const { return path.isEmpty(); }
};

}  // namespace zelk
