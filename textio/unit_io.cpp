// Joins the conversions to the streams: every statement on a unit holds the
// unit for its duration, takes its lines from get_line or gives them to
// put_line, and hands a failure to the diagnostics with the unit's stream.
#include "textio/unit_io.h"

#include <cstdint>
#include <new>
#include <optional>

#include "textio/conditions.h"
#include "textio/streams.h"

namespace loamcalc {
namespace {

std::optional<std::string_view> line_of_unit(void* context) {
  return get_line(*static_cast<const int*>(context));
}

void put_on_unit(void* context, std::string_view text, bool advance) {
  put_line(*static_cast<const int*>(context), text, advance);
}

LineSink sink_of(int& unit) { return LineSink{.put = put_on_unit, .context = &unit}; }

}  // namespace

void read_free(int unit, std::span<const ReadTarget> targets) {
  Statement statement(unit);
  const int failure = read_free_from(LineSource{.next = line_of_unit, .context = &unit}, targets);
  if (failure != 0) report_stream_failure(severe(static_cast<std::uint32_t>(failure)), unit);
}

void write_free(int unit, std::string_view text) {
  Statement statement(unit);
  write_free_to(sink_of(unit), text);
}

void write_layout(int unit, LineLayout layout, std::span<const LayoutValue> values) {
  Statement statement(unit);
  try {
    write_layout_to(sink_of(unit), layout, values);
  } catch (const std::bad_alloc&) {
    report_stream_failure(severe(cond::output_overflow), unit);
  }
}

}  // namespace loamcalc
