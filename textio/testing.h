// For tests only: the stream layer's state between cases. Nothing in the
// program includes this header.
#pragma once

#include <optional>
#include <string>

namespace loamcalc {

// The display name of the unit's connection, or nothing when it is unconnected.
std::optional<std::string> connected_name_for_testing(int unit);

// Releases every connection, closing the files.
void reset_streams_for_testing();

}  // namespace loamcalc
