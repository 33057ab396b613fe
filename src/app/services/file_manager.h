#pragma once
// Shows files where they lie, in the desktop's file manager: selected in their folder by the
// file manager that answers org.freedesktop.FileManager1 on the session bus; where none answers
// (no session bus, no such service, or the call fails), the folder opened by the desktop's
// opener for folders.
#include <QObject>
#include <QString>
#include <QStringList>

namespace zelk {

class FileManager : public QObject {
  Q_OBJECT

 public:
  static FileManager* instance();

  // `paths`: absolute, all in `folder`, which is what opens without a file manager. Returns at
  // once; handled() tells how it went.
  void showItems(const QStringList& paths, const QString& folder);

  // How long the file manager may take to answer, started on demand as it may be, before its
  // folder goes to the opener instead.
  static constexpr int kAnswerTimeoutMs = 10000;

 signals:
  // One for each showItems(): `byFileManager` false when the folder went to the opener.
  void handled(bool byFileManager);

 private:
  FileManager() = default;
  void _openFolder(const QString& folder);
};

}  // namespace zelk
