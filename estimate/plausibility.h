// What a run over many samples says about them as a whole, beyond each
// sample's outcome: a tally of the outcomes and of each input's values, kept
// over any number of pieces (blocks of a map, chunks, tasks) and merged, and
// the warnings it gives when most samples share one rejection or an input
// mostly holds values no soil has, each with its likely cause ("oc: median
// 120 %: dg/kg given as %?"). Pure computation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "estimate/outcomes.h"

namespace loamcalc {

// What soils hold, for the inputs that have a range: values outside it are
// implausible, and a likely unit mistake brings the median near `typical`.
struct PlausibleRange {
  std::string_view input;  // sand, clay, bd, oc
  float low;
  float high;
  float typical;
};

inline constexpr std::size_t kOutcomeCount = 11;
inline constexpr std::size_t kInputCount = 5;  // sand, clay, bd, cf, oc

// One input's values: how many are finite, how many of those lie outside
// its range, and a histogram by the leading bits of each value (a relative
// width of 1/32) for the median.
struct InputTally {
  std::uint64_t finite = 0;
  std::uint64_t outside = 0;
  std::vector<std::uint64_t> histogram;  // empty until a value comes
};

struct Tally {
  std::array<std::uint64_t, kOutcomeCount> outcomes{};
  std::array<InputTally, kInputCount> inputs;
};

// Adds n samples: their inputs in the model's units and their outcome codes.
void tally_samples(Tally& tally, std::size_t n, const SampleColumns& in, const std::int8_t* outcome);
void merge_tally(Tally& into, const Tally& other);

// The median of an input's finite values, to the histogram's width (NaN when
// there are none).
float tally_median(const InputTally& input);

// The warnings, one line each, for the units the inputs were given in (an
// input left out was given in the model's unit). None when at most one sample
// has values.
std::vector<std::string> tally_findings(const Tally& tally,
                                        const std::map<std::string, std::string>& given_units);

}  // namespace loamcalc
