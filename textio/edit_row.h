// The editing of a fixed row's fields from scaled integers: Fw.d with 2 to 5
// columns and fewer decimals than columns (every field of the result row).
// A positive normal value, or +0, is rounded once to the whole number
// q = x * 10^d, ties to even, and when q fits the field its columns are one
// table entry, made at compile time as the sum of two, one for q / 100 and
// one for q % 100, with the point, the digits and the blanks before them
// already in place (the page's WebAssembly build keeps the entries below
// 1 000 and adds the two for a wider q): no division, no loop and no branch
// on the digits;
// whether q fits is one test of x's bits. Any other value (negative, too
// wide, subnormal, not finite) goes to edit_fixed. The tables are made at
// compile time for each shape; the exhaustive checks compare the fields
// with edit_fixed's for every value in the fields' ranges.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <span>

#include "textio/edit_fixed.h"

namespace loamcalc {

inline constexpr int kMaxRowFieldWidth = 5;

constexpr bool is_row_shape(int w, int d) { return w >= 2 && w <= kMaxRowFieldWidth && d >= 0 && d < w; }

namespace row_fields {

static_assert(std::endian::native == std::endian::little);  // byte j of a word is column j
static_assert(FLT_EVAL_METHOD == 0);                        // double arithmetic rounds to double

constexpr std::uint64_t power_of_ten(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The field's columns from the left: the point at column w - d - 1, the
// other w - 1 columns the digits of q from 10^(w-2) down to 10^0.
constexpr int point_column(int w, int d) { return w - d - 1; }
constexpr int weight_of(int w, int d, int column) {
  return column < point_column(w, d) ? w - 2 - column : w - 1 - column;
}

// Columns that hold no character of q's part (digits of weight below 2 for
// the high part, 2 or more for the low part) are 0 bytes; the columns after
// the field (up to 8) are blanks in the high part, so that the two parts add
// up to the field followed by blanks.
enum class Part { high, low };

template <int W, int D, Part kPart>
constexpr std::array<std::uint64_t, 100> part_table() {
  std::array<std::uint64_t, 100> table{};
  const int point = point_column(W, D);
  for (int v = 0; v < 100; ++v) {
    std::uint64_t word = 0;
    for (int column = 0; column < 8; ++column) {
      int c = 0;
      if (column >= W) {
        c = kPart == Part::high ? ' ' : 0;
      } else if (column == point) {
        c = kPart == Part::high ? '.' : 0;
      } else {
        const int weight = weight_of(W, D, column);
        const bool high_digit = weight >= 2;
        if (high_digit == (kPart == Part::high)) {
          const int digit = static_cast<int>((v / power_of_ten(high_digit ? weight - 2 : weight)) % 10);
          c = '0' + digit;
          // A leading zero before the units of the whole part is a blank:
          // q < 10^weight, known from the high part alone for weights of 2
          // or more (q / 100 < 10^(weight-2)).
          if (high_digit && column < point && weight > D && v < static_cast<int>(power_of_ten(weight - 2)))
            c = ' ';
        }
      }
      word |= static_cast<std::uint64_t>(c) << (8 * column);
    }
    table[static_cast<std::size_t>(v)] = word;
  }
  return table;
}

// The column of weight 1 is a leading zero to blank when q < 10 and the whole
// part's units are to its right (d = 0): the one blank that needs both parts.
template <int W, int D>
constexpr int tens_blank_column() {
  for (int column = 0; column < point_column(W, D); ++column) {
    if (weight_of(W, D, column) == 1 && 1 > D) return column;
  }
  return -1;
}

// q for x: exact in double, since 24 significant bits times 5^d need at most
// 36; below 2^47 adding 2^52 rounds it to a whole number, ties to even (the
// default rounding, which the system never changes), and leaves it in the
// low bits of the sum, whose low 32 bits are q itself for q below 2^32.
template <int D>
[[gnu::always_inline]] constexpr std::uint32_t scaled_integer(float x) noexcept {
  const double scaled = static_cast<double>(x) * static_cast<double>(power_of_ten(D));
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(scaled + 0x1p52));
}

inline constexpr std::uint32_t kLeastNormal = 0x00800000u;

// The bits of the least positive value whose q does not fit the field's
// w - 1 digit columns: the positive normal values below it take the tables.
// q grows with x, so a search over the bits finds it.
template <int W, int D>
consteval std::uint32_t first_too_wide() {
  std::uint32_t low = kLeastNormal;  // fits
  std::uint32_t high = 150u << 23;   // 2^23: does not fit
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (scaled_integer<D>(std::bit_cast<float>(middle)) >= power_of_ten(W - 1)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

// Both parts' tables of a shape in one array, the high part first, so that
// one base address serves both.
template <int W, int D>
constexpr std::array<std::uint64_t, 200> both_parts() {
  std::array<std::uint64_t, 200> table{};
  const auto high = part_table<W, D, Part::high>();
  const auto low = part_table<W, D, Part::low>();
  for (std::size_t i = 0; i < 100; ++i) {
    table[i] = high[i];
    table[100 + i] = low[i];
  }
  return table;
}

template <int W, int D>
inline constexpr std::array<std::uint64_t, 200> kParts = both_parts<W, D>();

// The field of q, below 10^(w-1), followed by blanks to 8 columns.
template <int W, int D>
[[gnu::always_inline]] constexpr std::uint64_t field_of(std::uint32_t q) noexcept {
  const std::uint32_t high = (q * 5243) >> 19;  // q / 100, exact below 10^4
  const std::uint32_t low = q - high * 100;
  std::uint64_t field = kParts<W, D>[high] + kParts<W, D>[100 + low];
  if constexpr (constexpr int kColumn = tens_blank_column<W, D>(); kColumn >= 0) {
    field -= static_cast<std::uint64_t>(q < 10) * (std::uint64_t{'0' - ' '} << (8 * kColumn));
  }
  return field;
}

// The fields of q below 10^(w-1) (every q that fits) as one table entry
// each, made from the two parts' sums at compile time: no split of q and no
// test of its size, 80 KiB for a shape of five columns, of which a run's
// values touch a few pages. The page's module (WebAssembly) keeps the
// entries below 1 000, its download small, and splits a wider q.
#if defined(__EMSCRIPTEN__)
inline constexpr std::uint64_t kWholeTableLimit = 1000;
#else
inline constexpr std::uint64_t kWholeTableLimit = 10000;
#endif

template <int W, int D>
constexpr auto whole_fields() {
  std::array<std::uint64_t, std::min(power_of_ten(W - 1), kWholeTableLimit)> table{};
  for (std::uint32_t q = 0; q < table.size(); ++q) table[q] = field_of<W, D>(q);
  return table;
}

template <int W, int D>
inline constexpr auto kWholeFields = whole_fields<W, D>();

// The field of q, below 10^(w-1).
template <int W, int D>
[[gnu::always_inline]] inline std::uint64_t field_of_fitting(std::uint32_t q) noexcept {
  if constexpr (power_of_ten(W - 1) <= kWholeTableLimit) {
    return kWholeFields<W, D>[q];
  } else {
    return q < kWholeTableLimit ? kWholeFields<W, D>[q] : field_of<W, D>(q);
  }
}

// Out of line: the rare values take edit_fixed.
template <int W, int D>
[[gnu::noinline, gnu::cold]] void edit_other(float x, char* out) noexcept {
  edit_fixed(x, W, D, std::span<char>(out, W));
}

}  // namespace row_fields

// Fw.d of x into the w columns at out; the 8 bytes at out must be writable,
// and those after the field may be set to blanks.
template <int W, int D>
[[gnu::always_inline]] inline void edit_row_field(float x, char* out) noexcept {
  using namespace row_fields;
  static_assert(is_row_shape(W, D));
  constexpr std::uint32_t kTooWide = first_too_wide<W, D>();
  const auto bits = std::bit_cast<std::uint32_t>(x);
  std::uint64_t field = 0;
  if (bits - kLeastNormal < kTooWide - kLeastNormal) [[likely]] {
    field = field_of_fitting<W, D>(scaled_integer<D>(x));
  } else if (bits == 0) {
    constexpr std::uint64_t kZero = field_of<W, D>(0);
    field = kZero;
  } else [[unlikely]] {
    edit_other<W, D>(x, out);
    return;
  }
  std::memcpy(out, &field, sizeof field);
}

}  // namespace loamcalc
