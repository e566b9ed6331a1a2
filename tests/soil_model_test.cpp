// The model: the verdict table, the estimate table with its three branches,
// the sand + clay sum compared in single precision, and the exponential's check.
#include "estimate/soil_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "estimate/checked_math.h"

namespace loamcalc {
namespace {

struct VerdictCase {
  float sand, clay, bd;
  SampleVerdict verdict;
};

class Verdicts : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, FirstFailingTestDecides) {
  const VerdictCase& c = GetParam();
  EXPECT_EQ(check_sample({c.sand, c.clay, c.bd, 0, 0}), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Table, Verdicts,
                         testing::Values(VerdictCase{0, 20, 1.0f, SampleVerdict::sand_zero},
                                         VerdictCase{20, 0, 1.0f, SampleVerdict::clay_zero},
                                         VerdictCase{0, 0, 1.0f, SampleVerdict::clay_zero},
                                         VerdictCase{60, 41, 1.0f, SampleVerdict::sand_clay_over_100},
                                         VerdictCase{60, 40, 1.0f, SampleVerdict::accepted},
                                         VerdictCase{30, 30, 2.66f, SampleVerdict::bd_too_high},
                                         VerdictCase{30, 30, 2.65f, SampleVerdict::accepted},
                                         // Nothing else is tested.
                                         VerdictCase{-10, 20, -1.0f, SampleVerdict::accepted},
                                         VerdictCase{6760, -6700, 1.3f, SampleVerdict::accepted}));

TEST(CheckSample, DecimalPairsSummingToHundredAreAccepted) {
  // In double, 86.4f + 13.6f lies above 100; the sum is compared in single.
  EXPECT_EQ(check_sample({86.4f, 13.6f, 1.0f, 0, 0}), SampleVerdict::accepted);
  int rejected = 0;
  for (int tenths = 1; tenths < 1000; ++tenths) {
    const float sand = static_cast<float>(tenths / 10.0);
    const float clay = static_cast<float>((1000 - tenths) / 10.0);
    if (check_sample({sand, clay, 1.0f, 0, 0}) != SampleVerdict::accepted) ++rejected;
  }
  EXPECT_EQ(rejected, 0);
  // One single-precision step above 100 is still too much.
  const float above = std::nextafter(100.0f, 200.0f);
  EXPECT_EQ(check_sample({above - 50.0f, 50.0f, 1.0f, 0, 0}), SampleVerdict::sand_clay_over_100);
}

// The results are the values the model stores, in single precision, so they
// are compared exactly. Each expected value is the shortest decimal that reads
// back as it. They were worked out apart from this code: the steps in double
// arithmetic, the power and the exponential to 60 digits and rounded to
// double, each stored quantity rounded to single precision; they round to the
// six decimals of the model's own table.
struct EstimateCase {
  SoilSample sample;
  bool computed;
  float dul, ll, pesw, ksat;
};

void PrintTo(const EstimateCase& c, std::ostream* os) {
  const SoilSample& s = c.sample;
  *os << s.sand << ' ' << s.clay << ' ' << s.bd << ' ' << s.cf << ' ' << s.oc;
}

constexpr float kUntouched = 9;  // the ksat the caller held before

void expect_limits(const SoilSample& sample, bool computed, const WaterLimits& expected) {
  WaterLimits w{kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(estimate_limits(sample, w), computed);
  EXPECT_EQ(w.dul, expected.dul);
  EXPECT_EQ(w.ll, expected.ll);
  EXPECT_EQ(w.pesw, expected.pesw);
  EXPECT_EQ(w.ksat, computed ? expected.ksat : kUntouched);
}

class Estimates : public testing::TestWithParam<EstimateCase> {};

TEST_P(Estimates, AreExactlyTheStoredSinglePrecisionValues) {
  const EstimateCase& c = GetParam();
  expect_limits(c.sample, c.computed, {c.dul, c.ll, c.pesw, c.ksat});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Estimates,
    testing::Values(
        // The plain branch.
        EstimateCase{{40, 20, 1.4f, 0, 1}, true, 0.24615425f, 0.10932097f, 0.13683328f, 31.063416f},
        EstimateCase{{10, 50, 1.3f, 10, 2}, true, 0.3077143f, 0.17254415f, 0.13517016f, 15.900211f},
        EstimateCase{{90, 5, 1.6f, 0, 0.5f}, true, 0.20298828f, 0.100258686f, 0.102729596f, 33.530922f},
        EstimateCase{{65, 15, 1.5f, 25, 0.8f}, true, 0.19887437f, 0.08576288f, 0.11311149f, 51.701687f},
        // Each rounding of the dul on its way through the coarse fragments
        // shows: of a, of the base dul before the division and of the
        // quotient. Without any one of them dul, ll and Ksat differ.
        EstimateCase{{20, 30, 1.3f, 15, 1}, true, 0.2456282f, 0.11916384f, 0.12646435f, 42.678978f},
        // The least lower limit.
        EstimateCase{{50, 10, 0.3f, 0, 0}, true, 0.04447126f, 0.01f, 0.03447126f, 13273.893f},
        // Capped at the ceiling; capped with dul at or below 0, so no Ksat.
        EstimateCase{{20, 40, 2.3f, 0, 0}, true, 0.11150948f, 0.33974227f, -0.22823279f, 1.2585763f},
        EstimateCase{{30, 30, 2.64f, 0, 0}, false, -0.006528305f, 0.35909837f, -0.3656267f, 0},
        // Full coarse fragments and no carbon: dul is exactly 0, which is not
        // above 0, so no Ksat; pesw is lowered to 0 - 0.01.
        EstimateCase{{40, 20, 1.4f, 100, 0}, false, 0, 0.01f, -0.01f, 0}));

TEST(EstimateLimits, NegativeSandGivesNaNDulAndTheLeastLowerLimit) {
  // The power's NaN takes the capped branch: dul becomes the ceiling.
  expect_limits({-10, 20, 1.3f, 0, 0}, true, {0.4586793f, 0.01f, 0.4486793f, 0.4530396f});
}

TEST(EstimateLimits, FullCoarseFragmentsLeaveOnlyTheCarbonTerms) {
  // Both base values become 0; dul is the carbon term alone, below pesw + 0.01.
  expect_limits({40, 20, 1.4f, 100, 1}, true, {0.01f, 0.01f, 0, 78871.12f});
}

TEST(EstimateLimits, NoCoarseFragmentStepWithoutCoarseFragments) {
  // At BD -infinity with CF 0 the step would give g = 1 + -inf/inf, not a
  // number. Without it: a and dul are -inf, the porosity and the ceiling
  // +inf, so the uncapped branch; dul - pesw is below 0.01, so ll is 0.01 and
  // pesw dul - 0.01; dul is not above 0, so no Ksat.
  const float inf = std::numeric_limits<float>::infinity();
  const SoilSample sample{40, 20, -inf, 0, 1};
  expect_limits(sample, false, {-inf, 0.01f, -inf, 0});
  float dul = 9, ll = 9, pesw = 9, ksat = 9;
  bool failed = true;
  estimate_columns(1, {&sample.sand, &sample.clay, &sample.bd, &sample.cf, &sample.oc},
                   {&dul, &ll, &pesw, &ksat, &failed});
  EXPECT_EQ(dul, -inf);
  EXPECT_EQ(ll, 0.01f);
  EXPECT_EQ(pesw, -inf);
  EXPECT_FALSE(failed);
}

MathErrorKind g_reported{};
int g_reports = 0;
void record(const char*, MathErrorKind kind) {
  g_reported = kind;
  ++g_reports;
}

TEST(CheckedExp, OverflowAndNaNAreReportedUnderflowIsNot) {
  set_math_failure_handler(record);
  g_reports = 0;
  EXPECT_EQ(checked_exp(-746.0), 0.0);
  EXPECT_EQ(checked_exp(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_TRUE(std::isinf(checked_exp(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(g_reports, 0);
  checked_exp(0.105f * 6759.8359375);
  EXPECT_EQ(g_reports, 1);
  EXPECT_EQ(g_reported, MathErrorKind::overflow);
  checked_exp(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(g_reported, MathErrorKind::domain);
  // Just below the threshold of sand for the estimator's argument.
  g_reports = 0;
  checked_exp(0.105f * static_cast<double>(std::nextafter(6759.8359375f, 0.0f)));
  EXPECT_EQ(g_reports, 0);
  set_math_failure_handler(nullptr);
}

TEST(ExpWithFailure, ReturnsTheFailureInsteadOfReportingIt) {
  set_math_failure_handler(record);
  g_reports = 0;
  const CheckedValue over = exp_with_failure(0.105f * 6759.8359375);
  EXPECT_TRUE(std::isinf(over.value));
  EXPECT_EQ(over.failure, MathErrorKind::overflow);
  const CheckedValue nan = exp_with_failure(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(nan.value));
  EXPECT_EQ(nan.failure, MathErrorKind::domain);
  const CheckedValue under = exp_with_failure(-746.0);
  EXPECT_EQ(under.value, 0.0);
  EXPECT_FALSE(under.failure);
  EXPECT_FALSE(exp_with_failure(std::numeric_limits<double>::infinity()).failure);
  EXPECT_EQ(exp_with_failure(1.5).value, std::exp(1.5));
  EXPECT_EQ(g_reports, 0);
  set_math_failure_handler(nullptr);
}

// The samples of the estimate table, the verdict table's extremes and the two
// failures of the exponential (overflow, and the NaN argument of a NaN sand).
const SoilSample kReportingSamples[] = {
    {40, 20, 1.4f, 0, 1},
    {10, 50, 1.3f, 10, 2},
    {90, 5, 1.6f, 0, 0.5f},
    {65, 15, 1.5f, 25, 0.8f},
    {50, 10, 0.3f, 0, 0},
    {20, 40, 2.3f, 0, 0},
    {30, 30, 2.64f, 0, 0},
    {-10, 20, 1.3f, 0, 0},
    {40, 20, 1.4f, 100, 1},
    {6760, -6700, 1.3f, 0, 1},
    {6759.8359375f, -6700, 1.3f, 0, 0},
    {std::nextafter(6759.8359375f, 0.0f), -6700, 1.3f, 0, 0},
    {std::nanf(""), 20, 1.3f, 0, 0},
};

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(EstimateLimitsReporting, SameBitsAsTheHandlerPathWithTheFailureAsAValue) {
  for (const SoilSample& sample : kReportingSamples) {
    set_math_failure_handler(record);
    g_reports = 0;
    WaterLimits by_handler{9, 9, 9, 9}, by_value{9, 9, 9, 9};
    const bool computed = estimate_limits(sample, by_handler);
    const int reports = g_reports;
    const MathErrorKind reported = g_reported;
    g_reports = 0;
    const LimitsEstimate estimate = estimate_limits_reporting(sample, by_value);
    EXPECT_EQ(g_reports, 0) << "the handler was called for sand " << sample.sand;
    set_math_failure_handler(nullptr);

    EXPECT_EQ(estimate.ksat_computed, computed);
    EXPECT_EQ(bits(by_value.dul), bits(by_handler.dul));
    EXPECT_EQ(bits(by_value.ll), bits(by_handler.ll));
    EXPECT_EQ(bits(by_value.pesw), bits(by_handler.pesw));
    EXPECT_EQ(bits(by_value.ksat), bits(by_handler.ksat));
    ASSERT_EQ(estimate.exp_failure.has_value(), reports == 1) << "sand " << sample.sand;
    if (estimate.exp_failure) {
      EXPECT_EQ(*estimate.exp_failure, reported);
    }
  }
  WaterLimits w;
  EXPECT_EQ(estimate_limits_reporting({6759.8359375f, -6700, 1.3f, 0, 0}, w).exp_failure,
            MathErrorKind::overflow);
  EXPECT_FALSE(
      estimate_limits_reporting({std::nextafter(6759.8359375f, 0.0f), -6700, 1.3f, 0, 0}, w).exp_failure);
}

TEST(EstimateLimitsReporting, ManyThreadsAtOnceGiveTheSingleThreadResults) {
  // Overflowing and sound samples interleaved, so that a failure kept in any
  // shared place would show up in a neighbour's result.
  std::vector<SoilSample> samples;
  for (int i = 0; i < 4000; ++i)
    samples.push_back(i % 3 == 0 ? SoilSample{6760.0f + i, -6700, 1.3f, 0, 0}
                                 : SoilSample{10.0f + i % 80, 5.0f + i % 15, 1.2f + i % 7 * 0.1f, 0, 1});
  auto run = [&samples](std::vector<WaterLimits>& limits, std::vector<int>& failures) {
    for (int repeat = 0; repeat < 25; ++repeat)
      for (std::size_t i = 0; i < samples.size(); ++i)
        failures[i] += estimate_limits_reporting(samples[i], limits[i]).exp_failure.has_value();
  };
  std::vector<WaterLimits> expected(samples.size());
  std::vector<int> expected_failures(samples.size());
  run(expected, expected_failures);

  constexpr int kThreads = 8;
  std::vector<std::vector<WaterLimits>> limits(kThreads, std::vector<WaterLimits>(samples.size()));
  std::vector<std::vector<int>> failures(kThreads, std::vector<int>(samples.size()));
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, std::ref(limits[t]), std::ref(failures[t]));
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], expected_failures);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(bits(limits[t][i].dul), bits(expected[i].dul));
      EXPECT_EQ(bits(limits[t][i].ksat), bits(expected[i].ksat));
    }
  }
  EXPECT_EQ(expected_failures[0], 25);
  EXPECT_EQ(expected_failures[1], 0);
}

// Samples for the column form: the reporting table, every branch's edges,
// the values that are not numbers and random bit patterns, more than one block.
std::vector<SoilSample> column_samples() {
  std::vector<SoilSample> samples(std::begin(kReportingSamples), std::end(kReportingSamples));
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {0,   -0.0f,         1e-40f, 0.01f, 1,   2.62f, 2.65f, 50,
                           100, 6759.8359375f, 1e30f,  -1,    inf, -inf,  nan};
  for (float a : special)
    for (float b : special) {
      samples.push_back({40, 20, a, b, 1});
      samples.push_back({a, 20, 1.4f, 0, b});
      samples.push_back({a, b, 1.3f, 10, 0});
    }
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int i = 0; i < 3000; ++i) {
    const float random_bits = std::bit_cast<float>(next());
    const float plausible = static_cast<float>(next() % 12000) / 100.0f - 10.0f;
    samples.push_back({plausible, static_cast<float>(next() % 6000) / 100.0f,
                       static_cast<float>(next() % 280) / 100.0f,
                       i % 3 == 0 ? random_bits : static_cast<float>(next() % 100),
                       static_cast<float>(next() % 50) / 10.0f});
  }
  return samples;
}

TEST(EstimateColumns, GiveTheBitsOfTheOneSampleCallForEverySample) {
  const std::vector<SoilSample> samples = column_samples();
  const std::size_t n = samples.size();
  ASSERT_GT(n, 1000u);
  ASSERT_NE(n % 256, 0u);  // the last block is a part of one
  std::vector<float> in[5];
  for (const SoilSample& s : samples) {
    const float values[5] = {s.sand, s.clay, s.bd, s.cf, s.oc};
    for (int k = 0; k < 5; ++k) in[k].push_back(values[k]);
  }
  std::vector<float> dul(n), ll(n), pesw(n), ksat(n);
  std::unique_ptr<bool[]> failed(new bool[n]);
  set_math_failure_handler(record);
  g_reports = 0;
  estimate_columns(n, {in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data()},
                   {dul.data(), ll.data(), pesw.data(), ksat.data(), failed.get()});
  EXPECT_EQ(g_reports, 0);
  set_math_failure_handler(nullptr);
  int failures = 0, without_ksat = 0;
  for (std::size_t i = 0; i < n; ++i) {
    WaterLimits one{9, 9, 9, 9};
    const LimitsEstimate estimate = estimate_limits_reporting(samples[i], one);
    ASSERT_EQ(bits(dul[i]), bits(one.dul)) << "sample " << i;
    ASSERT_EQ(bits(ll[i]), bits(one.ll)) << "sample " << i;
    ASSERT_EQ(bits(pesw[i]), bits(one.pesw)) << "sample " << i;
    ASSERT_EQ(dul[i] > 0, estimate.ksat_computed) << "sample " << i;
    if (estimate.ksat_computed) {
      ASSERT_EQ(bits(ksat[i]), bits(one.ksat)) << "sample " << i;
    }
    ASSERT_EQ(failed[i], estimate.exp_failure.has_value()) << "sample " << i;
    failures += failed[i];
    without_ksat += !estimate.ksat_computed;
  }
  EXPECT_GT(failures, 10);  // overflows and NaN arguments were among them
  EXPECT_GT(without_ksat, 10);
}

TEST(CheckColumns, GiveTheVerdictOfEverySample) {
  const std::vector<SoilSample> samples = column_samples();
  std::vector<float> in[3];
  for (const SoilSample& s : samples) {
    in[0].push_back(s.sand);
    in[1].push_back(s.clay);
    in[2].push_back(s.bd);
  }
  std::vector<SampleVerdict> verdicts(samples.size(), SampleVerdict::accepted);
  check_columns(samples.size(), {in[0].data(), in[1].data(), in[2].data(), nullptr, nullptr},
                verdicts.data());
  int rejected = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(verdicts[i], check_sample(samples[i])) << "sample " << i;
    rejected += verdicts[i] != SampleVerdict::accepted;
  }
  EXPECT_GT(rejected, 100);
}

// The inline forms the estimator's steps use give the out-of-line functions'
// values and failures, at the extremes too.
TEST(CheckedMathInline, GivesTheValuesAndFailuresOfTheOutOfLineForms) {
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int differing = 0;
  for (const double x : {0.0, -0.0, -0.5, 1.0, 2.0, 0x1p-1074, 0x1p1023, kInf, -kInf, nan})
    for (const double y : {-0.141, 0.0, -1.0, 2.5, kInf, nan})
      differing += !same(pow_inline(x, y), checked_pow(x, y));
  for (const double e : {0.0, -0.0, 709.78, 709.79, -745.2, -745.1, 1e300, -1e300, kInf, -kInf, nan}) {
    const CheckedValue inline_form = exp_with_failure_inline(e);
    const CheckedValue out_of_line = exp_with_failure(e);
    differing += !same(inline_form.value, out_of_line.value) || inline_form.failure != out_of_line.failure;
  }
  EXPECT_EQ(differing, 0);
}

TEST(CheckedExpInline, ReportsWhatCheckedExpReports) {
  set_math_failure_handler(record);
  g_reports = 0;
  EXPECT_EQ(checked_exp_inline(-746.0), 0.0);
  EXPECT_TRUE(std::isinf(checked_exp_inline(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(g_reports, 0);
  checked_exp_inline(0.105f * 6759.8359375);
  EXPECT_EQ(g_reports, 1);
  EXPECT_EQ(g_reported, MathErrorKind::overflow);
  checked_exp_inline(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(g_reports, 2);
  EXPECT_EQ(g_reported, MathErrorKind::domain);
  set_math_failure_handler(nullptr);
}

TEST(CheckedPow, NegativeBaseGivesTheDefaultNaNSilently) {
  const float nan = static_cast<float>(checked_pow(-0.5, -0.141));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nan), 0xFFC00000u);
  EXPECT_TRUE(std::isinf(checked_pow(0.0, -0.141)));
}

}  // namespace
}  // namespace loamcalc
