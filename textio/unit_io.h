// The statements on units: the free-format read, the free-format line, the
// layout writer and a fixed row's line joined to the unit's stream. Lines
// come from get_line and go to put_line; a condition the conversion meets is
// reported for the unit's stream and does not return. The conversions
// themselves know no units.
#pragma once

#include <span>
#include <string_view>

#include "textio/free_format.h"
#include "textio/line_layout.h"
#include "textio/streams.h"

namespace loamcalc {

// Fills the targets from the unit's lines (read_free_from over get_line).
void read_free(int unit, std::span<const ReadTarget> targets);

// One line on the unit: a blank, then the text unchanged (write_free_to).
void write_free(int unit, std::string_view text);

// The lines of the layout on the unit (write_layout_to); no memory for a
// longer line ends the run with condition 66.
void write_layout(int unit, LineLayout layout, std::span<const LayoutValue> values = {});

// The line of a fixed row (fixed_row_line<layout>) on a unit found once, the
// line end formed with the row, and the text of an A element at the row's
// end; a text too long for a fixed row's line goes through write_layout.
// Inline, so that the write returns through no frame of its own
// (docs/performance.md).
template <const auto& kLayout>
void write_fixed_row(ConnectedUnit unit, std::span<const float> values, std::string_view text = {}) {
  if (!fits_fixed_row(text)) [[unlikely]] {
    constexpr auto kFields = static_cast<std::size_t>(kFixedRowOf<kLayout>.count);
    LayoutValue layout_values[kFields + 1];
    for (std::size_t i = 0; i < kFields; ++i)
      layout_values[i] = LayoutValue::of(i < values.size() ? values[i] : 0.0f);
    layout_values[kFields] = LayoutValue::of(text);
    write_layout(unit.unit, kLayout, layout_values);
    return;
  }
  Statement statement(unit.unit);
  FixedRowLine line = fixed_row_line<kLayout>(values, text);
  put_line_with_end(unit, line.text_with_line_end());
}

}  // namespace loamcalc
