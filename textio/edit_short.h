// The editing of short fields: Fw.d with 4 to 8 columns and fewer decimals
// than columns (every field of the layouts) for a zero or a normal value
// below 2^23. Each shape has code of its own with w and d built in, inline
// here, so that a fixed row's fields get it in place (textio/line_layout.h);
// edit_fixed calls the same code for every short field, so the checks of
// edit_fixed check it. The field is built as a word, column j in byte j,
// with no branch on its digits: only a value that does not fit (asterisks)
// and a negative value take other ways.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <span>

#include "textio/edit_fixed.h"

namespace loamcalc {

inline constexpr int kMinShortWidth = 4;
inline constexpr int kMaxShortWidth = 8;

constexpr bool is_short_shape(int w, int d) {
  return w >= kMinShortWidth && w <= kMaxShortWidth && d >= 0 && d < w;
}

namespace short_fields {

static_assert(std::endian::native == std::endian::little);  // byte j of a word is column j
static_assert(FLT_EVAL_METHOD == 0);                        // double arithmetic rounds to double

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kZeros = kEachByte * '0';
inline constexpr std::uint64_t kBlanks = kEachByte * ' ';
inline constexpr std::uint64_t kMinuses = kEachByte * '-';

constexpr std::uint64_t power_of_ten(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

constexpr std::uint64_t low_bytes(int n) {
  return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}

// Moves the bytes of a word towards byte 0 by n (away from it for n < 0).
template <int kBytes>
constexpr std::uint64_t shift_down(std::uint64_t v) {
  if constexpr (kBytes >= 0) {
    return v >> (8 * kBytes);
  } else {
    return v << (8 * -kBytes);
  }
}

// A zero or a normal value below 2^23. Magnitudes from 2^-126 up to 2^23 lie
// in one range above the least normal one; a zero is moved to its start, so
// that one test takes both.
inline bool is_short_value(std::uint32_t bits) noexcept {
  constexpr std::uint32_t kLeastNormal = 0x00800000u;
  constexpr std::uint32_t kFirstTooLarge = 150u << 23;  // 2^23
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  const std::uint32_t above_least = magnitude == 0 ? 0 : magnitude - kLeastNormal;
  return above_least < kFirstTooLarge - kLeastNormal;
}

// The four decimal digits of v < 10^4 as characters, the first in byte 0: v
// splits into two pairs, each pair into its two digits, side by side in one
// word; each division is a multiplication that is exact in its range (by
// 5243 / 2^19 below 10^4, by 103 / 2^10 below 100).
inline std::uint64_t four_digits(std::uint64_t v) noexcept {
  const std::uint64_t high_pair = (v * 5243) >> 19;
  const std::uint64_t pairs = high_pair | ((v - high_pair * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000Fu;
  return tens | ((pairs - tens * 10) << 8) | (kZeros & 0xFFFFFFFFu);
}

// The same for the eight digits of v < 10^8, split into halves first (by
// 109951163 / 2^40, exact below 10^8).
inline std::uint64_t eight_digits(std::uint64_t v) noexcept {
  const std::uint64_t high_half = (v * 109951163) >> 40;
  const std::uint64_t halves = high_half | ((v - high_half * 10000) << 32);
  const std::uint64_t high_pairs = ((halves * 5243) >> 19) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = high_pairs | ((halves - high_pairs * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
  return tens | ((pairs - tens * 10) << 8) | kZeros;
}

}  // namespace short_fields

// Fw.d for a short value, into the w columns at out. From the right: the d
// decimals, the point, the integer digits or the zero before the point when
// a column is to spare, the sign, blanks. kNegative tells the sign of the
// value; a negative value that rounds to zero is shown without one.
//
// q = |x| * 10^d rounded to a whole number, ties to even, is worked out in
// double: the product is exact there (24 significant bits times 5^d, d <= 7,
// need at most 41), and below 2^47 adding 2^52 rounds it to a whole number
// in the default rounding mode, which the system never changes.
template <int W, int D, bool kNegative>
[[gnu::always_inline]] inline void edit_short_signed(std::uint32_t bits, char* out) noexcept {
  using namespace short_fields;
  static_assert(is_short_shape(W, D));
  constexpr int kPoint = W - D - 1;  // the point's column; the integer columns are before it

  const double magnitude = static_cast<double>(std::bit_cast<float>(bits & 0x7FFFFFFFu));
  const double scaled = magnitude * static_cast<double>(power_of_ten(D));
  const auto q = static_cast<std::uint64_t>(static_cast<std::int64_t>((scaled + 0x1p52) - 0x1p52));
  const bool minus = kNegative && q != 0;
  // Every column but the point's and the sign's may hold a digit of q; a
  // zero fits before the point when such a column is to spare.
  const int sign_columns = minus ? 1 : 0;
  const std::uint64_t below = minus ? (W - 2 < D ? 0 : power_of_ten(W - 2)) : power_of_ten(W - 1);
  const int zero_room = minus ? (W - 2 > D ? 1 : 0) : (W - 1 > D ? 1 : 0);
  if (q >= below) [[unlikely]] {
    std::memset(out, '*', W);
    return;
  }
  // The digits of q in the columns before and after the point.
  constexpr int kDigits = W <= 5 ? 4 : 8;
  const std::uint64_t digits = kDigits == 4 ? four_digits(q) : eight_digits(q);
  std::uint64_t field = (shift_down<kDigits - W + 1>(digits) & low_bytes(kPoint)) |
                        (shift_down<kDigits - W>(digits) & (low_bytes(W) & ~low_bytes(kPoint + 1))) |
                        (std::uint64_t{'.'} << (8 * kPoint));
  // Leading zeros blanked: q's integer digits are shown, or a zero when a
  // column is to spare; the sign goes before them.
  int integer_digits = 0;
  for (int k = D; k <= W - 2; ++k) integer_digits += q >= power_of_ten(k) ? 1 : 0;
  const int shown = integer_digits > zero_room ? integer_digits : zero_room;
  const int blanks = kPoint - shown - sign_columns;
  const std::uint64_t blank_mask = (std::uint64_t{1} << (8 * blanks)) - 1;
  field = (field & ~blank_mask) | (kBlanks & blank_mask);
  if (minus) {
    const std::uint64_t sign_mask = std::uint64_t{0xFF} << (8 * blanks);
    field = (field & ~sign_mask) | (kMinuses & sign_mask);
  }
  const auto first = static_cast<std::uint32_t>(field);
  std::memcpy(out, &first, 4);
  if constexpr (W > 4) {
    const auto last = static_cast<std::uint32_t>(field >> (8 * (W - 4)));
    std::memcpy(out + W - 4, &last, 4);
  }
}

// Negative values are rare in the layouts' fields: their code is kept out
// of the way.
template <int W, int D>
[[gnu::noinline, gnu::cold]] void edit_short_negative(std::uint32_t bits, char* out) noexcept {
  edit_short_signed<W, D, true>(bits, out);
}

template <int W, int D>
[[gnu::always_inline]] inline void edit_short(std::uint32_t bits, char* out) noexcept {
  if ((bits >> 31) == 0) [[likely]] {
    edit_short_signed<W, D, false>(bits, out);
  } else {
    edit_short_negative<W, D>(bits, out);
  }
}

// The Fw.d field edit_fixed writes into the w columns at out, with w and d
// built in: a short value of a short shape here, any other by edit_fixed.
template <int W, int D>
[[gnu::always_inline]] inline void edit_field(float x, char* out) {
  if constexpr (is_short_shape(W, D)) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    if (short_fields::is_short_value(bits)) [[likely]] {
      edit_short<W, D>(bits, out);
      return;
    }
  }
  edit_fixed(x, W, D, std::span<char>(out, static_cast<std::size_t>(W)));
}

}  // namespace loamcalc
