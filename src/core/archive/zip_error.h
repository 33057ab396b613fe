#pragma once
// libzip's text for the error code that zip_open() reports.
#include <string>

namespace zelk {

std::string zipOpenError(int code);

}  // namespace zelk
