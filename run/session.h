// The program's entry and the two drivers: the banner, the mode question, the
// interactive loop and the batch run over a file, with the line layouts they
// write. They call only the model and the text layer, and never see a failure:
// the text layer ends the run itself.
#pragma once

#include <array>
#include <string_view>

#include "estimate/soil_model.h"
#include "run/sample_rows.h"
#include "textio/streams.h"

namespace loamcalc {

// The state kept for the whole run, shared by both drivers.
struct RunState {
  char answer = 'y';
  SoilSample sample{};
  WaterLimits limits{};
};

// The banner's five texts.
extern const std::array<std::string_view, 5> kBannerTexts;

// Banner, mode question, then the chosen driver. Returns at a normal end.
void run_program(RunState& state);

void run_interactive(RunState& state);
void run_batch(RunState& state);

// The answer continues (or selects) the interactive mode.
constexpr bool answer_is_yes(char answer) { return answer == 'y' || answer == 'Y'; }

// Reads the five values of a sample from a unit.
void read_sample(int unit, SoilSample& sample);

// Reads the one-character answer to a question from the console.
void read_answer(char& answer);

}  // namespace loamcalc
