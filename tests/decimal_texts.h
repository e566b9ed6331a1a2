// Decimal texts for the number-reading tests: random numbers in every form
// the syntax allows, each with the same number as strtof reads it, and the
// exact decimal text of a double.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace loamcalc::test_texts {

// A random number text in any of the forms the syntax allows, and the same
// number in the form strtof reads (one point, the exponent as 'e' and digits).
struct NumberText {
  std::string ours;
  std::string for_strtof;
};

NumberText random_number_text(std::mt19937_64& random) {
  const auto pick = [&random](int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
  };
  std::string sign;
  if (const int s = pick(0, 3); s < 2) sign = s == 0 ? "-" : "+";
  const int kind = pick(0, 19);
  const int digit_count = kind < 12 ? pick(1, 9) : kind < 17 ? pick(10, 25) : pick(26, 140);
  std::string digits(static_cast<std::size_t>(digit_count), '0');
  for (char& c : digits) c = static_cast<char>('0' + pick(0, 9));
  if (pick(0, 9) != 0) digits[0] = static_cast<char>('1' + pick(0, 8));  // sometimes leading zeros
  // Where the first digit stands, often near the ends of the range.
  const int region = pick(0, 9);
  const int first_digit_exponent = region < 4   ? pick(-50, 40)
                                   : region < 6 ? pick(-47, -36)
                                   : region < 8 ? pick(36, 39)
                                                : pick(-5, 10);
  const int point = pick(0, digit_count);
  std::string mantissa = digits.substr(0, static_cast<std::size_t>(point));
  if (point < digit_count || pick(0, 1) == 0) mantissa += '.';
  mantissa += digits.substr(static_cast<std::size_t>(point));
  const int exponent = first_digit_exponent - (point - 1);
  NumberText t;
  t.for_strtof = sign + mantissa + "e" + std::to_string(exponent);
  // The exponent's forms: a letter of either case with or without its sign,
  // a sign alone, or none at all when it is 0.
  static constexpr std::string_view kLetters = "eEdDqQ";
  const std::string written = std::to_string(exponent);
  switch (pick(0, 4)) {
    case 0: t.ours = sign + mantissa + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent)); break;
    case 1:
      t.ours = sign + mantissa + kLetters[static_cast<std::size_t>(pick(0, 5))] + (exponent < 0 ? "" : "+") +
               written;
      break;
    case 2:
      if (exponent == 0) {
        t.ours = sign + mantissa;
        break;
      }
      [[fallthrough]];
    default: t.ours = sign + mantissa + kLetters[static_cast<std::size_t>(pick(0, 5))] + written; break;
  }
  return t;
}

// The exact decimal text of a double, every digit (glibc prints them exactly),
// in scientific form with the trailing zeros of the digits removed.
std::string exact_decimal(double x) {
  std::array<char, 1200> text;
  std::snprintf(text.data(), text.size(), "%.767e", x);
  std::string result(text.data());
  const std::size_t e = result.find('e');
  const std::size_t last = result.find_last_not_of('0', e - 1);
  return result.erase(last + 1, e - last - 1);
}

}  // namespace loamcalc::test_texts
