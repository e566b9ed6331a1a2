// The walk of the output file's path, one name at a time: every link on the
// way read and followed by the walk itself, and the last name opened relative
// to its directory without following anything. It belongs to the platform
// (the open_file entry's for output), and makes every call of the system
// through the table of calls.
#pragma once

#include "textio/platform.h"

namespace loamcalc::platform {

// The file at the path, opened with the access asked for (created when the
// disposition says so and nothing is there): its handle, or the error code.
HandleResult walk_to_output(const char* path, Access access, Disposition disposition);

}  // namespace loamcalc::platform
