// The C++ estimator's own answer for samples given as binary32 bits, with no
// Python in between: reads lines of five hexadecimal bit patterns (sand, clay,
// bd, cf, oc) and writes for each the verdict number, whether Ksat was
// computed, whether the exponential failed, and the bits of dul, ll, pesw and
// ksat. The module's tests compare the module with these.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "estimate/soil_model.h"

int main() {
  std::uint32_t in[5];
  while (std::scanf("%" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32 " %" SCNx32, &in[0], &in[1], &in[2],
                    &in[3], &in[4]) == 5) {
    const loamcalc::SoilSample sample{std::bit_cast<float>(in[0]), std::bit_cast<float>(in[1]),
                                      std::bit_cast<float>(in[2]), std::bit_cast<float>(in[3]),
                                      std::bit_cast<float>(in[4])};
    const loamcalc::SampleVerdict verdict = loamcalc::check_sample(sample);
    loamcalc::WaterLimits limits;
    loamcalc::LimitsEstimate estimate;
    if (verdict == loamcalc::SampleVerdict::accepted)
      estimate = loamcalc::estimate_limits_reporting(sample, limits);
    std::printf("%d %d %d %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n",
                static_cast<int>(verdict), estimate.ksat_computed, estimate.exp_failure.has_value(),
                std::bit_cast<std::uint32_t>(limits.dul), std::bit_cast<std::uint32_t>(limits.ll),
                std::bit_cast<std::uint32_t>(limits.pesw), std::bit_cast<std::uint32_t>(limits.ksat));
  }
  return 0;
}
