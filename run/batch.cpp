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
constexpr std::string_view kHeaderText = "sand clay   bd    cf    oc   dul    ll  pesw Ksat";
constexpr LayoutElement kFinalNotice[] = {a_text()};
constexpr std::string_view kFinalNoticeText = " Your output file is loamcalc.out";

constexpr LayoutElement kBlankF41[] = {nx(1), fixed(4, 1)};
constexpr LayoutElement kBlankF52[] = {nx(1), fixed(5, 2)};
constexpr LayoutElement kBlankF53[] = {nx(1), fixed(5, 3)};

constexpr LayoutElement kResultRow[] = {
    group(2, kBlankF41), nx(1), fixed(4, 2), group(2, kBlankF52), group(3, kBlankF53), nx(1), fixed(5, 0),
};

// The inputs of a rejected record, narrower than in a result row.
constexpr LayoutElement kRejectInputs[] = {group(2, kBlankF41), nx(1), fixed(4, 2), group(2, kBlankF41)};

constexpr LayoutElement kRejectRow[] = {group(1, kRejectInputs), nx(1), a_text()};
constexpr LayoutElement kDulRejectRow[] = {group(1, kRejectInputs), lit(" DUL cannot be "), fixed(5, 1)};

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

void process_record(RunState& state, const BatchUnits& units) {
  const SoilSample& s = state.sample;
  WaterLimits& w = state.limits;
  read_sample(units.input, state.sample);
  const SampleVerdict verdict = check_sample(s);
  if (verdict != SampleVerdict::accepted) [[unlikely]] {
    const float inputs[] = {s.sand, s.clay, s.bd, s.cf, s.oc};
    echo_row<kRejectRow>(units, inputs, verdict_text(verdict));
    return;
  }
  const bool computed = estimate_limits(s, w);
  if (!computed) [[unlikely]] {
    const float warning[] = {s.sand, s.clay, s.bd, s.cf, s.oc, w.dul};
    echo_row<kDulRejectRow>(units, warning);
  }
  const float row[] = {s.sand, s.clay, s.bd, s.cf, s.oc, w.dul, w.ll, w.pesw, shown_ksat(computed, w)};
  write_fixed_row<kResultRow>(units.output, row);
}

}  // namespace

void run_batch(RunState& state) {
  write_layout(kConsoleOut, kFileInstructions);
  const LayoutValue prompt[] = {LayoutValue::of(kFileNamePromptText)};
  write_layout(kConsoleOut, kFileNamePrompt, prompt);
  const std::string name = read_name_line();
  open_existing(kInputFile, name);
  open_or_create(kOutputFile, kOutputName);
  write_free(kOutputFile, kHeaderText);
  const BatchUnits units{connected_unit(kInputFile), connected_unit(kOutputFile),
                         connected_unit(kConsoleOut)};
  while (!at_end_of_file(units.input)) process_record(state, units);
  const LayoutValue notice[] = {LayoutValue::of(kFinalNoticeText)};
  write_layout(kConsoleOut, kFinalNotice, notice);
  close_unit(kInputFile);
  close_unit(kOutputFile);
}

}  // namespace loamcalc
