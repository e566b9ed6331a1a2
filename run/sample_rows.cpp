// The texts that say why a sample was rejected, and the Ksat a driver shows.
#include "run/sample_rows.h"

#include <limits>

namespace loamcalc {
namespace {

struct VerdictText {
  SampleVerdict verdict;
  std::string_view text;
};

constexpr VerdictText kVerdictTexts[] = {
    {SampleVerdict::clay_zero, "Clay cannot be 0"},
    {SampleVerdict::sand_zero, "Sand cannot be 0"},
    {SampleVerdict::sand_clay_over_100, "Impossible combination of sand and clay"},
    {SampleVerdict::bd_too_high, "Impossible BD"},
};

}  // namespace

std::string_view verdict_text(SampleVerdict verdict) {
  for (const VerdictText& entry : kVerdictTexts) {
    if (entry.verdict == verdict) return entry.text;
  }
  return {};
}

float shown_ksat(bool computed, const WaterLimits& limits) {
  return computed ? limits.ksat : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace loamcalc
