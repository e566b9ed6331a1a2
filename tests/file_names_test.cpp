// Name trimming, the device table and the text-only full path.
#include "textio/file_names.h"

#include <gtest/gtest.h>

namespace loamcalc {
namespace {

// A name is compared after trimming as a whole, so the test also pins what must stay: the tab in
// front survives, and a name of nothing but blanks comes out empty.
TEST(TrimName, DropsLeadingBlanksAndTrailingBlanksAndNuls) {
  EXPECT_EQ(trim_name("   data.txt "), "data.txt");
  // The length 12 is spelled out because a view made from the bare literal would stop at the first
  // NUL. Two NULs and then two blanks follow the eight characters of the name, and the mixed run
  // goes as one.
  EXPECT_EQ(trim_name(std::string_view("soil.txt\0\0  ", 12)), "soil.txt");
  EXPECT_EQ(trim_name("\tsoil.txt"), "\tsoil.txt");  // a tab is no blank
  EXPECT_EQ(trim_name("            "), "");
}

struct PathCase {
  const char* directory;
  const char* name;
  const char* full;
};

class ResolvePath : public testing::TestWithParam<PathCase> {};

TEST_P(ResolvePath, ByTextAlone) {
  EXPECT_EQ(resolve_path(GetParam().directory, GetParam().name), GetParam().full);
}

// From /home/u, "a/../../.." enters a, leaves it, then climbs past u and home to "/". Four steps
// up from a directory two deep stop at the root, and a name that starts with "/" ignores the
// directory.
INSTANTIATE_TEST_SUITE_P(Cases, ResolvePath,
                         testing::Values(PathCase{"/home/u", "soil.txt", "/home/u/soil.txt"},
                                         PathCase{"/home/u", "./soil.txt", "/home/u/soil.txt"},
                                         PathCase{"/home/u", "../v/./soil.txt", "/home/v/soil.txt"},
                                         PathCase{"/home/u", "a/../../..", "/"},
                                         PathCase{"/home/u", "../../../../x", "/x"},
                                         PathCase{"/home/u", "/etc//x/.", "/etc/x"},
                                         PathCase{"/", "missing/dir/f", "/missing/dir/f"}));

// In rows with is_device false, the device, number and display fields are fillers that the test
// does not compare.
struct DeviceCase {
  const char* typed;
  bool is_device;
  platform::Device device;
  int number;
  const char* display;
};

class DeviceNames : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceNames, MatchWithAndWithoutDotPart) {
  const DeviceCase& c = GetParam();
  const PreparedName p = prepare_name(c.typed);
  // A wrong kind ends this case at once, since the fields below mean nothing for it.
  ASSERT_EQ(p.is_device, c.is_device) << c.typed;
  if (!c.is_device) return;
  EXPECT_EQ(p.device, c.device);
  EXPECT_EQ(p.device_number, c.number);
  EXPECT_EQ(p.display_name, c.display);
}

using platform::Device;
// The display name keeps the typed letters without blanks or dot, as "Con." gives "Con", but user,
// aux and line are shown under the name of the device they stand for.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceNames,
    testing::Values(
        DeviceCase{"NUL", true, Device::null, 0, "NUL"},
        DeviceCase{"con        ", true, Device::console_out, 0, "con"},
        DeviceCase{"nul.txt", true, Device::null, 0, "nul"},
        DeviceCase{"Con.", true, Device::console_out, 0, "Con"},
        DeviceCase{"user", true, Device::console_out, 0, "CON"},
        DeviceCase{"aux.dat", true, Device::serial, 1, "COM1"},
        DeviceCase{"line", true, Device::serial, 1, "COM1"},
        DeviceCase{"com1", true, Device::serial, 1, "COM1"},
        DeviceCase{"com3", true, Device::serial, 3, "com3"},
        DeviceCase{"prn", true, Device::printer, 1, "prn"},
        DeviceCase{"lpt2", true, Device::printer, 2, "lpt2"},
        DeviceCase{"conin$", true, Device::console_in, 0, "conin$"},
        DeviceCase{"ERR", true, Device::standard_error, 0, "ERR"},
        // With text after the dot, E, L and U names and the console names are files.
        DeviceCase{"err.log", false, Device::null, 0, ""}, DeviceCase{"lpt1.txt", false, Device::null, 0, ""},
        DeviceCase{"line.x", false, Device::null, 0, ""}, DeviceCase{"user.dat", false, Device::null, 0, ""},
        DeviceCase{"conin$.a", false, Device::null, 0, ""},
        DeviceCase{"err.", true, Device::standard_error, 0, "err"},
        // A directory part never matches; near names are files.
        DeviceCase{"./nul", false, Device::null, 0, ""}, DeviceCase{"nul/x", false, Device::null, 0, ""},
        DeviceCase{"nul1", false, Device::null, 0, ""}, DeviceCase{"com5", false, Device::null, 0, ""},
        DeviceCase{"a.nul", false, Device::null, 0, ""}));

TEST(PrepareName, FileGetsItsFullPathOrTheTrimmedNameWhenTooLong) {
  const PreparedName p = prepare_name("   soil.txt ");
  ASSERT_FALSE(p.is_device);
  ASSERT_FALSE(p.open_name.empty());
  EXPECT_EQ(p.open_name.front(), '/');
  // Nine is the length of "/soil.txt". Comparing the tail alone keeps the test independent of the
  // directory it runs in.
  EXPECT_EQ(p.open_name.substr(p.open_name.size() - 9), "/soil.txt");
  EXPECT_EQ(p.display_name, p.open_name);

  // The slash and 300 letters make 301 characters, which must come back uncut as both names.
  const std::string long_name = "/" + std::string(300, 'x');
  const PreparedName q = prepare_name(long_name);
  EXPECT_EQ(q.open_name, long_name);
  EXPECT_EQ(q.display_name, long_name);
}

TEST(PrepareName, EmptyNameStaysEmptyAndNulIsNoted) {
  const PreparedName p = prepare_name("            ");
  EXPECT_FALSE(p.is_device);
  EXPECT_EQ(p.open_name, "");
  EXPECT_EQ(p.display_name, "");
  // The explicit length 3 keeps the NUL inside the view, where the literal alone would end after
  // "a".
  EXPECT_TRUE(prepare_name(std::string_view("a\0b", 3)).has_nul);
}

}  // namespace
}  // namespace loamcalc
