// Fixed-point editing of one binary32 value: the exact binary value is rounded
// to the field's decimals in whole-number arithmetic, ties to even. Never
// allocates and never goes through the C library's formatting.
#include "textio/edit_fixed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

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
// Widths 4 to 8 (so d < 8) and magnitudes below 2^23, which covers every field
// the system writes, in 64 bits: |x| * 10^d = significand * 10^d / 2^scale,
// where significand * 10^d is below 2^24 * 10^7 < 2^48 and the scale is at
// least 1. A scale above 63 is taken as 63: the rounded value is 0 either
// way, since the scaled significand stays below one half of 2^63.
constexpr int kMinShortWidth = 4;
constexpr int kMaxShortWidth = 8;
constexpr std::uint32_t kMaxShortBiasedExponent = 149;  // below 2^23
constexpr std::uint32_t kScaleBase = 150;               // |x| = significand / 2^(150 - biased)
constexpr std::uint32_t kMaxShortScale = 63;
constexpr char kFourBlanks[4] = {' ', ' ', ' ', ' '};

// |x| * 10^d rounded to a whole number, ties to even, for a zero or a normal
// value with a biased exponent of at most kMaxShortBiasedExponent.
std::uint64_t round_short(std::uint32_t bits, int d) noexcept {
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFFu;
  const std::uint32_t significand = (bits & 0x7FFFFFu) | (biased_exponent != 0 ? 0x800000u : 0u);
  const std::uint64_t scaled = std::uint64_t{significand} * kPowersOfTen[static_cast<std::size_t>(d)];
  const std::uint32_t scale = std::min(kScaleBase - biased_exponent, kMaxShortScale);
  const std::uint64_t q = scaled >> scale;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << scale) - 1);
  const std::uint64_t half = std::uint64_t{1} << (scale - 1);
  const bool up = rest > half || (rest == half && (q & 1) != 0);
  return q + (up ? 1 : 0);
}

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the two digits of v % 100 before end.
void put_pair(std::uint32_t v, char* end) noexcept {
  std::memcpy(end - 2, &kDigitPairs[std::size_t{2} * (v % 100)], 2);
}

// Writes the last count digits of v before end, with leading zeros; returns
// what is left of v.
std::uint32_t put_last_digits(std::uint32_t v, char*& end, int count) noexcept {
  for (; count >= 2; count -= 2, v /= 100) {
    put_pair(v, end);
    end -= 2;
  }
  if (count == 1) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return v;
}

// Writes the digits of v (none for 0) before end.
void put_all_digits(std::uint32_t v, char*& end) noexcept {
  for (; v >= 100; v /= 100) {
    put_pair(v, end);
    end -= 2;
  }
  if (v >= 10) {
    put_pair(v, end);
    end -= 2;
  } else if (v != 0) {
    *--end = static_cast<char>('0' + v);
  }
}

// The fields edit_short takes: a zero or a normal value below 2^23 (a biased
// exponent of at most kMaxShortBiasedExponent, and no subnormal), a width of
// 4 to 8 that the given field holds, and 0 <= d < w.
bool is_short_field(std::uint32_t bits, int w, int d, std::size_t field_size) noexcept {
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFFu;
  const bool zero_or_normal = biased_exponent != 0 || (bits & 0x7FFFFFu) == 0;
  return biased_exponent <= kMaxShortBiasedExponent && zero_or_normal && w >= kMinShortWidth &&
         w <= kMaxShortWidth && static_cast<std::size_t>(w) <= field_size && d >= 0 && d < w;
}

// Blanks the field (two copies of four cover any width from 4 to 8), then
// writes the decimals, the point, the integer digits or the zero before the
// point when a column is to spare, and the sign, from the right.
void edit_short(std::uint32_t bits, int w, int d, char* out) noexcept {
  const std::uint64_t q = round_short(bits, d);
  const bool minus = (bits >> 31) != 0 && q != 0;
  // Every column but the point's and the sign's may hold a digit of q: the
  // integer digits fit when q has no more digits than that.
  const int digit_columns = w - 1 - (minus ? 1 : 0);
  if (digit_columns < d || q >= kPowersOfTen[static_cast<std::size_t>(digit_columns)]) {
    fill(out, w, '*');
    return;
  }
  std::memcpy(out, kFourBlanks, sizeof kFourBlanks);
  std::memcpy(out + w - 4, kFourBlanks, sizeof kFourBlanks);
  char* p = out + w;
  const std::uint32_t whole = put_last_digits(static_cast<std::uint32_t>(q), p, d);  // q < 10^7
  *--p = '.';
  if (whole == 0 && digit_columns > d) *--p = '0';
  put_all_digits(whole, p);
  if (minus) *--p = '-';
}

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
  if (is_short_field(bits, w, d, field.size())) {
    edit_short(bits, w, d, field.data());
  } else {
    edit_other(bits, w, d, field);
  }
}

}  // namespace loamcalc
