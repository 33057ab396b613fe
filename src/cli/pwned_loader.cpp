#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "l10n.h"
#include "pwned.h"
#include "pwned_module.h"

namespace zelk::cli {

namespace {

// The module's place is fixed relative to this program (the same in the build tree and in an
// installation), so neither the working directory nor the environment can choose what is loaded.
std::filesystem::path modulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    throw std::runtime_error(format(tr("cannot find zelk's own location: %s"), error.message()));
  return (self.parent_path() / ZELK_PWNED_MODULE).lexically_normal();
}

}  // namespace

int printBreachCount(const Secret& password, const std::optional<std::string>& authorities) {
  const std::filesystem::path path = modulePath();
  // Never closed: Qt keeps threads and handlers of its own until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    throw std::runtime_error(format(tr("the network part of zelk pwned cannot be loaded: %s"),
                                    std::string(why ? why : path.string())));
  }
  auto entry = reinterpret_cast<ZelkPwnedPrintBreachCount>(::dlsym(module, kZelkPwnedEntry));
  if (!entry)
    throw std::runtime_error(
        format(tr("the network part of zelk pwned is damaged: %s"), path.string()));
  std::array<char, 1024> failure{};
  const int status =
      entry(password.data(), password.size(), authorities ? authorities->c_str() : nullptr,
            failure.data(), failure.size());
  if (status != 0) throw std::runtime_error(failure.data());
  return 0;
}

}  // namespace zelk::cli
