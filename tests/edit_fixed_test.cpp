// Fixed-point editing: the field rules case by case, then the rounding
// checked against an independent exact method (glibc's printf of the value
// as a double is exact, ties to even) over samples of values; every value the
// layouts show is checked by tests/exhaustive.
#include "textio/edit_fixed.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace loamcalc {
namespace {

constexpr float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// A field of w columns followed by guard characters that the editing must
// leave alone. The sample checks build thousands of these, so no heap.
constexpr std::size_t kWidest = 256;
constexpr std::string_view kGuard = "########";

struct Field {
  std::array<char, kWidest + kGuard.size()> chars;
  int w = 0;
  std::string_view text() const { return {chars.data(), static_cast<std::size_t>(w)}; }
  std::string_view guard() const { return {chars.data() + w, kGuard.size()}; }
};

void edit_into(float x, int w, int d, Field& field) {
  field.w = w;
  std::copy(kGuard.begin(), kGuard.end(), field.chars.begin() + w);
  edit_fixed(x, w, d, std::span<char>(field.chars.data(), static_cast<std::size_t>(w) + kGuard.size()));
}

std::string edit(float x, int w, int d) {
  Field field;
  edit_into(x, w, d, field);
  EXPECT_EQ(field.guard(), kGuard) << "written past the field";
  return std::string(field.text());
}

// The text of printf("%.*f") for x as a double, which is exact, in parts.
struct PrintedValue {
  std::array<char, kWidest + 64> text;
  std::string_view whole;     // the integer digits, without a sign; empty for 0
  std::string_view fraction;  // the d decimals
  bool negative = false;      // a minus sign and some nonzero digit
};

void print_value(float x, int d, PrintedValue& printed) {
  const int length =
      std::snprintf(printed.text.data(), printed.text.size(), "%.*f", d, static_cast<double>(x));
  std::string_view digits(printed.text.data(), static_cast<std::size_t>(length));
  const bool minus_sign = digits.front() == '-';
  if (minus_sign) digits.remove_prefix(1);
  const std::size_t point = d == 0 ? digits.size() : digits.size() - static_cast<std::size_t>(d) - 1;
  printed.whole = digits.substr(0, point);
  printed.fraction = digits.substr(std::min(point + 1, digits.size()));
  const bool all_zero =
      std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
  if (printed.whole == "0") printed.whole = {};
  printed.negative = minus_sign && !all_zero;
}

// The field that the editing rules give for a printed value: no sign for a
// value that rounds to zero, the leading zero only with a column to spare,
// the point always, asterisks when too wide.
void field_from_printed(const PrintedValue& printed, int w, Field& field) {
  field.w = w;
  char* const begin = field.chars.data();
  const auto d = static_cast<int>(printed.fraction.size());
  const int needed = static_cast<int>(printed.whole.size()) + 1 + d + (printed.negative ? 1 : 0);
  if (needed > w) {
    std::fill(begin, begin + w, '*');
    return;
  }
  char* p = std::copy_backward(printed.fraction.begin(), printed.fraction.end(), begin + w);
  *--p = '.';
  p = std::copy_backward(printed.whole.begin(), printed.whole.end(), p);
  if (printed.whole.empty() && w > needed) *--p = '0';
  if (printed.negative) *--p = '-';
  std::fill(begin, p, ' ');
}

// Checks x in Fw.d against its printed text; false on a mismatch.
bool matches_printf(float x, int w, const PrintedValue& printed) {
  Field expected;
  Field actual;
  const auto d = static_cast<int>(printed.fraction.size());
  field_from_printed(printed, w, expected);
  edit_into(x, w, d, actual);
  if (actual.text() == expected.text() && actual.guard() == kGuard) return true;
  ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(x) << std::dec << " in F" << w << '.'
                << d << ": \"" << actual.text() << "\", printf gives \"" << expected.text() << "\", guard \""
                << actual.guard() << '"';
  return false;
}

struct EditCase {
  float x;
  int w;
  int d;
  std::string_view expected;
};

TEST(EditFixed, WritesTheDocumentedFields) {
  const EditCase cases[] = {
      {0.1234f, 5, 3, "0.123"},
      {12.3456f, 5, 3, "*****"},
      {-0.0004f, 5, 3, "0.000"},
      {-0.0f, 5, 3, "0.000"},
      {0.5f, 4, 2, "0.50"},
      {0.125f, 4, 2, "0.12"},  // exact tie, to even
      {0.375f, 4, 2, "0.38"},  // exact tie, to even
      {2.5f, 5, 0, "   2."},
      {3.5f, 5, 0, "   4."},
      {12.4f, 5, 0, "  12."},
      {0.4f, 5, 0, "   0."},
      {9998.5f, 5, 0, "9998."},
      {9999.5f, 5, 0, "*****"},  // rounds to 10000
      {13274.0f, 5, 0, "*****"},
      {9.96f, 4, 1, "10.0"},
      {99.96f, 4, 1, "****"},
      {-9.96f, 4, 1, "****"},
      {-1.0f, 4, 1, "-1.0"},
      {0.123f, 4, 3, ".123"},
      {-0.123f, 4, 3, "****"},
      {-0.366f, 5, 3, "-.366"},
      {from_bits(0xBD4CCCCD), 5, 1, " -0.1"},  // -0.0500000007..., just beyond -0.05
      {from_bits(0xBBD4FDF4), 5, 1, "  0.0"},  // -0.0065000001...
      {from_bits(0x3E7B645A), 5, 3, "0.245"},  // 0.2454999983..., just below 0.2455
      {std::numeric_limits<float>::quiet_NaN(), 5, 3, " NaN "},
      {std::numeric_limits<float>::quiet_NaN(), 4, 1, " NaN"},
      {std::numeric_limits<float>::quiet_NaN(), 5, 0, "*****"},
      {std::numeric_limits<float>::infinity(), 5, 3, "*****"},
      {from_bits(0x000116C2), 4, 1, "****"},  // 1e-40, subnormal
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(edit(c.x, c.w, c.d), c.expected) << c.x << " in F" << c.w << '.' << c.d;
  }
}

TEST(EditFixed, FollowsTheFieldRules) {
  const EditCase cases[] = {
      // The leading zero only when a column is to spare; the sign kept.
      {-0.5f, 4, 2, "-.50"},
      {-0.5f, 5, 2, "-0.50"},
      {0.5f, 2, 1, ".5"},
      {0.0f, 4, 3, ".000"},
      {0.0f, 1, 0, "."},
      {0.0f, 2, 0, "0."},
      {-0.0f, 1, 0, "."},
      // Not even the point and the decimals fit.
      {0.0f, 3, 3, "***"},
      {-0.2f, 5, 5, "*****"},
      // A negative value rounding to zero loses its sign, also at d = 0.
      {-0.4f, 3, 0, " 0."},
      {from_bits(0xBF000000), 3, 0, " 0."},  // -0.5, a tie to the even 0
      {from_bits(0xBF000001), 3, 0, "-1."},  // just beyond -0.5
      // Ties to even at every position, and the values on either side.
      {from_bits(0x3E000000), 4, 2, "0.12"},  // 0.125
      {from_bits(0x3DFFFFFF), 4, 2, "0.12"},
      {from_bits(0x3E000001), 4, 2, "0.13"},
      {0.25f, 4, 1, " 0.2"},
      {0.75f, 4, 1, " 0.8"},
      {from_bits(0x3E800001), 4, 1, " 0.3"},   // just above 0.25
      {from_bits(0x3D800000), 5, 3, "0.062"},  // 0.0625
      {from_bits(0x3D900000), 5, 3, "0.070"},  // 0.0703125, no tie at three decimals
      {1.5f, 2, 0, "2."},
      {from_bits(0x401FFFFF), 5, 0, "   2."},  // just below 2.5
      {from_bits(0x40200001), 5, 0, "   3."},  // just above 2.5
      // A carry through every digit into the integer part, and out of the field.
      {from_bits(0x411FFDF4), 5, 3, "*****"},  // 9.99950002... rounds to 10.000
      {from_bits(0x411FFDF3), 5, 3, "9.999"},  // 9.99949932...
      {from_bits(0x3F7FDF3C), 5, 3, "1.000"},  // 0.99950003...
      {from_bits(0x3F7FDF3B), 5, 3, "0.999"},  // 0.99949997...
      {99.995f, 6, 2, "100.00"},
      {-99.995f, 6, 2, "******"},
      // Large values: integer parts of every length, fractions all zeros.
      {16777216.0f, 12, 2, " 16777216.00"},
      {std::numeric_limits<float>::max(), 41, 0, " 340282346638528859811704183484516925440."},
      {-std::numeric_limits<float>::max(), 42, 1, "-340282346638528859811704183484516925440.0"},
      {-std::numeric_limits<float>::max(), 41, 0, "-340282346638528859811704183484516925440."},
      {-std::numeric_limits<float>::max(), 40, 0, "****************************************"},
      {std::numeric_limits<float>::max(), 39, 0, "***************************************"},
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(edit(c.x, c.w, c.d), c.expected) << c.x << " in F" << c.w << '.' << c.d;
  }
}

TEST(EditFixed, WritesSpecialValuesByTheirOwnRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const EditCase cases[] = {
      {nan, 3, 1, "***"},
      {nan, 4, 0, "****"},
      {nan, 7, 2, " NaN   "},
      {-nan, 5, 1, " NaN "},                  // no sign for a NaN
      {from_bits(0x7F800001), 4, 1, " NaN"},  // a signalling NaN
      {from_bits(0xFFFFFFFF), 4, 1, " NaN"},
      {infinity, 9, 1, " Infinity"},
      {infinity, 12, 3, " Infinity   "},
      {infinity, 8, 1, "********"},
      {infinity, 9, 0, "*********"},
      {-infinity, 10, 1, " -Infinity"},
      {-infinity, 9, 1, "*********"},
      {-infinity, 5, 2, "*****"},
      // Subnormal values are asterisks, whatever the field.
      {from_bits(0x00000001), 5, 3, "*****"},
      {from_bits(0x807FFFFF), 5, 0, "*****"},
      {from_bits(0x00400000), 60, 50,
       std::string_view("************************************************************")},
  };
  for (const EditCase& c : cases) {
    EXPECT_EQ(edit(c.x, c.w, c.d), c.expected) << c.x << " in F" << c.w << '.' << c.d;
  }
}

// The fields of the output layouts, widths 4 and 5 with 0 to 3 decimals, for
// a normal value or zero.
bool layout_fields_match_printf(float x) {
  PrintedValue printed;
  for (int d = 0; d <= 3; ++d) {
    print_value(x, d, printed);
    if (!matches_printf(x, 4, printed) || !matches_printf(x, 5, printed)) return false;
  }
  return true;
}

// Random normal values below 1e5 in magnitude: binary exponents from 2^-20
// (far below every field's last decimal) to 2^16 (beyond every field),
// random significands and signs.
void expect_random_layout_fields_match_printf(int count) {
  constexpr std::uint32_t kLowestBiased = 127 - 20;
  constexpr std::uint32_t kHighestBiased = 127 + 16;
  std::mt19937 random(20240611u);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t word = random();
    const std::uint32_t biased = kLowestBiased + random() % (kHighestBiased - kLowestBiased + 1);
    const float x = from_bits((word & 0x807FFFFFu) | (biased << 23));
    if (std::fabs(x) < 1e5f && !layout_fields_match_printf(x)) return;
  }
}

TEST(EditFixed, LayoutFieldsMatchPrintfOnRandomValues) { expect_random_layout_fields_match_printf(60000); }

TEST(EditFixed, FieldsOfFourToEightColumnsMatchPrintf) {
  // The widths and decimals that edit on a path of their own (4 to 8
  // columns, magnitudes below 2^23), every d below w, with random values of
  // every binary exponent from 2^-30 to 2^24 and either sign, so that both
  // ends of that path and the way past it are crossed.
  constexpr std::uint32_t kLowestBiased = 127 - 30;
  constexpr std::uint32_t kHighestBiased = 127 + 24;
  std::mt19937 random(4242u);
  PrintedValue printed;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t word = random();
    const std::uint32_t biased = kLowestBiased + random() % (kHighestBiased - kLowestBiased + 1);
    const float x = from_bits((word & 0x807FFFFFu) | (biased << 23));
    const int w = 4 + static_cast<int>(random() % 5);
    const int d = static_cast<int>(random() % static_cast<std::uint32_t>(w));
    print_value(x, d, printed);
    if (!matches_printf(x, w, printed)) return;
  }
}

TEST(EditFixed, LayoutFieldsMatchPrintfOnEveryTieAndItsNeighbours) {
  // The exact ties at d decimals are the odd multiples of 2^-(d+1); the
  // values one unit in the last place away are the closest non-ties. Every
  // tie up to the first that no longer fits a field of width 5, either sign.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (int d = 0; d <= 3; ++d) {
    const float unit = std::ldexp(1.0f, -(d + 1));
    const float limit = std::pow(10.0f, static_cast<float>(4 - d)) + 1.0f;
    PrintedValue printed;
    for (float tie = unit; tie < limit; tie += 2 * unit) {
      for (const float x : {tie, -tie}) {
        for (const float y : {x, std::nextafter(x, -kInfinity), std::nextafter(x, kInfinity)}) {
          print_value(y, d, printed);
          if (!matches_printf(y, 4, printed) || !matches_printf(y, 5, printed)) return;
        }
      }
    }
  }
}

TEST(EditFixed, WideFieldsMatchPrintfOverTheWholeRange) {
  // Every binary exponent of the normal range and up to 160 decimals, more
  // than the longest exact fraction (149 digits), in fields wide enough for
  // any integer part and in fields too narrow for it.
  std::mt19937 random(77u);
  PrintedValue printed;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t word = random();
    const std::uint32_t biased = 1 + random() % 254;
    const float x = from_bits((word & 0x807FFFFFu) | (biased << 23));
    const int d = static_cast<int>(random() % 161);
    const int w = d + 1 + static_cast<int>(random() % 42);
    print_value(x, d, printed);
    if (!matches_printf(x, w, printed)) return;
  }
}

TEST(EditFixed, NeverWritesPastTheGivenField) {
  std::vector<char> field(3, '#');
  edit_fixed(123.0f, 5, 1, field);  // a field shorter than w is filled, not overrun
  EXPECT_EQ(std::string(field.data(), field.size()), "***");
  std::vector<char> untouched(2, '#');
  edit_fixed(1.0f, 0, 0, untouched);
  edit_fixed(1.0f, -3, 0, untouched);
  EXPECT_EQ(std::string(untouched.data(), untouched.size()), "##");
}

}  // namespace
}  // namespace loamcalc
