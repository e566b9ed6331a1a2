// The batch's records read ahead: the plain lines that follow in the input
// buffer, read in one pass, checked and estimated together (check_columns,
// estimate_columns) and edited into the lines they give, all before any of
// their end-of-file tests or writes is made; then those tests and writes,
// record by record. Each step's code runs many times in a row, and so do the
// kernel's size queries and writes, so that each keeps the processor's caches
// and predictions for longer (docs/performance.md).
//
// Reading ahead takes nothing from the buffer and writes nothing. Every
// end-of-file test, every line taken and every write then comes in the order
// and with the bytes that one record at a time gives; the lines of records
// after an end the test finds are dropped unwritten. A record whose
// exponential fails is not read ahead: it is read one at a time, and its
// failure ends the run in its turn, after the rows before it.
#pragma once

#include <cstdint>

#include "estimate/soil_model.h"
#include "textio/line_layout.h"
#include "textio/streams.h"

namespace loamcalc {

struct RecordsAhead {
  static constexpr int kMax = 256;
  // What editing one line may write: the line, its CR LF and the row
  // editor's slack. A record has two lines at most.
  static constexpr std::size_t kLineRoom = sizeof(FixedRowLine::chars);

  // The records' inputs, verdicts and estimates, in the columns the model's
  // column forms take.
  float sand[kMax], clay[kMax], bd[kMax], cf[kMax], oc[kMax];
  SampleVerdict verdicts[kMax];
  float dul[kMax], ll[kMax], pesw[kMax], ksat[kMax];
  bool exp_failed[kMax];
  std::uint32_t input_lengths[kMax];  // each record's input line through its LF
  std::uint32_t line_ends[kMax];      // where in bytes each record's lines end
  std::uint32_t echoed[kMax];         // the length of a first line shown on the console too, else 0
  char bytes[2 * kLineRoom * kMax];   // the records' lines one after the other, each with its CR LF
  int count = 0;

  SoilSample sample(int i) const { return {sand[i], clay[i], bd[i], cf[i], oc[i]}; }
};

// Fills ahead with the records that follow in the input's buffer, up to
// kMax, and leaves the last one's values in last (a null in a later record
// keeps them). True when the record after them must be read one at a time:
// a line that is not plain (or not in the buffer whole), a text that does
// not fit a fixed row, an estimate that fails.
bool read_ahead(ConnectedUnit input, SoilSample& last, RecordsAhead& ahead);

// The records read ahead, each after its end-of-file test on the input, its
// line then taken from the buffer and its lines written: a rejected
// sample's row and a "DUL cannot be" row on the console first, then in the
// output file. False when a test found the end.
bool write_ahead(ConnectedUnit input, ConnectedUnit output, ConnectedUnit console, const RecordsAhead& ahead);

}  // namespace loamcalc
