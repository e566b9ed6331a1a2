// The tally of many samples and the warnings it gives.
#include "estimate/plausibility.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "estimate/units.h"

namespace loamcalc {
namespace {

// Reduces a run of samples to fixed-size counts and turns these into text warnings. Tallying adds
// each finite input value to a histogram whose bins follow the order of the values, so pieces
// tallied apart can be summed in any order and still give an approximate median without keeping
// the values. The findings read the finished tally: an outcome shared by more than half the
// samples with values is reported, then each input lying mostly outside its range, where possible
// with the unit that would explain its median. The position in this list is also the index into a
// tally's inputs.
constexpr std::array<std::string_view, kInputCount> kInputNames{"sand", "clay", "bd", "cf", "oc"};

// Both bounds count as inside. There is no row for cf, so its values are tallied but never counted
// as outside or warned about. The infinite lower bound of oc means that no negative value of it
// counts as outside.
constexpr PlausibleRange kRanges[] = {
    {"sand", 0, 100, 40},
    {"clay", 0, 100, 25},
    {"bd", 0.5f, 2.2f, 1.4f},
    {"oc", -std::numeric_limits<float>::infinity(), 20, 1},
};

// Histogram bins: a float's bits, ordered as the values are, keeping the sign,
// the exponent and five bits of the significand.
constexpr int kDroppedBits = 18;
// 14 bits remain, so 16384 bins, or 128 KiB of counters for each input.
constexpr std::size_t kBins = std::size_t{1} << (32 - kDroppedBits);

// Inverting a negative's bits makes larger magnitudes sort lower, and setting the top bit puts
// positives above them: -1 gives 0x407fffff, -0 gives 0x7fffffff, 0 gives 0x80000000 and 1 gives
// 0xbf800000.
std::uint32_t ordered_bits(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// For example, 120 shares its bin with the values from 120 up to 122, and the bin stands for 121.
float bin_value(std::size_t bin) {
  // Zero's bins (and the tiny values beside it) stand for zero.
  if (bin == ordered_bits(0.0f) >> kDroppedBits || bin == ordered_bits(-0.0f) >> kDroppedBits) return 0;
  // The middle of the bin's range of bits.
  const auto ordered = static_cast<std::uint32_t>((bin << kDroppedBits) | (1u << (kDroppedBits - 1)));
  // Undoes ordered_bits: a set top bit marks a value that was not negative.
  const std::uint32_t bits = (ordered & 0x80000000u) != 0 ? ordered & 0x7fffffffu : ~ordered;
  return std::bit_cast<float>(bits);
}

const PlausibleRange* range_of(std::string_view input) {
  for (const PlausibleRange& r : kRanges)
    if (r.input == input) return &r;
  return nullptr;
}

std::string_view model_unit(std::string_view input) {
  for (const InputUnit& u : table_inputs())
    if (u.input == input) return u.model_unit;
  return {};
}

// A value to two significant digits, as a person writes it: 120, 1.4, 0.031, 4.5e+06.
std::string two_digits(double value) {
  char text[32];
  const double magnitude = std::fabs(value);
  std::to_chars_result r{};
  if (value == 0 || (magnitude >= 1e-3 && magnitude < 1e6)) {
    // Zero is handled apart because its logarithm is minus infinity. For 0.031 the exponent is -2
    // and the scale 1000, so 31 is rounded and divided back.
    const int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(magnitude)));
    const double scale = std::pow(10.0, 1 - exponent);
    const double rounded = std::round(value * scale) / scale;
    r = std::to_chars(text, text + sizeof text, rounded,
                      std::chars_format::fixed);  // shortest: 0.5, not 0.50
  } else {
    r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 1);
  }
  // to_chars writes no terminating null, so the end pointer sets the length.
  return {text, r.ptr};
}

// The unit of the table that, had it been given in place of `given`, would
// bring `median` inside the input's range and nearest its typical value.
std::optional<std::string_view> likely_unit(const PlausibleRange& range, std::string_view given,
                                            double median) {
  const std::optional<int> given_power = unit_power(range.input, given);
  // A unit missing from the table gives no power to start from, and a zero, negative or NaN median
  // has no usable logarithm below.
  if (!given_power || !(median > 0)) return std::nullopt;
  std::optional<std::string_view> best;
  double best_distance = 0;
  for (const UnitEntry& entry : unit_table()) {
    // Units with the same power as the given one would leave the values unchanged, so they can't
    // explain the median.
    if (entry.input != range.input || entry.power == *given_power) continue;
    // The median is already in the model's unit, so the given power is taken out and the
    // candidate's put in. An oc median of 121 given as % becomes 1.21 as dg/kg and 12.1 as g/kg;
    // both are in range, and dg/kg wins as nearer to 1.
    const double moved = median * std::pow(10.0, entry.power - *given_power);
    if (moved < range.low || moved > range.high) continue;
    const double distance = std::fabs(std::log10(moved / range.typical));
    // The strict comparison keeps the earlier table row on a tie, so g/kg is named rather than
    // mg/g.
    if (!best || distance < best_distance) best = entry.unit, best_distance = distance;
  }
  return best;
}

std::string given_unit(const std::map<std::string, std::string>& given_units, std::string_view input) {
  const auto at = given_units.find(std::string(input));
  return at == given_units.end() ? std::string(model_unit(input)) : at->second;
}

// Most samples with values share one outcome that leaves them without any.
void outcome_findings(const Tally& tally, std::vector<std::string>& found) {
  const std::uint64_t missing = tally.outcomes[static_cast<int>(SampleOutcome::missing_value)];
  std::uint64_t with_values = 0;
  for (std::uint64_t count : tally.outcomes) with_values += count;
  with_values -= missing;
  for (std::size_t code = 1; code < kOutcomeCount; ++code) {
    const std::uint64_t count = tally.outcomes[code];
    // Exactly half is not enough: 50 of 100 gives no line, 51 does. At most one code can therefore
    // be reported.
    if (code == static_cast<int>(SampleOutcome::missing_value) || 2 * count <= with_values) continue;
    const OutcomeInfo& info = outcome_table()[code];
    std::string line(info.name);
    line.append(" for ").append(std::to_string(count)).append(" of the ").append(std::to_string(with_values));
    line.append(" samples with values: ").append(info.meaning);
    found.push_back(std::move(line));
  }
}

// An input whose values mostly lie outside what soils hold.
void input_findings(const Tally& tally, const std::map<std::string, std::string>& given_units,
                    std::vector<std::string>& found) {
  for (std::size_t k = 0; k < kInputCount; ++k) {
    const PlausibleRange* range = range_of(kInputNames[k]);
    const InputTally& input = tally.inputs[k];
    // As with outcomes, more than half of the finite values must lie outside, and a single value
    // is never judged.
    if (range == nullptr || input.finite < 2 || 2 * input.outside <= input.finite) continue;
    const float median = tally_median(input);
    const std::string given = given_unit(given_units, range->input);
    const std::string_view unit_of_model = model_unit(range->input);
    std::string line(range->input);
    line.append(": median ").append(two_digits(median)).append(" ").append(unit_of_model);
    if (const auto unit = likely_unit(*range, given, median)) {
      line.append(": ").append(*unit).append(" given as ").append(given).append("?");
    } else {
      line.append(", outside what soils hold (");
      // Without a finite lower bound, only the upper one can be written.
      if (std::isinf(range->low)) {
        line.append("at most ").append(two_digits(range->high));
      } else {
        line.append(two_digits(range->low)).append(" to ").append(two_digits(range->high));
      }
      line.append(" ").append(unit_of_model).append(")");
    }
    found.push_back(std::move(line));
  }
}

}  // namespace

// Adds to what the tally already holds, so it can be called once per block. The counters are
// updated without locking: concurrent callers need a tally each, joined later by merge_tally.
void tally_samples(Tally& tally, std::size_t n, const SampleColumns& in, const std::int8_t* outcome) {
  const float* columns[kInputCount] = {in.sand, in.clay, in.bd, in.cf, in.oc};
  for (std::size_t i = 0; i < n; ++i) {
    if (outcome[i] < 0) continue;  // a negative code (an R NA) counts nowhere
    const auto code = static_cast<std::size_t>(static_cast<unsigned char>(outcome[i]));
    if (code < kOutcomeCount) ++tally.outcomes[code];
  }
  for (std::size_t k = 0; k < kInputCount; ++k) {
    InputTally& input = tally.inputs[k];
    const PlausibleRange* range = range_of(kInputNames[k]);
    if (input.histogram.empty()) input.histogram.assign(kBins, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const float value = columns[k][i];
      // Skipping NaN and infinities here keeps the histogram's total equal to the finite count,
      // which tally_median relies on.
      if (!std::isfinite(value)) continue;
      ++input.finite;
      if (range != nullptr && (value < range->low || value > range->high)) ++input.outside;
      ++input.histogram[ordered_bits(value) >> kDroppedBits];
    }
  }
}

void merge_tally(Tally& into, const Tally& other) {
  for (std::size_t code = 0; code < kOutcomeCount; ++code) into.outcomes[code] += other.outcomes[code];
  for (std::size_t k = 0; k < kInputCount; ++k) {
    InputTally& to = into.inputs[k];
    const InputTally& from = other.inputs[k];
    to.finite += from.finite;
    to.outside += from.outside;
    // An empty histogram has no bins to index, so a tally that was never filled is skipped, and an
    // empty target is sized first.
    if (from.histogram.empty()) continue;
    if (to.histogram.empty()) to.histogram.assign(kBins, 0);
    for (std::size_t b = 0; b < kBins; ++b) to.histogram[b] += from.histogram[b];
  }
}

float tally_median(const InputTally& input) {
  if (input.finite == 0) return std::numeric_limits<float>::quiet_NaN();
  // The rank of the lower middle value: the 3rd of 5, the 2nd of 4.
  const std::uint64_t middle = (input.finite + 1) / 2;
  std::uint64_t seen = 0;
  for (std::size_t b = 0; b < input.histogram.size(); ++b) {
    seen += input.histogram[b];
    // Bins rise with value, so the first one where the running count reaches the middle rank holds
    // the median.
    if (seen >= middle) return bin_value(b);
  }
  return std::numeric_limits<float>::quiet_NaN();
}

std::vector<std::string> tally_findings(const Tally& tally,
                                        const std::map<std::string, std::string>& given_units) {
  std::vector<std::string> found;
  std::uint64_t samples = 0;
  for (std::uint64_t count : tally.outcomes) samples += count;
  if (samples < 2) return found;
  outcome_findings(tally, found);
  input_findings(tally, given_units, found);
  return found;
}

}  // namespace loamcalc
