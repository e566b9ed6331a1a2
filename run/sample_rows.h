// What a batch gives in loamcalc.out: its header, the layouts of the result
// row and the two reject rows, the texts that say why a sample was rejected,
// and the choice of rows for a sample. The batch run writes them to its units;
// the browser's module builds the same lines from the same layouts.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "estimate/soil_model.h"
#include "textio/line_layout.h"

namespace loamcalc {

// The table's first line, written in free format (a blank, then the text).
inline constexpr std::string_view kBatchHeaderText = "sand clay   bd    cf    oc   dul    ll  pesw Ksat";

inline constexpr LayoutElement kBlankF41[] = {nx(1), fixed(4, 1)};
inline constexpr LayoutElement kBlankF52[] = {nx(1), fixed(5, 2)};
inline constexpr LayoutElement kBlankF53[] = {nx(1), fixed(5, 3)};

inline constexpr LayoutElement kResultRow[] = {
    group(2, kBlankF41), nx(1), fixed(4, 2), group(2, kBlankF52), group(3, kBlankF53), nx(1), fixed(5, 0),
};

// The inputs of a rejected record, narrower than in a result row.
inline constexpr LayoutElement kRejectInputs[] = {group(2, kBlankF41), nx(1), fixed(4, 2),
                                                  group(2, kBlankF41)};

inline constexpr LayoutElement kRejectRow[] = {group(1, kRejectInputs), nx(1), a_text()};
inline constexpr LayoutElement kDulRejectRow[] = {group(1, kRejectInputs), lit(" DUL cannot be "),
                                                  fixed(5, 1)};

// Why a sample was rejected, as both drivers say it ("Clay cannot be 0", ...);
// empty for an accepted sample.
std::string_view verdict_text(SampleVerdict verdict);

// The Ksat a driver shows: none is computed when the model said so.
float shown_ksat(bool computed, const WaterLimits& limits);

// The nine values of an accepted sample's result row.
using ResultRowValues = std::array<float, 9>;
inline ResultRowValues result_row_values(const SoilSample& s, const WaterLimits& w, bool computed) {
  return {s.sand, s.clay, s.bd, s.cf, s.oc, w.dul, w.ll, w.pesw, shown_ksat(computed, w)};
}

// The rows of one sample, in the order they go to loamcalc.out, from its
// verdict and, when accepted, its estimate (computed: what estimate_limits
// returned): a rejected sample's reject row, given as reject(its five
// inputs, the verdict's text) for kRejectRow; for an accepted one the "DUL
// cannot be" row when no Ksat exists, as dul_warning(the five inputs and
// dul) for kDulRejectRow, then its result row, as result(its nine values)
// for kResultRow. The batch run shows the two reject rows on the console
// too.
template <class Reject, class DulWarning, class Result>
inline void rows_of(SampleVerdict verdict, const SoilSample& s, const WaterLimits& w, bool computed,
                    Reject&& reject, DulWarning&& dul_warning, Result&& result) {
  if (verdict != SampleVerdict::accepted) [[unlikely]] {
    const float inputs[] = {s.sand, s.clay, s.bd, s.cf, s.oc};
    reject(std::span<const float>{inputs}, verdict_text(verdict));
    return;
  }
  if (!computed) [[unlikely]] {
    const float warning[] = {s.sand, s.clay, s.bd, s.cf, s.oc, w.dul};
    dul_warning(std::span<const float>{warning});
  }
  const ResultRowValues row = result_row_values(s, w, computed);
  result(std::span<const float>{row});
}

// The rows of one sample, checked and, when accepted, estimated into limits.
// Inline, so that the batch loop's writes return through no frame of its own.
template <class Reject, class DulWarning, class Result>
inline void sample_rows(const SoilSample& s, WaterLimits& w, Reject&& reject, DulWarning&& dul_warning,
                        Result&& result) {
  const SampleVerdict verdict = check_sample(s);
  const bool computed = verdict == SampleVerdict::accepted && estimate_limits(s, w);
  rows_of(verdict, s, w, computed, reject, dul_warning, result);
}

}  // namespace loamcalc
