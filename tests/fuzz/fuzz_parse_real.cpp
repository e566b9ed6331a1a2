// Fuzzes number reading: any text gives a status without reading past it, and
// a text in the plain form strtof also reads (digits, one point, an E exponent)
// gives strtof's correctly rounded value wherever the range rules agree; the
// short form that parse_short_decimal reads at the start of any text has
// strtof's value too. The value read, and the one the input's first four
// bytes hold, are edited by the row editor as edit_fixed edits them, in every
// shape of the batch's rows.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "textio/edit_fixed.h"
#include "textio/edit_row.h"
#include "textio/parse_real.h"

namespace {

// [sign] digits [. digits] [E [sign] digits], with at least one digit before
// the exponent and digits after its letter.
bool plain_form(const std::string& s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0 || exponent_digits > 6) return false;
  }
  return i == s.size();
}

// The short form that parse_short_decimal reads at the start of the text
// has strtof's value (a zero of its sign when it has no digit), and ends
// within the text.
void check_short_prefix(std::string_view text) {
  float value = 0;
  const std::size_t length = loamcalc::parse_short_decimal(text, value);
  if (length == 0) return;
  if (length > text.size()) std::abort();
  const std::string prefix(text.substr(0, length));
  const bool has_digit = prefix.find_first_of("0123456789") != std::string::npos;
  float expected = prefix[0] == '-' ? -0.0f : 0.0f;
  if (has_digit) expected = std::strtof(prefix.c_str(), nullptr);
  std::uint32_t a, b;
  std::memcpy(&a, &value, 4);
  std::memcpy(&b, &expected, 4);
  if (a != b) std::abort();
}

template <int W, int D>
void check_row_field(float x) {
  char row[16];
  char fixed[16];
  loamcalc::edit_row_field<W, D>(x, row);
  loamcalc::edit_fixed(x, W, D, std::span<char>(fixed, W));
  if (std::memcmp(row, fixed, W) != 0) std::abort();
}

void check_row_fields(float x) {
  check_row_field<4, 1>(x);
  check_row_field<4, 2>(x);
  check_row_field<5, 0>(x);
  check_row_field<5, 1>(x);
  check_row_field<5, 2>(x);
  check_row_field<5, 3>(x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer's copy of the input is exactly size bytes: a read past it is caught.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const loamcalc::ParsedReal parsed = loamcalc::parse_real(bytes);
  check_short_prefix(bytes);
  check_row_fields(parsed.value);
  if (size >= 4) {
    float raw;
    std::memcpy(&raw, data, 4);
    check_row_fields(raw);
  }
  const std::string text(bytes);
  if (!plain_form(text)) return 0;
  if (parsed.status == loamcalc::RealStatus::malformed) std::abort();
  errno = 0;
  const float expected = std::strtof(text.c_str(), nullptr);
  if (std::isinf(expected)) {
    // Beyond the largest finite value: out of range, or that value itself up
    // to the midpoint, which strtof rounds away.
    if (parsed.status == loamcalc::RealStatus::ok && std::fabs(parsed.value) != 3.40282347e38f) std::abort();
    return 0;
  }
  if (parsed.status != loamcalc::RealStatus::ok) std::abort();
  std::uint32_t a, b;
  std::memcpy(&a, &parsed.value, 4);
  std::memcpy(&b, &expected, 4);
  if (a != b) std::abort();
  return 0;
}
