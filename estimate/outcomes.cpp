// Outcome codes and not-a-number results over the column form of the estimate.
#include "estimate/outcomes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace loamcalc {
namespace {

// Indexed by code. The meanings are what a door prints for a sample left
// without values; each reads after "the sample's" or alone. The calculator's
// words are its rows' texts, as it has always printed them.
constexpr std::array<OutcomeInfo, 11> kOutcomes{{
    {"accepted", "estimated"},
    {"clay_zero", "clay is 0", "Clay cannot be 0"},
    {"sand_zero", "sand is 0", "Sand cannot be 0"},
    {"sand_clay_over_100", "sand + clay is above 100", "Impossible combination of sand and clay"},
    {"bd_too_high", "bulk density is above 2.65", "Impossible BD"},
    {"overflow", "sand is so large that the estimate's exponential overflows"},
    {"missing_value", "an input has no value (NaN, masked or NA)"},
    {"out_of_range", "an input is beyond the range of single precision"},
    {"dul_not_positive", "the drained upper limit is 0 or below, so no Ksat exists"},
    {"ll_above_dul", "the lower limit is above the drained upper limit: no water is extractable"},
    {"not_a_soil",
     "no soil has these inputs: sand, clay, coarse fragments or organic carbon below 0, bulk density "
     "not above 0, or coarse fragments of 100 % or more"},
}};

constexpr std::array<std::string_view, kOutcomes.size()> kOutcomeNames = [] {
  std::array<std::string_view, kOutcomes.size()> names{};
  for (std::size_t i = 0; i < kOutcomes.size(); ++i) names[i] = kOutcomes[i].name;
  return names;
}();

bool any_input(const SoilSample& s, bool (*test)(float)) {
  return test(s.sand) || test(s.clay) || test(s.bd) || test(s.cf) || test(s.oc);
}

// Values no soil has, which the calculator's checks let through.
bool not_a_soil(const SoilSample& s) {
  return s.sand < 0 || s.clay < 0 || s.cf < 0 || s.oc < 0 || !(s.bd > 0) || s.cf >= 100;
}

}  // namespace

std::span<const OutcomeInfo> outcome_table() noexcept { return kOutcomes; }
std::span<const std::string_view> outcome_names() noexcept { return kOutcomeNames; }

SampleOutcome sample_outcome(const SoilSample& sample, bool exp_failed) noexcept {
  if (any_input(sample, [](float v) { return std::isnan(v); })) return SampleOutcome::missing_value;
  if (any_input(sample, [](float v) { return std::isinf(v); })) return SampleOutcome::out_of_range;
  const SampleVerdict verdict = check_sample(sample);
  if (verdict != SampleVerdict::accepted) return static_cast<SampleOutcome>(verdict);
  // With every input finite, an overflow is the exponential's one possible failure.
  if (exp_failed) return SampleOutcome::overflow;
  return not_a_soil(sample) ? SampleOutcome::not_a_soil : SampleOutcome::accepted;
}

SampleOutcome estimate_outcome(const WaterLimits& limits) noexcept {
  if (!(limits.dul > 0)) return SampleOutcome::dul_not_positive;
  if (limits.ll > limits.dul) return SampleOutcome::ll_above_dul;
  return SampleOutcome::accepted;
}

void estimate_outcomes(std::size_t n, const SampleColumns& in, const OutcomeColumns& out) noexcept {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr std::size_t kBlock = 1024;
  bool exp_failed[kBlock];
  for (std::size_t first = 0; first < n; first += kBlock) {
    const std::size_t count = std::min(kBlock, n - first);
    estimate_columns(count, {in.sand + first, in.clay + first, in.bd + first, in.cf + first, in.oc + first},
                     {out.dul + first, out.ll + first, out.pesw + first, out.ksat + first, exp_failed});
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = first + i;
      const SoilSample sample{in.sand[at], in.clay[at], in.bd[at], in.cf[at], in.oc[at]};
      SampleOutcome outcome = sample_outcome(sample, exp_failed[i]);
      if (outcome == SampleOutcome::accepted) outcome = estimate_outcome({out.dul[at], out.ll[at], 0, 0});
      out.outcome[at] = static_cast<std::int8_t>(outcome);
      if (outcome != SampleOutcome::accepted) out.dul[at] = out.ll[at] = out.pesw[at] = out.ksat[at] = kNaN;
    }
  }
}

}  // namespace loamcalc
