#pragma once
// What becomes of an output whose name is already taken: the user decides, never the engine.
// The engine asks before it writes anything, with every taken name at once (all the members of a
// group in one question), and asks again for a name that was free then but is taken when the
// output is put in place.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace zelk {

class TempOutput;

enum class TakenChoice {
  replace,   // the new file takes the name; the old one is gone
  keepBoth,  // the new file takes the next free "name (2).ext"
  cancel,    // nothing is written; the run ends with Cancelled
};

// Asked with the taken names (as paths the user knows); may block until the user answers. Empty:
// nobody can decide, and the run fails with OutputExists before anything is written.
using WhenTaken = std::function<TakenChoice(const std::vector<std::filesystem::path>& taken)>;

// The same answer to every question.
WhenTaken always(TakenChoice choice);

// The answer of `whenTaken` for `taken` (none asked when it is empty): OutputExists when there is
// nobody to ask, Cancelled when the answer is cancel.
TakenChoice decide(const WhenTaken& whenTaken, const std::vector<std::filesystem::path>& taken);

// `name` as it is (number 1), or with " (number)" before its extension: "notes (2).txt",
// "report.pdf (2).zelk", "README (2)".
std::filesystem::path numberedName(const std::filesystem::path& name, int number);

// Whether anything (a file, a folder, a link, dangling or not) stands at `path`.
bool nameTaken(const std::filesystem::path& path);

// One output's name: asked about when the object is made (before the work) if it is taken, and
// put in place by commit(), which asks again should the name have been taken since.
class OutputName {
 public:
  OutputName(std::filesystem::path target, WhenTaken whenTaken);
  const std::filesystem::path& target() const { return _target; }
  // Returns the name the output took.
  std::filesystem::path commit(TempOutput& out, mode_t mode);

 private:
  std::filesystem::path _target;
  WhenTaken _whenTaken;
  bool _answered = false;
  TakenChoice _answer = TakenChoice::replace;
};

// Puts `out` in place as `target` (relative to the output's folder where it was made in one) and
// returns the name it took. A free name is taken without replacing anything, atomically; a taken
// one goes as `whenTakenNow()` says, which is the answer given before the work for a name taken
// then, and a new question for a name taken since.
std::filesystem::path commitOutput(TempOutput& out, const std::filesystem::path& target,
                                   mode_t mode, const std::function<TakenChoice()>& whenTakenNow);

}  // namespace zelk
