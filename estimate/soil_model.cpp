// The estimate in its steps: stored quantities are rounded to single precision
// where the model says so, everything else is evaluated in double.
#include "estimate/soil_model.h"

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

// The estimate's steps, with the exponential given by the caller: the one
// piece that differs between the two entry points is how its failure travels.
template <typename Exponential>
bool estimate_steps(const SoilSample& sample, WaterLimits& limits, Exponential exponential) {
  const ModelConstants& k = kModel;
  const double sand = sample.sand, clay = sample.clay, bd = sample.bd, cf = sample.cf, oc = sample.oc;

  const double a = stored(k.dul_bd_coefficient * bd);
  double dul_base = stored(a * checked_pow(sand / clay, k.ratio_exponent));
  double pesw_base = k.pesw_intercept - k.pesw_exp_coefficient * exponential(k.sand_rate * sand);
  const double r = bd / k.particle_density;
  if (cf > 0) {
    const double g = 1 + r / (k.hundred / cf - 1);
    dul_base = stored(dul_base / g);
    pesw_base = pesw_base / g;
  }
  double dul = stored(dul_base + k.dul_oc_coefficient * oc);
  double pesw = stored(pesw_base + k.pesw_oc_coefficient * oc);
  const double porosity = 1 - r;
  const double dul_cap = k.porosity_fraction * porosity - k.porosity_offset;

  double ll;
  if (dul <= dul_cap) {
    if (dul - pesw < k.least_lower_limit) {
      ll = k.least_lower_limit;
      pesw = stored(dul - k.least_lower_limit);
    } else {
      ll = stored(dul - pesw);
    }
  } else {  // above the ceiling, or not a number
    ll = dul - pesw;
    if (!(ll >= k.least_lower_limit)) ll = k.least_lower_limit;
    ll = stored(ll);
    dul = stored(dul_cap);
    pesw = stored(dul_cap - ll);
  }

  limits.dul = static_cast<float>(dul);
  limits.ll = static_cast<float>(ll);
  limits.pesw = static_cast<float>(pesw);
  if (!(dul > 0)) return false;
  const double excess = (porosity - dul) / dul;
  limits.ksat = static_cast<float>(k.ksat_coefficient * (excess * excess));
  return true;
}

}  // namespace

SampleVerdict check_sample(const SoilSample& sample) {
  const SoilSample& s = sample;
  if (s.clay == 0) return SampleVerdict::clay_zero;
  if (s.sand == 0) return SampleVerdict::sand_zero;
  const float sum = static_cast<float>(static_cast<double>(s.sand) + s.clay);
  if (sum > kModel.hundred) return SampleVerdict::sand_clay_over_100;
  if (s.bd > kModel.particle_density) return SampleVerdict::bd_too_high;
  return SampleVerdict::accepted;
}

bool estimate_limits(const SoilSample& sample, WaterLimits& limits) {
  return estimate_steps(sample, limits, checked_exp);
}

LimitsEstimate estimate_limits_reporting(const SoilSample& sample, WaterLimits& limits) noexcept {
  LimitsEstimate result;
  result.ksat_computed = estimate_steps(sample, limits, [&result](double x) {
    const CheckedValue checked = exp_with_failure(x);
    result.exp_failure = checked.failure;
    return checked.value;
  });
  return result;
}

}  // namespace loamcalc
