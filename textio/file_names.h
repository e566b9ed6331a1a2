// File names: the trimming of a typed name, the device names, and the full
// path resolved against the current directory by text alone.
#pragma once

#include <string>
#include <string_view>

#include "textio/platform.h"

namespace loamcalc {

inline constexpr std::size_t kMaxFullPath = 256;

struct PreparedName {
  bool is_device = false;
  platform::Device device = platform::Device::null;
  int device_number = 0;     // 1..4 for LPT and COM
  std::string open_name;     // the name to open (a file)
  std::string display_name;  // what diagnostics show after "file"
  bool has_nul = false;      // a NUL byte inside the name
};

// Leading blanks go, trailing blanks and NULs go (a tab stays).
std::string_view trim_name(std::string_view name);

// Joins a name to the directory and drops "." and resolves ".." by text.
std::string resolve_path(std::string_view directory, std::string_view name);

// Trims, then matches the device table or resolves the full path (at most 256
// characters, else the trimmed name serves).
PreparedName prepare_name(std::string_view name);

}  // namespace loamcalc
