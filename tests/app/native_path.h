#pragma once
// A path as the window shows it: in the system's form, as the program's own texts give it.
#include <QDir>
#include <QString>

#include <filesystem>

namespace zelk::test {

inline QString nativePath(const std::filesystem::path& path) {
  return QDir::toNativeSeparators(QString::fromStdString(path.string()));
}

}  // namespace zelk::test
