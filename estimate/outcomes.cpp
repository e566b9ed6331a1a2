// Outcome codes and not-a-number results over the column form of the estimate.
#include "estimate/outcomes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace loamcalc {
namespace {

// A name's position is its SampleOutcome value, so a new code needs its name at the same index.
constexpr std::array<std::string_view, 8> kOutcomeNames{
    "accepted",    "clay_zero", "sand_zero",     "sand_clay_over_100",
    "bd_too_high", "overflow",  "missing_value", "out_of_range",
};

bool any_input(const SoilSample& s, bool (*test)(float)) {
  return test(s.sand) || test(s.clay) || test(s.bd) || test(s.cf) || test(s.oc);
}

}  // namespace

std::span<const std::string_view> outcome_names() noexcept { return kOutcomeNames; }

SampleOutcome sample_outcome(const SoilSample& sample, bool exp_failed) noexcept {
  // Must come before check_sample, whose comparisons are all false for a NaN: a NaN bd alone would
  // otherwise be accepted.
  if (any_input(sample, [](float v) { return std::isnan(v); })) return SampleOutcome::missing_value;
  if (any_input(sample, [](float v) { return std::isinf(v); })) return SampleOutcome::out_of_range;
  const SampleVerdict verdict = check_sample(sample);
  // The cast carries the number over, so verdicts and outcomes must keep equal values.
  if (verdict != SampleVerdict::accepted) return static_cast<SampleOutcome>(verdict);
  // With every input finite, an overflow is the exponential's one possible failure.
  return exp_failed ? SampleOutcome::overflow : SampleOutcome::accepted;
}

void estimate_outcomes(std::size_t n, const SampleColumns& in, const OutcomeColumns& out) noexcept {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr std::size_t kBlock = 1024;
  bool exp_failed[kBlock];
  for (std::size_t first = 0; first < n; first += kBlock) {
    // The last block may be short: 2500 samples run as 1024, 1024 and 452.
    const std::size_t count = std::min(kBlock, n - first);
    // Every sample is estimated, even one with clay 0; the loop below then overwrites the values
    // of those not accepted.
    estimate_columns(count, {in.sand + first, in.clay + first, in.bd + first, in.cf + first, in.oc + first},
                     {out.dul + first, out.ll + first, out.pesw + first, out.ksat + first, exp_failed});
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = first + i;
      // Inputs are read again after the outputs were written, which is one reason the columns must
      // not overlap.
      const SoilSample sample{in.sand[at], in.clay[at], in.bd[at], in.cf[at], in.oc[at]};
      const SampleOutcome outcome = sample_outcome(sample, exp_failed[i]);
      out.outcome[at] = static_cast<std::int8_t>(outcome);
      if (outcome != SampleOutcome::accepted) {
        out.dul[at] = out.ll[at] = out.pesw[at] = out.ksat[at] = kNaN;
      } else if (!(out.dul[at] > 0)) {
        // The column form stores a ksat even for a dul of 0 or less, so it is replaced here; the
        // negated test also catches a NaN dul.
        out.ksat[at] = kNaN;  // no Ksat exists
      }
    }
  }
}

}  // namespace loamcalc
