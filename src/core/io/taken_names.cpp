/*
 * Settles what happens when an output's name is in use. An OutputName asks at construction if its
 * target is taken and keeps the answer; commit() then tries the free name first and falls back on
 * that answer, or on a fresh question if none was given. The choice selects between replacing,
 * numbering and discarding the temporary output.
 */
#include "io/taken_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "errors.h"
#include "io/temp_files.h"

namespace zelk {

namespace fs = std::filesystem;

WhenTaken always(TakenChoice choice) {
  return [choice](const std::vector<fs::path>&) { return choice; };
}

TakenChoice decide(const WhenTaken& whenTaken, const std::vector<fs::path>& taken) {
  if (taken.empty()) return TakenChoice::replace;  // nothing to replace
  if (!whenTaken) throw OutputExists(taken.front());
  const TakenChoice choice = whenTaken(taken);
  if (choice == TakenChoice::cancel) throw Cancelled();
  return choice;
}

fs::path numberedName(const fs::path& name, int number) {
  // Only the last extension counts: "a.tar.gz" with number 2 becomes "a.tar (2).gz".
  if (number <= 1) return name;
  const fs::path file = name.filename();
  return name.parent_path() /
         (file.stem().string() + " (" + std::to_string(number) + ")" + file.extension().string());
}

bool nameTaken(const fs::path& path) {
  // lstat does not follow links, so a dangling link counts as taken too.
  struct stat st {};
  // Anything that cannot even be examined counts as taken: the write would report why.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

OutputName::OutputName(fs::path target, WhenTaken whenTaken)
    : _target(std::move(target)), _whenTaken(std::move(whenTaken)) {
  if (nameTaken(_target)) {
    _answer = decide(_whenTaken, {_target});
    _answered = true;
  }
}

fs::path OutputName::commit(TempOutput& out, mode_t mode) {
  return commitOutput(out, _target, mode,
                      [this] { return _answered ? _answer : decide(_whenTaken, {_target}); });
}

fs::path commitOutput(TempOutput& out, const fs::path& target, mode_t mode,
                      const std::function<TakenChoice()>& whenTakenNow) {
  // The free name is tried even after an earlier answer: if the old file has gone meanwhile, the
  // choice is not needed.
  if (out.commitIfFree(target, mode)) return target;
  const TakenChoice choice = whenTakenNow();
  switch (choice) {
    case TakenChoice::replace:
      out.commitReplacing(target, mode);
      return target;
    case TakenChoice::keepBoth:
      return out.commitKeepingExisting([&](int i) { return numberedName(target, i); }, mode);
    case TakenChoice::cancel:
      break;
  }
  // decide() throws Cancelled itself, so this point is reached only when the callback returns
  // cancel directly.
  out.discard();
  throw Cancelled();
}

}  // namespace zelk
