/*
 * Turns a libzip error code into text, copied before zip_error_fini frees the error's own.
 */
#include "archive/zip_error.h"

#include <zip.h>

namespace zelk {

std::string zipOpenError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace zelk
