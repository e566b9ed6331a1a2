// File names: trimming, the device table and the text-only full path.
#include "textio/file_names.h"

#include <array>
#include <cctype>
#include <vector>

namespace loamcalc {
namespace {

// Turns a typed file name into either a device or a path to open. The name is trimmed, then looked
// up in a fixed device table without regard to case; a match settles the device, its number and
// the name to show. Otherwise the name is joined to the current directory by text alone, and the
// trimmed name itself serves when no directory is obtained or the result is too long.
struct DeviceName {
  std::string_view name;
  platform::Device device;
  int number;
  std::string_view shown_as;  // empty: the name as typed
};

using platform::Device;

constexpr std::array<DeviceName, 17> kDevices{{
    {"CON", Device::console_out, 0, ""},
    {"CONOUT$", Device::console_out, 0, ""},
    {"USER", Device::console_out, 0, "CON"},
    {"CONIN$", Device::console_in, 0, ""},
    {"ERR", Device::standard_error, 0, ""},
    {"NUL", Device::null, 0, ""},
    {"PRN", Device::printer, 1, ""},
    {"LPT1", Device::printer, 1, ""},
    {"LPT2", Device::printer, 2, ""},
    {"LPT3", Device::printer, 3, ""},
    {"LPT4", Device::printer, 4, ""},
    {"COM1", Device::serial, 1, "COM1"},
    {"COM2", Device::serial, 2, ""},
    {"COM3", Device::serial, 3, ""},
    {"COM4", Device::serial, 4, ""},
    {"AUX", Device::serial, 1, "COM1"},
    {"LINE", Device::serial, 1, "COM1"},
}};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// With text after the last dot, names beginning with E, L or U and the two
// console names are ordinary file names.
bool ordinary_with_extension(std::string_view device) {
  // The name passed in is the table's own entry, so it is never empty and the exact comparisons
  // with the upper-case console names suffice.
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(device[0])));
  return first == 'E' || first == 'L' || first == 'U' || device == "CONIN$" || device == "CONOUT$";
}

// On a match, typed is the part before the last dot, a view into name that keeps the user's letter
// case. "con.txt" and "LPT1." match CON and LPT1, but "LPT1.txt" gives null and stays a file.
const DeviceName* match_device(std::string_view name, std::string_view& typed) {
  if (name.find('/') != std::string_view::npos) return nullptr;
  const std::size_t dot = name.rfind('.');
  typed = name.substr(0, dot);
  const bool has_extension = dot != std::string_view::npos && dot + 1 < name.size();
  for (const DeviceName& d : kDevices) {
    if (!same_letters(typed, d.name)) continue;
    if (has_extension && ordinary_with_extension(d.name)) return nullptr;
    return &d;
  }
  return nullptr;
}

}  // namespace

// NULs go only from the end; one elsewhere stays for prepare_name to report in has_nul.
std::string_view trim_name(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
  return name;
}

// Never consults the file system, so ".." drops the preceding component even where that is a
// symbolic link. For example, "/a/b" with "../c.dat" gives "/a/c.dat".
std::string resolve_path(std::string_view directory, std::string_view name) {
  std::vector<std::string_view> parts;
  auto add_components = [&parts](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      if (part == "..") {
        // At the root there is nothing to drop, and ".." is ignored.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  };
  // A name starting with a slash is absolute and ignores the directory.
  if (name.empty() || name.front() != '/') add_components(directory);
  add_components(name);
  std::string full;
  for (std::string_view part : parts) {
    full += '/';
    full += part;
  }
  return full.empty() ? "/" : full;
}

PreparedName prepare_name(std::string_view name) {
  PreparedName out;
  const std::string_view trimmed = trim_name(name);
  out.has_nul = trimmed.find('\0') != std::string_view::npos;
  std::string_view typed;
  if (const DeviceName* d = trimmed.empty() ? nullptr : match_device(trimmed, typed)) {
    out.is_device = true;
    out.device = d->device;
    out.device_number = d->number;
    // "user" is shown as CON, while "prn" keeps its typed form; open_name stays unset for a
    // device.
    out.display_name = d->shown_as.empty() ? std::string(typed) : std::string(d->shown_as);
    return out;
  }
  std::string directory;
  if (!trimmed.empty() && platform::calls().current_directory(directory)) {
    std::string full = resolve_path(directory, trimmed);
    if (full.size() <= kMaxFullPath) {
      // The copy must come before the move on the next line, which gives up full's text.
      out.open_name = full;
      out.display_name = std::move(full);
      return out;
    }
  }
  out.open_name = std::string(trimmed);
  out.display_name = out.open_name;
  return out;
}

}  // namespace loamcalc
