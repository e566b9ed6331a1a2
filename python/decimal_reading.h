// Decimal texts to single precision for the Python module: the calculator's
// own number reader, the one rounding there is; a value beyond single
// precision is an infinity of the text's sign, as the estimator's inputs
// take it (out of range).
#pragma once

#include <limits>
#include <optional>
#include <string_view>

#include "textio/parse_real.h"

namespace loamcalc {

// The float32 nearest the text's decimal value, or nothing where the reader
// does not take the text.
inline std::optional<float> read_decimal(std::string_view text) noexcept {
  const ParsedReal read = parse_real(text);
  switch (read.status) {
    case RealStatus::ok: return read.value;
    case RealStatus::out_of_range:
      return !text.empty() && text[0] == '-' ? -std::numeric_limits<float>::infinity()
                                             : std::numeric_limits<float>::infinity();
    case RealStatus::malformed: break;
  }
  return std::nullopt;
}

}  // namespace loamcalc
