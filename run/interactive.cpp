// The interactive mode: the loop of prompt, values, retry line or results,
// and question.
#include "run/session.h"
#include "textio/streams.h"
#include "textio/unit_io.h"

namespace loamcalc {
namespace {

constexpr LayoutElement kSamplePrompt[] = {
    slash(),
    nx(1),
    lit("Enter sand%, clay%, BD(Mg/m3), CF%, OC% "),
    lit("separated by spaces: "),
};

// The reason from verdict_text fills a_text, giving for instance "Clay cannot be 0, try again".
constexpr LayoutElement kRetryLine[] = {nx(1), a_text(), lit(", try again")};

constexpr LayoutElement kDulWarningLine[] = {slash(), nx(1), lit("DUL cannot be "), fixed(5, 1)};

// Takes four values in the order dul, ll, pesw, ksat. The slash puts the question on a line of its
// own, and no_advance leaves that line open for the answer.
constexpr LayoutElement kResultLines[] = {
    nx(1),
    lit("DUL = "),
    fixed(5, 3),
    nx(1),
    lit("LL = "),
    fixed(5, 3),
    nx(1),
    lit("PESW = "),
    fixed(5, 3),
    nx(1),
    lit("m3/m3"),
    nx(1),
    lit("Ksat = "),
    fixed(5, 0),
    nx(1),
    lit("cm/d"),
    slash(),
    nx(1),
    lit("Try another combination? (y/n)"),
    no_advance(),
};

}  // namespace

void run_interactive(RunState& state) {
  // run_program calls this with a yes already in state.answer, so the first pass runs without a
  // further question.
  while (answer_is_yes(state.answer)) {
    write_layout(kConsoleOut, kSamplePrompt);
    read_sample(kConsoleIn, state.sample);
    const SampleVerdict verdict = check_sample(state.sample);
    if (verdict != SampleVerdict::accepted) {
      const LayoutValue reason[] = {LayoutValue::of(verdict_text(verdict))};
      write_layout(kConsoleOut, kRetryLine, reason);
      // Skips the results and the question. The answer is still yes, so the loop goes straight
      // back to the sample prompt.
      continue;
    }
    WaterLimits& w = state.limits;
    const bool computed = estimate_limits(state.sample, w);
    // As in the batch run, a missing Ksat does not stop the results: the warning comes first, then
    // the limits are shown with not a number as Ksat.
    if (!computed) {
      const LayoutValue dul[] = {LayoutValue::of(w.dul)};
      write_layout(kConsoleOut, kDulWarningLine, dul);
    }
    const LayoutValue results[] = {LayoutValue::of(w.dul), LayoutValue::of(w.ll), LayoutValue::of(w.pesw),
                                   LayoutValue::of(shown_ksat(computed, w))};
    write_layout(kConsoleOut, kResultLines, results);
    // Within the loop this is the one place where the answer changes, so it alone decides whether
    // another sample is asked for.
    read_answer(state.answer);
  }
}

}  // namespace loamcalc
