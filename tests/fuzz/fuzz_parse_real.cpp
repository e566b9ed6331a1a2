// Fuzzes number reading: any text gives a status without reading past it, and
// a text in the plain form strtof also reads (digits, one point, an E exponent)
// gives strtof's correctly rounded value wherever the range rules agree.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const loamcalc::ParsedReal parsed = loamcalc::parse_real(text);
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
