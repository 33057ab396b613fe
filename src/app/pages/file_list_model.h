#pragma once
// The encryption screen's files as lines for its list: each path split into its name and its
// folder (in the platform's own form), its size as the summary writes sizes, and what the file
// system said of it when it was added (a folder, nothing there). The state sets the lines; the
// list only draws them.
#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace zelk {

class FileListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The encryption screen's state owns its list.")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // What a path was when it was added. Only a file is encrypted; the job skips the others or
  // fails on them, as it always has.
  enum class Kind { file, folder, missing, other };
  struct Line {
    QString path;
    qint64 bytes = 0;  // 0 for what is not a file
    Kind kind = Kind::file;
    bool operator==(const Line&) const = default;
  };
  enum Role {
    PathRole = Qt::UserRole + 1,
    NameRole,
    FolderRole,
    // "1.50 MB" for a file; empty for what is not one.
    SizeTextRole,
    // The catalogue key of the line's mark ("folder_not_encrypted", "path_missing"), or empty.
    MarkKeyRole,
  };

  explicit FileListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(_lines.size()); }
  const QList<Line>& lines() const { return _lines; }
  // Takes the new lines. Lines added at the end, or one line taken out, change only those rows,
  // so that the list keeps the others (and the focus on them); anything else starts it afresh.
  void setLines(QList<Line> lines);

  // A size as the screen writes it, in the summary and on each line: megabytes of 1048576
  // bytes, two decimals after a point, " MB".
  static QString megabytesText(double megabytes);
  static QString sizeText(qint64 bytes);
  static QString nameOf(const QString& path);
  static QString folderOf(const QString& path);
  static QString markKeyOf(Kind kind);

 signals:
  void countChanged();

 private:
  QList<Line> _lines;
};

}  // namespace zelk
