// The classes of the characters that numbers and free-format values are made
// of, as one table that the number reader and the free-format scanner share:
// what one takes for a digit, a sign or an exponent letter, so does the other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace loamcalc::chars {

enum Class : std::uint8_t {
  kDigit = 1 << 0,
  kSign = 1 << 1,
  kPoint = 1 << 2,
  kExponentLetter = 1 << 3,
  kBlank = 1 << 4,      // a blank or a tab
  kSeparator = 1 << 5,  // a comma or a slash
  kClosing = 1 << 6,    // a closing parenthesis
};

struct ClassMembers {
  Class member_of;
  std::string_view members;
};

inline constexpr ClassMembers kMembers[] = {
    {kDigit, "0123456789"}, {kSign, "+-"},      {kPoint, "."},   {kExponentLetter, "EeDdQq"},
    {kBlank, " \t"},        {kSeparator, ",/"}, {kClosing, ")"},
};

inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (const ClassMembers& m : kMembers) {
    for (const char c : m.members) classes[static_cast<unsigned char>(c)] |= m.member_of;
  }
  return classes;
}();

// The classes the scans test, each a union of the above.
inline constexpr unsigned kNumberStart = kDigit | kSign | kPoint;
inline constexpr unsigned kNumberChar = kNumberStart | kExponentLetter;
inline constexpr unsigned kValueEnd = kBlank | kSeparator;  // where an undelimited value ends
inline constexpr unsigned kNumberEnd = kValueEnd | kClosing;

constexpr bool in_class(char c, unsigned classes) {
  return (kClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

// Digits and signs, which the number reader's innermost loops test, are
// tested by comparison, as fast as a test can be; the table says the same of
// every character.
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_sign(char c) { return c == '+' || c == '-'; }

template <typename Test>
constexpr bool agrees_with_table(Test test, unsigned classes) {
  for (int i = 0; i < 256; ++i) {
    if (test(static_cast<char>(i)) != in_class(static_cast<char>(i), classes)) return false;
  }
  return true;
}
static_assert(agrees_with_table(is_digit, kDigit));
static_assert(agrees_with_table(is_sign, kSign));

constexpr bool is_exponent_letter(char c) { return in_class(c, kExponentLetter); }
constexpr bool is_blank(char c) { return in_class(c, kBlank); }
constexpr bool is_number_char(char c) { return in_class(c, kNumberChar); }
constexpr bool ends_value(char c) { return in_class(c, kValueEnd); }
// Numbers and truth words also end before ')'.
constexpr bool ends_number(char c) { return in_class(c, kNumberEnd); }

}  // namespace loamcalc::chars
