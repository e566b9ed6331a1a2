// Judges and estimates one sample with the installed estimator and prints the
// verdict and the four results, to six decimals.
#include <cstdio>

#include "estimate/soil_model.h"

int main() {
  const loamcalc::SoilSample sample{.sand = 40, .clay = 20, .bd = 1.4f, .cf = 0, .oc = 1};
  const bool accepted = loamcalc::check_sample(sample) == loamcalc::SampleVerdict::accepted;
  loamcalc::WaterLimits limits;
  const bool computed = accepted && loamcalc::estimate_limits(sample, limits);
  std::printf("accepted=%d computed=%d dul=%.6f ll=%.6f pesw=%.6f ksat=%.6f\n", accepted, computed,
              static_cast<double>(limits.dul), static_cast<double>(limits.ll),
              static_cast<double>(limits.pesw), static_cast<double>(limits.ksat));
  return accepted && computed ? 0 : 1;
}
