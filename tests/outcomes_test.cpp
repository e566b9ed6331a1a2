// The outcome form of the estimate: each sample's code, NaN where no value
// exists, and the model's own bits everywhere else.
#include "estimate/outcomes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/parse_real.h"

namespace loamcalc {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct OutcomeCase {
  SoilSample sample;
  SampleOutcome outcome;
};

const OutcomeCase kCases[] = {
    {{40, 20, 1.4f, 0, 1}, SampleOutcome::accepted},
    {{50, 10, 0.3f, 0, 0}, SampleOutcome::accepted},  // the least lower limit
    {{65, 15, 1.5f, 25, 0.8f}, SampleOutcome::accepted},
    {{40, 20, 1.4f, 0, 0}, SampleOutcome::accepted},  // zeros are soils
    {{30, 30, 2.64f, 0, 0},
     SampleOutcome::dul_not_positive},  // dul below 0: the calculator's "DUL cannot be"
    {{40, 20, 2.64f, 0, 1}, SampleOutcome::dul_not_positive},
    {{20, 40, 2.3f, 0, 0}, SampleOutcome::ll_above_dul},  // capped, the lower limit above the cap
    {{30, 60, 2.0f, 0, 0}, SampleOutcome::ll_above_dul},
    {{-10, 20, 1.4f, 0, 1}, SampleOutcome::not_a_soil},
    {{40, -0.5f, 1.4f, 0, 1}, SampleOutcome::not_a_soil},
    {{40, 20, 0, 0, 1}, SampleOutcome::not_a_soil},
    {{40, 20, -1, 0, 1}, SampleOutcome::not_a_soil},
    {{40, 20, 1.4f, 100, 0}, SampleOutcome::not_a_soil},  // no fine earth: dul exactly 0
    {{40, 20, 1.4f, -5, 1}, SampleOutcome::not_a_soil},
    {{40, 20, 1.4f, 0, -5}, SampleOutcome::not_a_soil},
    {{40, 0, 1.4f, 0, -5}, SampleOutcome::clay_zero},  // the calculator's verdicts first
    {{-10, 20, 2.7f, 0, 1}, SampleOutcome::bd_too_high},
    {{20, 0, 1, 0, 0}, SampleOutcome::clay_zero},
    {{0, 20, 1, 0, 0}, SampleOutcome::sand_zero},
    {{60, 41, 1, 0, 0}, SampleOutcome::sand_clay_over_100},
    {{30, 30, 2.66f, 0, 0}, SampleOutcome::bd_too_high},
    {{7000, -6950, 1.3f, 5, 1}, SampleOutcome::overflow},  // before the negative clay
    {{40, 20, kNaN, 0, 1}, SampleOutcome::missing_value},
    {{40, 20, 1.4f, 0, -kNaN}, SampleOutcome::missing_value},
    {{kInf, 20, 1.4f, kNaN, 1}, SampleOutcome::missing_value},  // missing before out of range
    {{40, -kInf, 1.4f, 0, 1}, SampleOutcome::out_of_range},
    {{40, 20, 1.4f, kInf, 1}, SampleOutcome::out_of_range},
    {{kInf, 0, 1.4f, 0, 1}, SampleOutcome::out_of_range},  // before the plausibility tests
};

// Comparing bit patterns tells 0 from -0, which a float comparison would call equal.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(Outcomes, EachSampleHasItsCodeAndTheModelsValuesOrNaN) {
  // Several copies of the table, so that the columns span more than one block.
  std::vector<float> in[5];
  std::vector<SampleOutcome> expected;
  for (int copy = 0; copy < 200; ++copy) {
    for (const OutcomeCase& c : kCases) {
      const float values[5] = {c.sample.sand, c.sample.clay, c.sample.bd, c.sample.cf, c.sample.oc};
      for (int k = 0; k < 5; ++k) in[k].push_back(values[k]);
      expected.push_back(c.outcome);
    }
  }
  const std::size_t n = expected.size();
  std::vector<float> dul(n), ll(n), pesw(n), ksat(n);
  std::vector<std::int8_t> outcome(n);
  estimate_outcomes(n, {in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data()},
                    {dul.data(), ll.data(), pesw.data(), ksat.data(), outcome.data()});

  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i % std::size(kCases));
    ASSERT_EQ(static_cast<SampleOutcome>(outcome[i]), expected[i]);
    if (expected[i] != SampleOutcome::accepted) {
      EXPECT_TRUE(std::isnan(dul[i]) && std::isnan(ll[i]) && std::isnan(pesw[i]) && std::isnan(ksat[i]));
      continue;
    }
    const SoilSample sample{in[0][i], in[1][i], in[2][i], in[3][i], in[4][i]};
    WaterLimits limits{0, 0, 0, kNaN};
    const LimitsEstimate one = estimate_limits_reporting(sample, limits);
    ASSERT_TRUE(one.ksat_computed);  // an accepted sample has every value
    EXPECT_EQ(bits(dul[i]), bits(limits.dul));
    EXPECT_EQ(bits(ll[i]), bits(limits.ll));
    EXPECT_EQ(bits(pesw[i]), bits(limits.pesw));
    EXPECT_EQ(bits(ksat[i]), bits(limits.ksat));
  }
}

TEST(Outcomes, TheTableNamesEveryCodeOnceWithItsMeaning) {
  const std::pair<SampleOutcome, std::string_view> kNamed[] = {
      {SampleOutcome::accepted, "accepted"},
      {SampleOutcome::clay_zero, "clay_zero"},
      {SampleOutcome::sand_zero, "sand_zero"},
      {SampleOutcome::sand_clay_over_100, "sand_clay_over_100"},
      {SampleOutcome::bd_too_high, "bd_too_high"},
      {SampleOutcome::overflow, "overflow"},
      {SampleOutcome::missing_value, "missing_value"},
      {SampleOutcome::out_of_range, "out_of_range"},
      {SampleOutcome::dul_not_positive, "dul_not_positive"},
      {SampleOutcome::ll_above_dul, "ll_above_dul"},
      {SampleOutcome::not_a_soil, "not_a_soil"},
  };
  ASSERT_EQ(outcome_table().size(), std::size(kNamed));
  ASSERT_EQ(outcome_names().size(), std::size(kNamed));
  for (const auto& [code, name] : kNamed) {
    const auto at = static_cast<std::size_t>(code);
    EXPECT_EQ(outcome_table()[at].name, name);
    EXPECT_EQ(outcome_names()[at], name);
    EXPECT_FALSE(outcome_table()[at].meaning.empty()) << name;
    EXPECT_EQ(outcome_table()[at].meaning.find('\n'), std::string_view::npos) << name;
  }
}

// A double given to the estimator becomes the float the calculator reads from
// the double's exact decimal text: around the largest float the midpoint to
// 2^128 is still the largest float, only beyond it an infinity.
TEST(Outcomes, ADoubleBecomesTheFloatTheCalculatorReadsFromItsText) {
  const double kMidpoint = 0x1.ffffffp127;
  const double kLargest = std::numeric_limits<float>::max();
  const double kCases[] = {
      kLargest,
      std::nextafter(kMidpoint, 0.0),
      kMidpoint,
      std::nextafter(kMidpoint, 1e300),
      0x1p128,
      std::numeric_limits<double>::max(),
      0x1.fffffdp127,  // the tie below the largest float: to even, downwards
      0.1,
      1.4,
      1e-50,
      0x1.000001p0,  // a tie between two floats
  };
  for (const double magnitude : kCases) {
    for (const double value : {magnitude, -magnitude}) {
      char text[400];
      std::snprintf(text, sizeof text, "%.60e", value);  // exact for every case near a tie
      const ParsedReal read = parse_real(text);
      const float expected = read.status == RealStatus::out_of_range
                                 ? std::copysign(kInf, static_cast<float>(value))
                                 : read.value;
      ASSERT_NE(read.status, RealStatus::malformed) << text;
      EXPECT_EQ(bits(to_single(value)), bits(expected)) << text;
    }
  }
  EXPECT_EQ(bits(to_single(kMidpoint)), bits(std::numeric_limits<float>::max()));
  EXPECT_EQ(to_single(std::nextafter(kMidpoint, 1e300)), kInf);
  EXPECT_EQ(to_single(-kMidpoint), -std::numeric_limits<float>::max());
  EXPECT_TRUE(std::isnan(to_single(kNaN)));
}

// The verdicts of check_sample keep their codes: the outcomes extend them.
TEST(Outcomes, TheCalculatorsVerdictsKeepTheirCodes) {
  EXPECT_EQ(static_cast<int>(SampleOutcome::clay_zero), static_cast<int>(SampleVerdict::clay_zero));
  EXPECT_EQ(static_cast<int>(SampleOutcome::sand_zero), static_cast<int>(SampleVerdict::sand_zero));
  EXPECT_EQ(static_cast<int>(SampleOutcome::sand_clay_over_100),
            static_cast<int>(SampleVerdict::sand_clay_over_100));
  EXPECT_EQ(static_cast<int>(SampleOutcome::bd_too_high), static_cast<int>(SampleVerdict::bd_too_high));
  // The calculator's own words, which its rows print, are those four's alone.
  for (std::size_t code = 0; code < outcome_table().size(); ++code) {
    const bool printed = code >= static_cast<std::size_t>(SampleVerdict::clay_zero) &&
                         code <= static_cast<std::size_t>(SampleVerdict::bd_too_high);
    EXPECT_EQ(outcome_table()[code].calculator_words.empty(), !printed) << outcome_table()[code].name;
  }
}

}  // namespace
}  // namespace loamcalc
