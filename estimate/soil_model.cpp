// The estimate in its steps: stored quantities are rounded to single precision
// where the model says so, everything else is evaluated in double.
#include "estimate/soil_model.h"

#include <algorithm>
#include <cmath>

#include "estimate/checked_math.h"

namespace loamcalc {
namespace {

// The model's constants, each held as a single-precision value.
struct ModelConstants {
  float dul_bd_coefficient;    // drained upper limit on bulk density
  float ratio_exponent;        // on the sand/clay ratio
  float pesw_intercept;        // plant-extractable water
  float pesw_exp_coefficient;  // on the exponential
  float sand_rate;             // on sand inside the exponential
  float particle_density;      // upper limit of bd; porosity is 1 - bd/2.65
  float hundred;               // limit of sand + clay; coarse-fragment numerator
  float dul_oc_coefficient;    // drained upper limit on organic carbon
  float pesw_oc_coefficient;   // plant-extractable water on organic carbon
  float porosity_fraction;     // fraction of porosity allowed as dul
  float porosity_offset;       // subtracted from that fraction
  float least_lower_limit;     // least ll; least distance of dul from pesw
  float ksat_coefficient;
};

constexpr ModelConstants kModel{
    .dul_bd_coefficient = 0.186f,
    .ratio_exponent = -0.141f,
    .pesw_intercept = 0.132f,
    .pesw_exp_coefficient = 2.5e-6f,
    .sand_rate = 0.105f,
    .particle_density = 2.65f,
    .hundred = 100.0f,
    .dul_oc_coefficient = 0.01f,
    .pesw_oc_coefficient = 0.005f,
    .porosity_fraction = 0.92f,
    .porosity_offset = 0.01f,
    .least_lower_limit = 0.01f,
    .ksat_coefficient = 37.0f,
};

// A stored quantity: rounded to single precision, used on in double.
double stored(double value) { return static_cast<float>(value); }

// The two terms of the estimate that need the mathematical library: the power
// of the sand/clay ratio, and the argument of the sand term's exponential.
double ratio_power(const SoilSample& s) {
  return pow_inline(static_cast<double>(s.sand) / s.clay, kModel.ratio_exponent);
}
double sand_argument(const SoilSample& s) { return kModel.sand_rate * static_cast<double>(s.sand); }

// What the estimate gives before it is stored in WaterLimits.
struct Steps {
  float dul, ll, pesw;
  float ksat;  // means nothing when dul is not above 0: no Ksat exists
  bool ksat_computed() const { return dul > 0; }
};

// The rest of the estimate, from the power and the exponential. Every
// quantity is computed on every path and the path's value chosen after, so
// that a loop over many samples runs on vector instructions; a division by 1
// and the rounding of a value already in single precision change nothing, so
// the values are those of the steps taken one branch at a time.
[[gnu::always_inline]] inline Steps finish_steps(double bd, double cf, double oc, double power,
                                                 double exponential) {
  const ModelConstants& k = kModel;

  const double a = stored(k.dul_bd_coefficient * bd);
  double dul_base = stored(a * power);
  double pesw_base = k.pesw_intercept - k.pesw_exp_coefficient * exponential;
  const double r = bd / k.particle_density;
  // Coarse fragments, when there are any, reduce both base values.
  const double g = cf > 0 ? 1 + r / (k.hundred / cf - 1) : 1.0;
  dul_base = stored(dul_base / g);
  pesw_base = pesw_base / g;

  const double dul = stored(dul_base + k.dul_oc_coefficient * oc);
  const double pesw = stored(pesw_base + k.pesw_oc_coefficient * oc);
  const double porosity = 1 - r;
  const double dul_cap = k.porosity_fraction * porosity - k.porosity_offset;
  const double least = k.least_lower_limit;
  const double difference = dul - pesw;
  const double kept = stored(difference);
  const double lowered = stored(dul - least);
  const double capped = stored(dul_cap);

  // At or below the ceiling: ll is the difference, kept at the least lower
  // limit or more by lowering pesw.
  const bool too_close = difference < least;
  const double ll_below = too_close ? least : kept;
  const double pesw_below = too_close ? lowered : pesw;
  // Above the ceiling, or not a number: dul becomes the ceiling and pesw what
  // is left above ll.
  const double ll_above = difference >= least ? kept : least;
  const double pesw_above = stored(dul_cap - ll_above);

  const bool below = dul <= dul_cap;
  Steps steps;
  steps.dul = static_cast<float>(below ? dul : capped);
  steps.ll = static_cast<float>(below ? ll_below : ll_above);
  steps.pesw = static_cast<float>(below ? pesw_below : pesw_above);
  const double final_dul = steps.dul;
  const double excess = (porosity - final_dul) / final_dul;
  steps.ksat = static_cast<float>(k.ksat_coefficient * (excess * excess));
  return steps;
}

bool store(const Steps& steps, WaterLimits& limits) {
  limits.dul = steps.dul;
  limits.ll = steps.ll;
  limits.pesw = steps.pesw;
  if (steps.ksat_computed()) limits.ksat = steps.ksat;
  return steps.ksat_computed();
}

// The first failing plausibility test, as one expression of the three
// inputs it reads, so that a loop of it has no branch.
inline SampleVerdict verdict_of(float sand, float clay, float bd) {
  const float sum = static_cast<float>(static_cast<double>(sand) + clay);
  return clay == 0                      ? SampleVerdict::clay_zero
         : sand == 0                    ? SampleVerdict::sand_zero
         : sum > kModel.hundred         ? SampleVerdict::sand_clay_over_100
         : bd > kModel.particle_density ? SampleVerdict::bd_too_high
                                        : SampleVerdict::accepted;
}
}  // namespace

SampleVerdict check_sample(const SoilSample& sample) {
  return verdict_of(sample.sand, sample.clay, sample.bd);
}

void check_columns(std::size_t n, const SampleColumns& in, SampleVerdict* verdicts) noexcept {
  for (std::size_t i = 0; i < n; ++i) verdicts[i] = verdict_of(in.sand[i], in.clay[i], in.bd[i]);
}

bool estimate_limits(const SoilSample& sample, WaterLimits& limits) {
  const double power = ratio_power(sample);
  return store(
      finish_steps(sample.bd, sample.cf, sample.oc, power, checked_exp_inline(sand_argument(sample))),
      limits);
}

LimitsEstimate estimate_limits_reporting(const SoilSample& sample, WaterLimits& limits) noexcept {
  const double power = ratio_power(sample);
  const CheckedValue exponential = exp_with_failure_inline(sand_argument(sample));
  return {store(finish_steps(sample.bd, sample.cf, sample.oc, power, exponential.value), limits),
          exponential.failure};
}

namespace {
// A form for AVX2 beside the default one, on x86-64 (other targets, such as
// WebAssembly, have one form, kept out of line as well). The values are the
// same in every form.
#if defined(__x86_64__)
#define LOAMCALC_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define LOAMCALC_AVX2_CLONES [[gnu::noinline]]
#endif

// The steps after the power and the exponential for a block of samples, its
// columns apart from each other (as estimate_columns requires, and the
// vectorizer is told), in a form for AVX2 where the processor has it. Never
// inlined, so that it keeps knowing the columns apart.
LOAMCALC_AVX2_CLONES void finish_block(std::size_t count, const float* __restrict bd,
                                       const float* __restrict cf, const float* __restrict oc,
                                       const double* __restrict power, const double* __restrict exponential,
                                       float* __restrict dul, float* __restrict ll, float* __restrict pesw,
                                       float* __restrict ksat) {
  for (std::size_t i = 0; i < count; ++i) {
    const Steps steps = finish_steps(bd[i], cf[i], oc[i], power[i], exponential[i]);
    dul[i] = steps.dul;
    ll[i] = steps.ll;
    pesw[i] = steps.pesw;
    ksat[i] = steps.ksat;
  }
}
}  // namespace

void estimate_columns(std::size_t n, const SampleColumns& in, const LimitsColumns& out) noexcept {
  // In blocks: the calls of the mathematical library for a block first, then
  // the rest of its steps in one loop with no call in it.
  constexpr std::size_t kBlock = 256;
  double power[kBlock], exponential[kBlock];
  for (std::size_t begin = 0; begin < n; begin += kBlock) {
    const std::size_t count = std::min(kBlock, n - begin);
    const auto sample = [&in, begin](std::size_t i) {
      const std::size_t at = begin + i;
      return SoilSample{in.sand[at], in.clay[at], in.bd[at], in.cf[at], in.oc[at]};
    };
    for (std::size_t i = 0; i < count; ++i) power[i] = ratio_power(sample(i));
    for (std::size_t i = 0; i < count; ++i) {
      const CheckedValue checked = exp_with_failure_inline(sand_argument(sample(i)));
      exponential[i] = checked.value;
      out.exp_failed[begin + i] = checked.failure.has_value();
    }
    finish_block(count, in.bd + begin, in.cf + begin, in.oc + begin, power, exponential, out.dul + begin,
                 out.ll + begin, out.pesw + begin, out.ksat + begin);
  }
}

}  // namespace loamcalc
