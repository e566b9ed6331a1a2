// The batch's records read ahead: scanned, checked, estimated and edited in
// passes of their own, then tested, taken and written one by one.
#include "run/records_ahead.h"

#include "run/sample_rows.h"
#include "textio/plain_record.h"

namespace loamcalc {
namespace {

// The plain lines that follow in the buffer, up to kMax of them, into
// ahead's columns; their count. one_at_a_time is set when the scan stopped
// at a line that is not plain (or not in the buffer whole).
int scan_ahead(ConnectedUnit input, RecordsAhead& ahead, bool& one_at_a_time) {
  Statement statement(input.unit);
  const BufferedBytes bytes = buffered_bytes(input);
  const char* at = bytes.begin;
  for (int count = 0; count < RecordsAhead::kMax; ++count) {
    float values[5];
    const std::size_t length = scan_plain_record(at, bytes.end, values);
    if (length == 0) {
      one_at_a_time = true;
      return count;
    }
    ahead.sand[count] = values[0];
    ahead.clay[count] = values[1];
    ahead.bd[count] = values[2];
    ahead.cf[count] = values[3];
    ahead.oc[count] = values[4];
    ahead.input_lengths[count] = static_cast<std::uint32_t>(length);
    at += length;
  }
  return RecordsAhead::kMax;
}

// The row's line and its CR LF at out, which has room for
// RecordsAhead::kLineRoom bytes; their length.
template <const auto& kLayout>
std::uint32_t put_row(char* out, std::span<const float> values, std::string_view text = {}) {
  const int length = fixed_row_into<kLayout>(out, values, text);
  out[length] = '\r';
  out[length + 1] = '\n';
  return static_cast<std::uint32_t>(length) + 2;
}

// The lines of a record read ahead that is not the common one (a rejected
// sample, one without a Ksat, one whose estimate failed), at ahead.bytes +
// end; false, with nothing made, when its estimate failed or its text does
// not fit a fixed row.
[[gnu::noinline]] bool edit_other(RecordsAhead& ahead, int i, std::uint32_t& end) {
  const SampleVerdict verdict = ahead.verdicts[i];
  if (verdict == SampleVerdict::accepted && ahead.exp_failed[i]) return false;
  bool taken = true;
  std::uint32_t at = end;
  std::uint32_t echoed = 0;
  const WaterLimits limits{ahead.dul[i], ahead.ll[i], ahead.pesw[i], ahead.ksat[i]};
  rows_of(
      verdict, ahead.sample(i), limits, limits.dul > 0,
      [&](std::span<const float> inputs, std::string_view text) {
        if (!fits_fixed_row(text)) {
          taken = false;
          return;
        }
        echoed = put_row<kRejectRow>(ahead.bytes + at, inputs, text);
        at += echoed;
      },
      [&](std::span<const float> warning) {
        echoed = put_row<kDulRejectRow>(ahead.bytes + at, warning);
        at += echoed;
      },
      [&](std::span<const float> row) { at += put_row<kResultRow>(ahead.bytes + at, row); });
  if (!taken) return false;
  ahead.echoed[i] = echoed;
  end = at;
  return true;
}

// The lines of the first count records of ahead, checked and estimated;
// the number of records whose lines were made. It stops at an accepted
// record whose estimate failed, or whose text does not fit a fixed row, and
// sets one_at_a_time.
int edit_ahead(RecordsAhead& ahead, int count, bool& one_at_a_time) {
  std::uint32_t end = 0;
  for (int i = 0; i < count; ++i) {
    const WaterLimits limits{ahead.dul[i], ahead.ll[i], ahead.pesw[i], ahead.ksat[i]};
    // The common record, accepted with a Ksat: the result row rows_of gives
    // it, without rows_of's other paths (edit_other takes those).
    if (ahead.verdicts[i] == SampleVerdict::accepted && !ahead.exp_failed[i] && limits.dul > 0) [[likely]] {
      end += put_row<kResultRow>(ahead.bytes + end, result_row_values(ahead.sample(i), limits, true));
      ahead.echoed[i] = 0;
    } else if (!edit_other(ahead, i, end)) {
      one_at_a_time = true;
      return i;
    }
    ahead.line_ends[i] = end;
  }
  return count;
}

}  // namespace

bool read_ahead(ConnectedUnit input, SoilSample& last, RecordsAhead& ahead) {
  bool one_at_a_time = false;
  const int scanned = scan_ahead(input, ahead, one_at_a_time);
  const SampleColumns inputs{ahead.sand, ahead.clay, ahead.bd, ahead.cf, ahead.oc};
  check_columns(static_cast<std::size_t>(scanned), inputs, ahead.verdicts);
  estimate_columns(static_cast<std::size_t>(scanned), inputs,
                   {ahead.dul, ahead.ll, ahead.pesw, ahead.ksat, ahead.exp_failed});
  ahead.count = edit_ahead(ahead, scanned, one_at_a_time);
  if (ahead.count > 0) last = ahead.sample(ahead.count - 1);
  return one_at_a_time;
}

namespace {

// A line on the console, then in the output file.
void write_echoed(ConnectedUnit console, ConnectedUnit output, std::string_view line) {
  {
    Statement statement(console.unit);
    put_line_with_end(console, line);
  }
  Statement statement(output.unit);
  put_line_with_end(output, line);
}

}  // namespace

bool write_ahead(ConnectedUnit input, ConnectedUnit output, ConnectedUnit console,
                 const RecordsAhead& ahead) {
  std::uint32_t begin = 0;
  for (int i = 0; i < ahead.count; ++i) {
    if (at_end_of_file(input)) return false;
    {
      Statement statement(input.unit);
      take_buffered_line(input, ahead.input_lengths[i]);
    }
    if (const std::uint32_t echoed = ahead.echoed[i]; echoed != 0) [[unlikely]] {
      write_echoed(console, output, {ahead.bytes + begin, echoed});
      begin += echoed;
    }
    const std::uint32_t end = ahead.line_ends[i];
    if (begin != end) {
      Statement statement(output.unit);
      put_line_with_end(output, {ahead.bytes + begin, end - begin});
    }
    begin = end;
  }
  return true;
}

}  // namespace loamcalc
