// Why a sample was rejected, in the calculator's words from the outcomes' table, and the Ksat a driver shows.
#include "run/sample_rows.h"

#include <cstddef>
#include <limits>

#include "estimate/outcomes.h"

namespace loamcalc {

// A verdict of check_sample is the outcome of the same code (the outcomes'
// tests hold the codes together).
std::string_view verdict_text(SampleVerdict verdict) {
  return outcome_table()[static_cast<std::size_t>(verdict)].calculator_words;
}

float shown_ksat(bool computed, const WaterLimits& limits) {
  return computed ? limits.ksat : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace loamcalc
