// The batch run: the input file named at the console, one sample per record,
// and the table of inputs and results in loamcalc.out; rejected samples are
// echoed to the console before they go to the file.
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

// Console first, then the output file.
void echo_row(LineLayout layout, std::span<const LayoutValue> values) {
  write_layout(kConsoleOut, layout, values);
  write_layout(kOutputFile, layout, values);
}

void process_record(RunState& state) {
  read_sample(kInputFile, state.sample);
  sample_rows(state.sample, state.limits, echo_row,
              [](std::span<const float> row) { write_fixed_row<kResultRow>(kOutputFile, row); });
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
  while (!at_end_of_file(kInputFile)) process_record(state);
  const LayoutValue notice[] = {LayoutValue::of(kFinalNoticeText)};
  write_layout(kConsoleOut, kFinalNotice, notice);
  close_unit(kInputFile);
  close_unit(kOutputFile);
}

}  // namespace loamcalc
