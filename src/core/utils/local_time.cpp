#include "utils/local_time.h"

#include <cstdlib>
#include <ctime>

namespace zelk {

void settleLocalTimeZone() {
  if (std::getenv("TZ") != nullptr) return;
  // The C library's own default when TZ is unset; a missing file means UTC both ways.
  ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace zelk
