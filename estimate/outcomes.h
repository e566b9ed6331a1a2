// The estimate for callers that hold many samples and no math failure
// handler (the Python and R packages): every sample gets an outcome code and
// either its estimate or not-a-number values. Pure computation, like the
// model it calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "estimate/soil_model.h"

namespace loamcalc {

// What became of one sample. The first five are the plausibility verdicts of
// check_sample, in their order; the others are outcomes only a caller of the
// column form meets: the calculator cannot read such inputs, ends its run
// instead, or prints the estimate with a warning of its own. A sample's
// outcome is the first of these that holds, tested in this order:
// missing_value, out_of_range, the four verdicts of check_sample, overflow,
// not_a_soil, dul_not_positive, ll_above_dul; otherwise it is accepted. Only
// an accepted sample has values.
enum class SampleOutcome : std::int8_t {
  accepted = 0,
  clay_zero = 1,
  sand_zero = 2,
  sand_clay_over_100 = 3,
  bd_too_high = 4,
  overflow = 5,          // the exponential of the sand term overflowed
  missing_value = 6,     // an input is NaN (a missing cell, an NA)
  out_of_range = 7,      // an input is infinite in single precision
  dul_not_positive = 8,  // the final dul is 0 or below: the calculator's "DUL cannot be"
  ll_above_dul = 9,      // the estimated ll lies above the final dul: no extractable water
  not_a_soil = 10,       // sand, clay, cf or oc below 0, bd not above 0, or cf 100 or more
};

// One row of the outcomes' table: the code's name and what it means in a
// line, as every door shows them, and the calculator's own words for the
// rejections it prints (its console and loamcalc.out; empty for the outcomes
// it never prints).
struct OutcomeInfo {
  std::string_view name;
  std::string_view meaning;
  std::string_view calculator_words = {};
};

// The float nearest a double, read as the calculator reads a number: up to
// and including the midpoint between the largest float and 2^128 the largest
// float (where IEEE conversion would round the tie to an infinity), beyond it
// an infinity of its sign (where a plain conversion is undefined). How a
// caller holding doubles gives the estimator its inputs, so that one too
// large is out of range exactly where the calculator's reader says so.
inline float to_single(double value) noexcept {
  constexpr double kMidpoint = 0x1.ffffffp127;  // the largest float and half a unit more
  constexpr float kLargest = std::numeric_limits<float>::max();
  if (value > kMidpoint) return std::numeric_limits<float>::infinity();
  if (value < -kMidpoint) return -std::numeric_limits<float>::infinity();
  if (value == kMidpoint) return kLargest;
  if (value == -kMidpoint) return -kLargest;
  return static_cast<float>(value);
}

// The outcomes' table and their names alone, indexed by code.
std::span<const OutcomeInfo> outcome_table() noexcept;
std::span<const std::string_view> outcome_names() noexcept;

// The outcome of one sample that can be told before its estimate: a missing
// or infinite input, the verdicts of check_sample, an overflow of the
// exponential and inputs no soil has, in that order; accepted otherwise.
SampleOutcome sample_outcome(const SoilSample& sample, bool exp_failed) noexcept;

// The outcome of a sample that sample_outcome accepted, from its estimate:
// dul_not_positive, ll_above_dul or accepted.
SampleOutcome estimate_outcome(const WaterLimits& limits) noexcept;

struct OutcomeColumns {
  float* dul;
  float* ll;
  float* pesw;
  float* ksat;
  std::int8_t* outcome;
};

// Estimates n samples given in columns (as estimate_columns takes them) and
// gives each its outcome. A sample whose outcome is not accepted has NaN in
// all four values. The output columns may overlap neither each other nor an input
// column. Any number of threads may call it at once.
void estimate_outcomes(std::size_t n, const SampleColumns& in, const OutcomeColumns& out) noexcept;

}  // namespace loamcalc
