// The tally of many samples and its warnings: a unit mistake named with its
// likely cause, most samples rejected for one reason, and nothing for a sound
// set or a single sample.
#include "estimate/plausibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace loamcalc {
namespace {

struct Samples {
  std::vector<float> in[5];
  std::vector<std::int8_t> outcome;
};

// n copies of one sample in the model's units, with their outcomes.
Samples copies(std::size_t n, SoilSample s) {
  Samples samples;
  const float values[5] = {s.sand, s.clay, s.bd, s.cf, s.oc};
  for (int k = 0; k < 5; ++k) samples.in[k].assign(n, values[k]);
  std::vector<float> dul(n), ll(n), pesw(n), ksat(n);
  samples.outcome.resize(n);
  estimate_outcomes(n,
                    {samples.in[0].data(), samples.in[1].data(), samples.in[2].data(), samples.in[3].data(),
                     samples.in[4].data()},
                    {dul.data(), ll.data(), pesw.data(), ksat.data(), samples.outcome.data()});
  return samples;
}

void add(Tally& tally, const Samples& s) {
  tally_samples(tally, s.outcome.size(),
                {s.in[0].data(), s.in[1].data(), s.in[2].data(), s.in[3].data(), s.in[4].data()},
                s.outcome.data());
}

std::vector<std::string> findings_of(const Samples& s, const std::map<std::string, std::string>& units) {
  Tally tally;
  add(tally, s);
  return tally_findings(tally, units);
}

TEST(Plausibility, AUnitMistakeIsNamedWithItsLikelyCause) {
  // g/kg maps read as %: every sample rejected, and sand and clay ten times too large.
  EXPECT_EQ(findings_of(copies(100, {400, 200, 1.4f, 0, 1}), {{"sand", "%"}, {"clay", "%"}}),
            (std::vector<std::string>{
                "sand_clay_over_100 for 100 of the 100 samples with values: sand + clay is above 100",
                "sand: median 400 %: g/kg given as %?", "clay: median 200 %: g/kg given as %?"}));
  // cg/cm3 read as g/cm3.
  EXPECT_EQ(findings_of(copies(100, {40, 20, 140, 0, 1}), {{"bd", "g/cm3"}}),
            (std::vector<std::string>{
                "bd_too_high for 100 of the 100 samples with values: bulk density is above 2.65",
                "bd: median 140 Mg/m3: cg/cm3 given as g/cm3?"}));
  // g/kg or dg/kg read as %: accepted where the organic carbon is low enough,
  // and only the input says it; the likely unit brings the median nearest 1 %.
  EXPECT_EQ(findings_of(copies(100, {40, 20, 1.4f, 0, 25}), {}),
            (std::vector<std::string>{"oc: median 25 %: g/kg given as %?"}));
  EXPECT_EQ(findings_of(copies(100, {40, 20, 1.4f, 0, 120}), {{"oc", "percent"}}).back(),
            "oc: median 120 %: dg/kg given as percent?");
}

TEST(Plausibility, ASoundSetOrASingleSampleGivesNothing) {
  EXPECT_TRUE(findings_of(copies(1000, {40, 20, 1.4f, 0, 1}), {}).empty());
  EXPECT_TRUE(findings_of(copies(1, {400, 200, 140, 0, 120}), {}).empty());
  // Half the samples rejected is not most of them.
  Tally tally;
  add(tally, copies(50, {40, 20, 1.4f, 0, 1}));
  add(tally, copies(50, {40, 0, 1.4f, 0, 1}));
  EXPECT_TRUE(tally_findings(tally, {}).empty());
  add(tally, copies(1, {40, 0, 1.4f, 0, 1}));
  EXPECT_EQ(tally_findings(tally, {}),
            std::vector<std::string>{"clay_zero for 51 of the 101 samples with values: clay is 0"});
}

TEST(Plausibility, MissingSamplesAreLeftOutOfTheShares) {
  Tally tally;
  add(tally, copies(10, {40, 20, 1.4f, 0, 1}));
  add(tally, copies(1000, {40, 20, std::nanf(""), 0, 1}));
  EXPECT_TRUE(tally_findings(tally, {}).empty());
}

TEST(Plausibility, MergedTalliesSayWhatOneTallyOfAllSays) {
  const Samples a = copies(30, {400, 200, 1.4f, 0, 1}), b = copies(70, {40, 20, 1.4f, 0, 1});
  Tally whole, first, second;
  add(whole, a);
  add(whole, b);
  add(first, a);
  add(second, b);
  merge_tally(first, second);
  EXPECT_EQ(first.outcomes, whole.outcomes);
  EXPECT_EQ(tally_findings(first, {}), tally_findings(whole, {}));
  EXPECT_NEAR(tally_median(first.inputs[0]), 40, 40 * 0.04);
}

TEST(Plausibility, AnInputOfZerosHasAMedianOfZero) {
  Tally tally;
  add(tally, copies(10, {40, 20, 0, 0, 1}));
  EXPECT_EQ(tally_median(tally.inputs[2]), 0.0f);
  EXPECT_EQ(tally_findings(tally, {}).back(),
            "bd: median 0 Mg/m3, outside what soils hold (0.5 to 2.2 Mg/m3)");
}

TEST(Plausibility, AnInputOutsideItsRangeWithNoLikelyUnitSaysWhatSoilsHold) {
  EXPECT_EQ(
      findings_of(copies(10, {40, 20, 1.4f, 0, 2.5e7f}), {{"oc", "fraction"}}),
      (std::vector<std::string>{
          "ll_above_dul for 10 of the 10 samples with values: the lower limit is above the drained upper "
          "limit: no water is extractable",
          "oc: median 2.5e+07 %, outside what soils hold (at most 20 %)"}));
}

}  // namespace
}  // namespace loamcalc
