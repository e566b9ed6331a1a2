// Organic matter to organic carbon: OM / 1.724 is OM's digits times 1000
// divided by 1724, whose decimal expansion long division gives digit by
// digit. Every rounding boundary of binary32 has at most 113 significant
// digits, so the quotient's first 130 significant digits and one nonzero
// digit standing for any rest read exactly as the whole quotient would.
#include "textio/unit_conversion.h"

#include <cstdint>

namespace loamcalc {
namespace {

constexpr std::uint64_t kDivisor = 1724;  // 1.724 with its point moved 3 places
constexpr int kDivisorShift = 3;
constexpr int kQuotientDigits = 130;

}  // namespace

float organic_carbon_value(const DecimalDigits& om, int shift) noexcept {
  // om is D x 10^e for its digits D; after p digits of D (zeros past its
  // end), D x 10^(p - length) = Q x 1724 + rest, Q being the digits written.
  char text[200];  // a sign, 130 digits, the sticky digit and an exponent
  char* out = text;
  if (om.negative) *out++ = '-';
  std::uint64_t rest = 0;
  int written = 0;
  int position = 0;
  while (written < kQuotientDigits && (position < om.length || rest != 0)) {
    const int next = position < om.length ? om.digits[position] - '0' : 0;
    ++position;
    rest = rest * 10 + static_cast<std::uint64_t>(next);
    const auto digit = static_cast<char>('0' + rest / kDivisor);
    rest %= kDivisor;
    if (digit != '0' || written > 0) {
      *out++ = digit;
      ++written;
    }
  }
  if (written == 0) *out++ = '0';  // om is 0
  int places = om.length - position + om.exponent + shift + kDivisorShift;
  if (rest != 0) {
    *out++ = '1';  // the rest of an endless quotient, below every rounding boundary's last digit
    --places;
  }
  *out++ = 'e';
  out = std::to_chars(out, text + sizeof text, places).ptr;
  return *read_decimal(std::string_view(text, out - text));  // a text of our own making
}

}  // namespace loamcalc
