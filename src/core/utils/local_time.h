#pragma once

namespace zelk {

// Where TZ is unset, sets it to the zone the C library uses then (":/etc/localtime"). Unset, the
// library looks at that file again on every conversion of a local time (libzip converts each
// entry's DOS time as it reads an archive), a file examination per entry; set, it reads the zone
// once. The times come out the same. Call it first in main, before any thread starts.
void settleLocalTimeZone();

}  // namespace zelk
