// The pieces both drivers share: the entry with its banner and mode question,
// the reading of a sample and of an answer (the texts that say why a sample
// was rejected and the Ksat shown are in run/sample_rows.cpp).
#include "run/session.h"

#include "textio/streams.h"
#include "textio/unit_io.h"

namespace loamcalc {

// The extern declaration in the header gives this const array external linkage; without it the
// array would be private to this file.
const std::array<std::string_view, 5> kBannerTexts{
    "Test new algorithm for soil water limits and Ksat. From: (1) a journal paper",
    "of 1999 that estimates the drained upper and lower limits of soil water from",
    "texture, bulk density, coarse fragments and organic carbon; and (2) a Ksat",
    "method based on the drained upper limit and porosity, then still in review.",
    "Both methods are combined in this calculator. Version 20 nov 2000.",
};

namespace {

// Five a_text fields, one for each entry of kBannerTexts, each after one blank and parted by
// slashes. A text added to the array needs a further field here.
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

// The value array takes its size from kBannerTexts, so the two cannot drift apart; the number of
// fields in kBanner has to be kept in step by hand.
void write_banner() {
  LayoutValue texts[kBannerTexts.size()];
  for (std::size_t i = 0; i < kBannerTexts.size(); ++i) texts[i] = LayoutValue::of(kBannerTexts[i]);
  write_layout(kConsoleOut, kBanner, texts);
}

}  // namespace

// The targets refer to the fields of s, so the read writes straight into the caller's sample.
// Their order fixes the order of the columns in a file and of the values typed: sand, clay, bd,
// cf, oc.
void read_sample(int unit, SoilSample& s) {
  const ReadTarget targets[] = {ReadTarget::of(s.sand), ReadTarget::of(s.clay), ReadTarget::of(s.bd),
                                ReadTarget::of(s.cf), ReadTarget::of(s.oc)};
  read_free(unit, targets);
}

// The target is the single char itself, with a length of 1, so there is no room for a terminating
// zero and none is expected.
void read_answer(char& answer) {
  const ReadTarget target[] = {ReadTarget::of_text(&answer, 1)};
  read_free(kConsoleIn, target);
}

// The state is reset before the answer is read; the other way round, the default 'y' would
// overwrite the answer and the batch run could never be chosen.
void run_program(RunState& state) {
  write_banner();
  state = RunState{};
  write_layout(kConsoleOut, kModeQuestion);
  read_answer(state.answer);
  // Anything but y or Y selects the batch run, not just n.
  if (answer_is_yes(state.answer)) {
    run_interactive(state);
  } else {
    run_batch(state);
  }
}

}  // namespace loamcalc
