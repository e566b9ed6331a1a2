// Fixed-point editing of one binary32 value, its exact binary value rounded to
// the field's decimals, ties to even, in one of two ways: a short field (4 to
// 8 columns, such as every F5.3 of the layouts) holding a zero or a normal
// value below 2^23 goes to the code of its shape in textio/edit_short.h, which
// rounds the exact product |x| * 10^d in double; every other field and value
// is rounded here in whole-number arithmetic. Never allocates and never goes
// through the C library's formatting.
#include "textio/edit_fixed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "textio/edit_short.h"

namespace loamcalc {
namespace {

using u128 = unsigned __int128;

// The magnitude of a finite, non-subnormal value, split exactly:
// |x| = whole + fraction / 2^scale, with fraction < 2^scale and scale <= 149.
struct Magnitude {
  u128 whole = 0;
  std::uint32_t fraction = 0;
  int scale = 0;
};

// The magnitude rounded to d decimals: whole is the integer part; the d
// fraction digits are already in the field. nonzero is false when the rounded
// value is zero, which decides whether a minus sign is due.
struct Rounded {
  u128 whole = 0;
  bool nonzero = false;
};

constexpr int kMaxFastDecimals = 19;  // 10^19 still fits in 64 bits
constexpr int kMaxFastScale = 127;    // every shift stays inside 128 bits

constexpr std::array<std::uint64_t, kMaxFastDecimals + 1> kPowersOfTen = [] {
  std::array<std::uint64_t, kMaxFastDecimals + 1> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The texts of the special values in a field with decimals; each needs as
// many columns as it has characters and is left-justified.
constexpr std::string_view kNaNText = " NaN";
constexpr std::string_view kInfinityText = " Infinity";
constexpr std::string_view kNegativeInfinityText = " -Infinity";

void fill(char* out, int count, char c) noexcept { std::fill(out, out + count, c); }

// Puts text at the left of the field and blanks after it, or asterisks when
// the field is too narrow.
void put_left_justified(std::string_view text, char* out, int w) noexcept {
  const int length = static_cast<int>(text.size());
  if (length > w) {
    fill(out, w, '*');
    return;
  }
  std::copy(text.begin(), text.end(), out);
  fill(out + length, w - length, ' ');
}

// NaN, the infinities and the subnormal values. Returns false for any other
// value, leaving the field untouched.
bool edit_special(std::uint32_t bits, int w, int d, char* out) noexcept {
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFFu;
  const std::uint32_t stored_fraction = bits & 0x7FFFFFu;
  const bool negative = (bits >> 31) != 0;
  if (biased_exponent == 0xFFu) {
    if (d == 0) {
      fill(out, w, '*');
    } else if (stored_fraction != 0) {
      put_left_justified(kNaNText, out, w);
    } else {
      put_left_justified(negative ? kNegativeInfinityText : kInfinityText, out, w);
    }
    return true;
  }
  if (biased_exponent == 0 && stored_fraction != 0) {
    fill(out, w, '*');
    return true;
  }
  return false;
}

// Splits a zero or normal value (the bits of a finite, non-subnormal float).
Magnitude split(std::uint32_t bits) noexcept {
  const int biased_exponent = static_cast<int>((bits >> 23) & 0xFFu);
  if (biased_exponent == 0) return {};  // a zero of either sign
  const std::uint32_t significand = (bits & 0x7FFFFFu) | 0x800000u;
  const int exponent = biased_exponent - 150;  // |x| = significand * 2^exponent
  if (exponent >= 0) return {u128{significand} << exponent, 0, 0};
  const int scale = -exponent;
  if (scale >= 24) return {0, significand, scale};
  return {significand >> scale, significand & ((1u << scale) - 1), scale};
}

// The bits of n below bit scale, and the whole number n / 2^scale.
u128 low_bits(u128 n, int scale) noexcept { return scale >= 128 ? n : n & ((u128{1} << scale) - 1); }
u128 high_part(u128 n, int scale) noexcept { return scale >= 128 ? 0 : n >> scale; }

// Whether a remainder rest / 2^scale (below 1) rounds the last kept digit up,
// given that digit's parity: above one half, or exactly one half and odd.
bool rounds_up(u128 rest, int scale, bool last_digit_odd) noexcept {
  if (scale == 0 || scale - 1 >= 128) return false;  // rest is below one half
  const u128 half = u128{1} << (scale - 1);
  return rest > half || (rest == half && last_digit_odd);
}

// Writes v as exactly count digits, with leading zeros, ending before end.
void put_digits(std::uint64_t v, char* end, int count) noexcept {
  for (int i = 0; i < count; ++i) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Adds one unit in the last of the d fraction digits at digits; returns the
// carry out of the first one.
bool increment_digits(char* digits, int d) noexcept {
  for (int i = d - 1; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// Rounding with one multiplication: fraction * 10^d / 2^scale. Needs
// d <= kMaxFastDecimals and scale <= kMaxFastScale.
Rounded round_fast(const Magnitude& m, int d, char* fraction_digits) noexcept {
  const u128 scaled = u128{m.fraction} * kPowersOfTen[static_cast<std::size_t>(d)];
  auto digits = static_cast<std::uint64_t>(scaled >> m.scale);
  const u128 rest = low_bits(scaled, m.scale);
  Rounded r{m.whole, false};
  const bool odd = ((d == 0 ? static_cast<std::uint64_t>(r.whole) : digits) & 1) != 0;
  if (rounds_up(rest, m.scale, odd)) ++digits;
  if (digits == kPowersOfTen[static_cast<std::size_t>(d)]) {
    digits = 0;
    ++r.whole;
  }
  put_digits(digits, fraction_digits + d, d);
  r.nonzero = r.whole != 0 || digits != 0;
  return r;
}

// Rounding for any d and scale: the fraction digits come one at a time from
// the exact remainder n / 2^scale. Multiplying by 10 is multiplying by 5 and
// lowering the scale by one, which keeps n * 5 inside 128 bits: n is below
// 2^24 * 5^k after k digits and below 2^(scale - k), and one of the two
// bounds is small enough at every step.
Rounded round_exact(const Magnitude& m, int d, char* fraction_digits) noexcept {
  u128 n = m.fraction;
  int scale = m.scale;
  bool any_nonzero_digit = false;
  for (int i = 0; i < d; ++i) {
    int digit = 0;
    if (n != 0) {
      n *= 5;
      --scale;
      digit = static_cast<int>(high_part(n, scale));
      n = low_bits(n, scale);
    }
    fraction_digits[i] = static_cast<char>('0' + digit);
    any_nonzero_digit = any_nonzero_digit || digit != 0;
  }
  Rounded r{m.whole, false};
  const bool odd = d == 0 ? (r.whole & 1) != 0 : ((fraction_digits[d - 1] - '0') & 1) != 0;
  const bool up = rounds_up(n, scale, odd);
  if (up && increment_digits(fraction_digits, d)) ++r.whole;
  r.nonzero = r.whole != 0 || any_nonzero_digit || up;
  return r;
}

// ---- The fields of the layouts ----------------------------------------------
//
// Short fields have code of their own for each shape (textio/edit_short.h):
// a table of it by w and d.
using ShortEditor = void (*)(std::uint32_t bits, char* out) noexcept;

template <int W, int D>
void edit_short_shape(std::uint32_t bits, char* out) noexcept {
  edit_short<W, D>(bits, out);
}

template <std::size_t kIndex>
constexpr ShortEditor short_editor() {
  constexpr int w = kMinShortWidth + static_cast<int>(kIndex) / kMaxShortWidth;
  constexpr int d = static_cast<int>(kIndex) % kMaxShortWidth;
  if constexpr (is_short_shape(w, d)) {
    return &edit_short_shape<w, d>;
  } else {
    return nullptr;
  }
}

template <std::size_t... kIndex>
constexpr auto short_editors(std::index_sequence<kIndex...>) {
  return std::array<ShortEditor, sizeof...(kIndex)>{short_editor<kIndex>()...};
}

constexpr std::size_t kShortShapes =
    static_cast<std::size_t>(kMaxShortWidth - kMinShortWidth + 1) * static_cast<std::size_t>(kMaxShortWidth);
constexpr auto kShortEditors = short_editors(std::make_index_sequence<kShortShapes>{});

// Writes the digits of v before end; returns how many (none for zero).
int put_whole_digits(u128 v, char* end) noexcept {
  char* p = end;
  while (v > UINT64_MAX) {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  for (auto small = static_cast<std::uint64_t>(v); small != 0; small /= 10) {
    *--p = static_cast<char>('0' + small % 10);
  }
  return static_cast<int>(end - p);
}

// Completes the field around the fraction digits already in its last d
// columns: the point, the integer part, the sign and the leading blanks.
void lay_out(const Rounded& r, bool negative, int w, int d, char* out) noexcept {
  std::array<char, 40> whole_digits{};  // 2^128 has 39 digits
  const int length = put_whole_digits(r.whole, whole_digits.data() + whole_digits.size());
  const bool minus = negative && r.nonzero;
  const int needed = length + 1 + d + (minus ? 1 : 0);
  if (needed > w) {
    fill(out, w, '*');
    return;
  }
  char* p = out + (w - d - 1);
  *p = '.';
  p -= length;
  std::copy(whole_digits.end() - length, whole_digits.end(), p);
  if (length == 0 && w > needed) *--p = '0';
  if (minus) *--p = '-';
  fill(out, static_cast<int>(p - out), ' ');
}

// Every other field: w is cut to the size of the field; a w below 1 writes
// nothing, and a d below 0 gives asterisks. Kept out of line, so that the
// path of the layouts' fields stays small.
[[gnu::noinline]] void edit_other(std::uint32_t bits, int w, int d, std::span<char> field) noexcept {
  w = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(w, 0)), field.size()));
  char* out = field.data();
  if (w == 0 || edit_special(bits, w, d, out)) return;
  if (d < 0 || d >= w) {  // not even the point and the decimals fit
    fill(out, w, '*');
    return;
  }
  const Magnitude m = split(bits);
  char* fraction_digits = out + (w - d);
  const Rounded r = d <= kMaxFastDecimals && m.scale <= kMaxFastScale ? round_fast(m, d, fraction_digits)
                                                                      : round_exact(m, d, fraction_digits);
  lay_out(r, (bits >> 31) != 0, w, d, out);
}

}  // namespace

void edit_fixed(float x, int w, int d, std::span<char> field) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  if (short_fields::is_short_value(bits) && is_short_shape(w, d) &&
      static_cast<std::size_t>(w) <= field.size()) {
    const auto shape =
        static_cast<std::size_t>(w - kMinShortWidth) * static_cast<std::size_t>(kMaxShortWidth) +
        static_cast<std::size_t>(d);
    kShortEditors[shape](bits, field.data());
  } else {
    edit_other(bits, w, d, field);
  }
}

}  // namespace loamcalc
