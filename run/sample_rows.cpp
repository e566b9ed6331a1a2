// Why a sample was rejected, in the calculator's words from the outcomes' table, and the Ksat a driver shows.
#include "run/sample_rows.h"

#include <cstddef>
#include <limits>
#include <span>

#include "estimate/outcomes.h"

namespace loamcalc {

// A verdict of check_sample is the outcome of the same code.
std::string_view verdict_text(SampleVerdict verdict) {
  const auto code = static_cast<std::size_t>(verdict);
  const std::span<const OutcomeInfo> outcomes = outcome_table();
  return code < outcomes.size() ? outcomes[code].calculator_words : std::string_view{};
}

float shown_ksat(bool computed, const WaterLimits& limits) {
  return computed ? limits.ksat : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace loamcalc
