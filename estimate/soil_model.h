// The soil-water-limit and Ksat model: the plausibility checks on a sample and
// the estimate itself. Pure computation: nothing here reads or writes, and the
// header needs nothing but the standard library, so any C++ program can link it.
#pragma once

#include <cstddef>
#include <optional>

#include "estimate/checked_math.h"

namespace loamcalc {

// The five inputs of one soil sample, in the order they are read and written.
struct SoilSample {
  float sand = 0;  // sand content, %
  float clay = 0;  // clay content, %
  float bd = 0;    // bulk density, Mg/m3
  float cf = 0;    // coarse fragments, %
  float oc = 0;    // organic carbon, %
};

// The results, in the order they are written.
struct WaterLimits {
  float dul = 0;   // drained upper limit, m3/m3
  float ll = 0;    // lower limit, m3/m3
  float pesw = 0;  // plant-extractable soil water, dul - ll, m3/m3
  float ksat = 0;  // saturated hydraulic conductivity, cm/d
};

enum class SampleVerdict {
  accepted,
  clay_zero,
  sand_zero,
  sand_clay_over_100,
  bd_too_high,
};

// The first failing plausibility test, or accepted. The sand + clay sum is
// compared with 100 after rounding to single precision, so that decimal pairs
// summing to exactly 100 are accepted.
SampleVerdict check_sample(const SoilSample& sample);

// Estimates dul, ll and pesw for an accepted sample and overwrites them. When
// the final dul is above 0 it also overwrites ksat and returns true; otherwise
// ksat is left as it was and the result is false (no Ksat exists).
bool estimate_limits(const SoilSample& sample, WaterLimits& limits);

// The same estimate for callers that take the exponential's failure as a
// value (the Python module, any multi-threaded program): the failure is
// returned, never given to the math failure handler, and the limits then hold
// the IEEE default results. Touches no shared state, so any number of threads
// may call it at once.
struct LimitsEstimate {
  bool ksat_computed = false;                // what estimate_limits returns
  std::optional<MathErrorKind> exp_failure;  // the exponential's, if it met one
};
LimitsEstimate estimate_limits_reporting(const SoilSample& sample, WaterLimits& limits) noexcept;

// Many samples at once, in columns of n values each: for every i, the values
// estimate_limits_reporting gives for sample i, several times faster than one
// call per sample. Every sample is estimated, accepted or not: the caller
// checks them with check_sample. Where dul is not above 0 no Ksat exists and
// ksat holds a value that means nothing. The output columns may overlap
// neither each other nor an input column. Any number of threads may call it
// at once.
struct SampleColumns {
  const float* sand;
  const float* clay;
  const float* bd;
  const float* cf;
  const float* oc;
};
struct LimitsColumns {
  float* dul;
  float* ll;
  float* pesw;
  float* ksat;
  bool* exp_failed;  // the exponential overflowed or had a NaN argument
};
void estimate_columns(std::size_t n, const SampleColumns& in, const LimitsColumns& out) noexcept;

// check_sample for n samples in columns: verdicts[i] is sample i's. Reads
// only the sand, clay and bd columns.
void check_columns(std::size_t n, const SampleColumns& in, SampleVerdict* verdicts) noexcept;

}  // namespace loamcalc
