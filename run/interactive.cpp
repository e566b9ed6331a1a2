// The program's entry and the interactive mode: banner, mode question, and the
// loop of prompt, values, retry line or results, and question.
#include <limits>

#include "run/session.h"
#include "textio/streams.h"
#include "textio/unit_io.h"

namespace loamcalc {

const std::array<std::string_view, 5> kBannerTexts{
    "Test new algorithm for soil water limits and Ksat. From: (1) a journal paper",
    "of 1999 that estimates the drained upper and lower limits of soil water from",
    "texture, bulk density, coarse fragments and organic carbon; and (2) a Ksat",
    "method based on the drained upper limit and porosity, then still in review.",
    "Both methods are combined in this calculator. Version 20 nov 2000.",
};

namespace {

constexpr LayoutElement kBanner[] = {
    nx(1),    a_text(), slash(), nx(1),    a_text(), slash(), nx(1),
    a_text(), slash(),  nx(1),   a_text(), slash(),  nx(1),   a_text(),
};

constexpr LayoutElement kModeQuestion[] = {
    slash(),
    nx(1),
    lit("Do you want to run interactive mode? (y/n)"),
    no_advance(),
};

constexpr LayoutElement kSamplePrompt[] = {
    slash(),
    nx(1),
    lit("Enter sand%, clay%, BD(Mg/m3), CF%, OC% "),
    lit("separated by spaces: "),
};

constexpr LayoutElement kRetryClayZero[] = {nx(1), lit("Clay cannot be 0, try again")};
constexpr LayoutElement kRetrySandZero[] = {nx(1), lit("Sand cannot be 0, try again")};
constexpr LayoutElement kRetrySandClay[] = {nx(1), lit("Impossible combination of sand and clay, try again")};
constexpr LayoutElement kRetryBd[] = {nx(1), lit("Impossible BD, try again")};

constexpr LayoutElement kDulWarningLine[] = {slash(), nx(1), lit("DUL cannot be "), f(5, 1)};

constexpr LayoutElement kResultLines[] = {
    nx(1),
    lit("DUL = "),
    f(5, 3),
    nx(1),
    lit("LL = "),
    f(5, 3),
    nx(1),
    lit("PESW = "),
    f(5, 3),
    nx(1),
    lit("m3/m3"),
    nx(1),
    lit("Ksat = "),
    f(5, 0),
    nx(1),
    lit("cm/d"),
    slash(),
    nx(1),
    lit("Try another combination? (y/n)"),
    no_advance(),
};

LineLayout retry_line(SampleVerdict verdict) {
  switch (verdict) {
    case SampleVerdict::clay_zero: return kRetryClayZero;
    case SampleVerdict::sand_zero: return kRetrySandZero;
    case SampleVerdict::sand_clay_over_100: return kRetrySandClay;
    case SampleVerdict::bd_too_high: return kRetryBd;
    case SampleVerdict::accepted: break;
  }
  return {};
}

void read_answer(char& answer) {
  const ReadTarget target[] = {ReadTarget::of_text(&answer, 1)};
  read_free(kConsoleIn, target);
}

void write_banner() {
  LayoutValue texts[kBannerTexts.size()];
  for (std::size_t i = 0; i < kBannerTexts.size(); ++i) texts[i] = LayoutValue::of(kBannerTexts[i]);
  write_layout(kConsoleOut, kBanner, texts);
}

}  // namespace

float shown_ksat(bool computed, const WaterLimits& limits) {
  return computed ? limits.ksat : std::numeric_limits<float>::quiet_NaN();
}

void read_sample(int unit, SoilSample& s) {
  const ReadTarget targets[] = {ReadTarget::of(s.sand), ReadTarget::of(s.clay), ReadTarget::of(s.bd),
                                ReadTarget::of(s.cf), ReadTarget::of(s.oc)};
  read_free(unit, targets);
}

void run_interactive(RunState& state) {
  while (answer_is_yes(state.answer)) {
    write_layout(kConsoleOut, kSamplePrompt);
    read_sample(kConsoleIn, state.sample);
    const SampleVerdict verdict = check_sample(state.sample);
    if (verdict != SampleVerdict::accepted) {
      write_layout(kConsoleOut, retry_line(verdict));
      continue;
    }
    WaterLimits& w = state.limits;
    const bool computed = estimate_limits(state.sample, w);
    if (!computed) {
      const LayoutValue dul[] = {LayoutValue::of(w.dul)};
      write_layout(kConsoleOut, kDulWarningLine, dul);
    }
    const LayoutValue results[] = {LayoutValue::of(w.dul), LayoutValue::of(w.ll), LayoutValue::of(w.pesw),
                                   LayoutValue::of(shown_ksat(computed, w))};
    write_layout(kConsoleOut, kResultLines, results);
    read_answer(state.answer);
  }
}

void run_program(RunState& state) {
  write_banner();
  state = RunState{};
  write_layout(kConsoleOut, kModeQuestion);
  read_answer(state.answer);
  if (answer_is_yes(state.answer)) {
    run_interactive(state);
  } else {
    run_batch(state);
  }
}

}  // namespace loamcalc
