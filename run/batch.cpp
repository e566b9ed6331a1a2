// The batch run: the input file named at the console, one sample per record,
// and the table of inputs and results in loamcalc.out; rejected samples are
// echoed to the console before they go to the file.
#include "run/records_ahead.h"
#include "run/session.h"
#include "textio/streams.h"
#include "textio/unit_io.h"

namespace loamcalc {
namespace {

constexpr std::string_view kOutputName = "loamcalc.out";

constexpr LayoutElement kFileInstructions[] = {
    slash(),
    nx(1),
    lit("Supply file with 5 columns, in free format: sand%, clay%, "),
    lit("BD(Mg/m3), CF%, OC%."),
};
constexpr LayoutElement kFileNamePrompt[] = {no_advance(), a_text()};
constexpr std::string_view kFileNamePromptText = " Enter input filename up to 12 characters: ";
constexpr LayoutElement kFinalNotice[] = {a_text()};
constexpr std::string_view kFinalNoticeText = " Your output file is loamcalc.out";

// The units are found once for the run, not once per record.
struct BatchUnits {
  ConnectedUnit input;
  ConnectedUnit output;
  ConnectedUnit console;
};

// A row of a rejected sample (a fixed row), on the console first, then in
// the output file.
template <const auto& kLayout>
void echo_row(const BatchUnits& units, std::span<const float> values, std::string_view text = {}) {
  write_fixed_row<kLayout>(units.console, values, text);
  write_fixed_row<kLayout>(units.output, values, text);
}

// A record that could not be read ahead, by the free-format reader.
void process_record(RunState& state, const BatchUnits& units) {
  read_sample(units.input.unit, state.sample);
  sample_rows(
      state.sample, state.limits,
      [&](std::span<const float> inputs, std::string_view text) {
        echo_row<kRejectRow>(units, inputs, text);
      },
      [&](std::span<const float> warning) { echo_row<kDulRejectRow>(units, warning); },
      [&](std::span<const float> row) { write_fixed_row<kResultRow>(units.output, row); });
}

}  // namespace

void run_batch(RunState& state) {
  write_layout(kConsoleOut, kFileInstructions);
  const LayoutValue prompt[] = {LayoutValue::of(kFileNamePromptText)};
  write_layout(kConsoleOut, kFileNamePrompt, prompt);
  const std::string name = read_name_line();
  open_existing(kInputFile, name);
  open_or_create(kOutputFile, kOutputName);
  write_free(kOutputFile, kBatchHeaderText);
  const BatchUnits units{connected_unit(kInputFile), connected_unit(kOutputFile),
                         connected_unit(kConsoleOut)};
  // The records are read ahead as far as they can be, and any other one is
  // read on its own; each has one end-of-file test before it, as ever.
  static RecordsAhead ahead;
  for (;;) {
    const bool one_at_a_time = read_ahead(units.input, state.sample, ahead);
    if (!write_ahead(units.input, units.output, units.console, ahead)) break;
    if (!one_at_a_time) continue;
    if (at_end_of_file(units.input)) break;
    process_record(state, units);
  }
  const LayoutValue notice[] = {LayoutValue::of(kFinalNoticeText)};
  write_layout(kConsoleOut, kFinalNotice, notice);
  close_unit(kInputFile);
  close_unit(kOutputFile);
}

}  // namespace loamcalc
