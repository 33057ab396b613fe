/*
 * Turns a list of paths, recorded with size and kind, into rows a QML list can draw. setLines
 * compares the new list with the held one and announces the smallest change it recognises, so
 * untouched rows survive. data then works out each role's text on demand from the stored line
 * through the static helpers, which need no model and never touch the stored lines.
 */
#include "pages/file_list_model.h"

#include <QDir>
#include <QFileInfo>

namespace zelk {

namespace {

constexpr double kBytesPerMB = 1048576.0;

// A dropped folder may come with a closing separator; its name is then the last part before it.
QString withoutClosingSeparators(const QString& path) {
  QString trimmed = path;
  // Stops at one character, so "/" stays "/" instead of becoming an empty path.
  while (trimmed.size() > 1 && (trimmed.endsWith('/') || trimmed.endsWith(QDir::separator()))) {
    trimmed.chop(1);
  }
  return trimmed;
}

}  // namespace

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // An empty QVariant answers an invalid index, which keeps the list access below in range.
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const Line& line = _lines[index.row()];
  switch (role) {
    case PathRole:
      return QDir::toNativeSeparators(line.path);
    case NameRole:
      return nameOf(line.path);
    case FolderRole:
      return folderOf(line.path);
    case SizeTextRole:
      return line.kind == Kind::file ? sizeText(line.bytes) : QString();
    case MarkKeyRole:
      return markKeyOf(line.kind);
    default:
      return {};
  }
}

QHash<int, QByteArray> FileListModel::roleNames() const {
  return {{PathRole, "path"},
          {NameRole, "name"},
          {FolderRole, "folder"},
          {SizeTextRole, "sizeText"},
          {MarkKeyRole, "markKey"}};
}

void FileListModel::setLines(QList<Line> lines) {
  const qsizetype before = _lines.size();
  const qsizetype after = lines.size();
  // The length test comes first because std::equal reads as many new lines as there are old ones.
  // Filling an empty list also lands here, as rows 0 to after - 1.
  if (after > before && std::equal(_lines.begin(), _lines.end(), lines.begin())) {
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(after - 1));
    _lines = std::move(lines);
    endInsertRows();
  } else if (after == before - 1) {
    // Finds the first row that differs: {a, b, c} becoming {a, c} gives 1, and the tails after it
    // must match. If the last line went, gone equals after and both tails are empty.
    qsizetype gone = 0;
    while (gone < after && _lines[gone] == lines[gone]) ++gone;
    if (std::equal(lines.begin() + gone, lines.end(), _lines.begin() + gone + 1)) {
      beginRemoveRows({}, static_cast<int>(gone), static_cast<int>(gone));
      _lines = std::move(lines);
      endRemoveRows();
    } else {
      beginResetModel();
      _lines = std::move(lines);
      endResetModel();
    }
  } else if (lines != _lines) {
    beginResetModel();
    _lines = std::move(lines);
    endResetModel();
  }
  // An equal list reaches this point without any signal; a reset that keeps the length leaves the
  // count silent too.
  if (_lines.size() != before) emit countChanged();
}

QString FileListModel::megabytesText(double megabytes) {
  return QString::number(megabytes, 'f', 2) + " MB";
}

QString FileListModel::sizeText(qint64 bytes) {
  return megabytesText(static_cast<double>(bytes) / kBytesPerMB);
}

QString FileListModel::nameOf(const QString& path) {
  const QString trimmed = withoutClosingSeparators(path);
  const QString name = QFileInfo(trimmed).fileName();
  return name.isEmpty() ? QDir::toNativeSeparators(trimmed) : name;
}

QString FileListModel::folderOf(const QString& path) {
  const QString trimmed = withoutClosingSeparators(path);
  if (QFileInfo(trimmed).fileName().isEmpty()) return {};  // the root itself
  return QDir::toNativeSeparators(QFileInfo(trimmed).path());
}

QString FileListModel::markKeyOf(Kind kind) {
  switch (kind) {
    case Kind::folder:
      return "folder_not_encrypted";
    case Kind::missing:
      return "path_missing";
    case Kind::file:
    case Kind::other:
      break;
  }
  return {};
}

}  // namespace zelk
