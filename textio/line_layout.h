// Line layouts as data and the writer that interprets them. A layout is a list
// of elements (literal, nX, Fw.d, A, /, no-advance, k x group); write_layout_to
// builds its lines with a list of values and hands each finished line to a
// sink; a layout of fields only (a fixed row) has its line built by code made
// for it at compile time. It knows no units or streams.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "textio/edit_row.h"
#include "textio/edit_short.h"

namespace loamcalc {

enum class ElementKind { literal, skip, fixed, text, line_end, no_advance, group };

struct LayoutElement {
  ElementKind kind;
  std::string_view literal{};              // literal: its characters
  int count = 0;                           // skip: columns; group: repetitions
  int width = 0;                           // fixed: w
  int decimals = 0;                        // fixed: d
  std::span<const LayoutElement> group{};  // group: its elements
};

using LineLayout = std::span<const LayoutElement>;

// Element builders, so layouts read as their notation: fixed(w, d) is Fw.d.
constexpr LayoutElement lit(std::string_view s) { return {.kind = ElementKind::literal, .literal = s}; }
constexpr LayoutElement nx(int n) { return {.kind = ElementKind::skip, .count = n}; }
constexpr LayoutElement fixed(int w, int d) {
  return {.kind = ElementKind::fixed, .width = w, .decimals = d};
}
constexpr LayoutElement a_text() { return {.kind = ElementKind::text}; }
constexpr LayoutElement slash() { return {.kind = ElementKind::line_end}; }
constexpr LayoutElement no_advance() { return {.kind = ElementKind::no_advance}; }
constexpr LayoutElement group(int k, std::span<const LayoutElement> elements) {
  return {.kind = ElementKind::group, .count = k, .group = elements};
}

// One value for an Fw.d (real) or an A (text) element, consumed in order.
struct LayoutValue {
  float real = 0;
  std::string_view text{};
  static constexpr LayoutValue of(float x) { return {.real = x}; }
  static constexpr LayoutValue of(std::string_view s) { return {.text = s}; }
};

// Where finished lines go: the text without its line end, and whether the
// line end follows (false for a line marked no-advance).
struct LineSink {
  void (*put)(void* context, std::string_view text, bool advance);
  void* context;
};

// Builds the lines of a layout and hands each to the sink as soon as it ends.
// Values are consumed in order; an element left without one takes 0 or an
// empty text. Reuses one line buffer, so a call allocates only
// when a line is longer than any before it. May throw std::bad_alloc when a
// longer line cannot be had.
void write_layout_to(LineSink sink, LineLayout layout, std::span<const LayoutValue> values);

// ---- Fixed rows ---------------------------------------------------------------
//
// A layout of one line made of nX, Fw.d and literal elements (also in
// groups), perhaps ended by one A element, is a fixed row: where each field
// goes is known at compile time, so its line is built by
// fixed_row_line<layout>, whose code has every field's column, width and
// decimals in it, without going through the elements. The line is the one
// write_layout_to sends for that layout, the same reals and the same text.

struct FixedRowField {
  int start = 0;  // the first column, counted from 0
  int width = 0;
  int decimals = 0;
};

struct FixedRowLiteral {
  int start = 0;
  std::string_view text{};
};

struct FixedRow {
  static constexpr int kMaxFields = 16;
  static constexpr int kMaxLiterals = 4;
  static constexpr int kMaxLength = 128;
  // The longest text an A element at the end may have in a fixed row's line.
  static constexpr int kMaxText = 64;
  FixedRowField fields[kMaxFields]{};
  int count = 0;
  FixedRowLiteral literals[kMaxLiterals]{};
  int literal_count = 0;
  int length = 0;       // the end of what is written: a skip at the end adds nothing
  int text_start = -1;  // the column of the A element at the end, if there is one
};

namespace layout_detail {

// Throwing here makes a layout that is no fixed row a compile-time error.
constexpr void add_fixed_fields(FixedRow& row, int& column, LineLayout layout) {
  for (const LayoutElement& element : layout) {
    if (row.text_start >= 0) throw "an element after the text of a fixed row";
    switch (element.kind) {
      case ElementKind::skip:
        if (element.count > 0) column += element.count;
        break;
      case ElementKind::fixed:
        if (element.width <= 0 || row.count == FixedRow::kMaxFields) throw "no field of a fixed row";
        row.fields[row.count++] = {column, element.width, element.decimals};
        column += element.width;
        if (column > FixedRow::kMaxLength) throw "a fixed row too long";
        row.length = column;
        break;
      case ElementKind::literal:
        if (element.literal.empty()) break;
        if (row.literal_count == FixedRow::kMaxLiterals) throw "too many literals in a fixed row";
        row.literals[row.literal_count++] = {column, element.literal};
        column += static_cast<int>(element.literal.size());
        if (column > FixedRow::kMaxLength) throw "a fixed row too long";
        row.length = column;
        break;
      case ElementKind::text:
        if (column + FixedRow::kMaxText > FixedRow::kMaxLength) throw "a fixed row too long";
        row.text_start = column;
        break;
      case ElementKind::group:
        for (int i = 0; i < element.count; ++i) add_fixed_fields(row, column, element.group);
        break;
      default: throw "an element that is no skip, field, literal, text or group";
    }
  }
}

}  // namespace layout_detail

// The fixed row of a layout: its fields (of one column or more) and literals
// in order, and where its text goes.
consteval FixedRow fixed_row(LineLayout layout) {
  FixedRow row;
  int column = 0;
  layout_detail::add_fixed_fields(row, column, layout);
  return row;
}

template <const auto& kLayout>
inline constexpr FixedRow kFixedRowOf = fixed_row(kLayout);

// A fixed row's line, built in its caller's frame. A field of the row
// editor (textio/edit_row.h) may write blanks into the 8 bytes from its
// start, so the line has that room after its end, where its CR LF goes too.
struct FixedRowLine {
  static constexpr int kSlack = 8;
  char chars[FixedRow::kMaxLength + kSlack];
  int length = 0;
  std::string_view text() const { return {chars, static_cast<std::size_t>(length)}; }
  // The text followed by CR LF, for a write of the whole line.
  std::string_view text_with_line_end() {
    chars[length] = '\r';
    chars[length + 1] = '\n';
    return {chars, static_cast<std::size_t>(length) + 2};
  }
};

namespace layout_detail {

// A field of a fixed row: the row editor for its shapes, else edit_field;
// either gives what edit_fixed gives.
template <int W, int D>
[[gnu::always_inline]] inline void edit_row_column(float x, char* out) {
  if constexpr (is_row_shape(W, D)) {
    edit_row_field<W, D>(x, out);
  } else {
    edit_field<W, D>(x, out);
  }
}

}  // namespace layout_detail

// Whether a text fits a fixed row's line: at most FixedRow::kMaxText
// characters. A longer one goes through write_layout_to.
constexpr bool fits_fixed_row(std::string_view text) { return text.size() <= FixedRow::kMaxText; }

// The line of the fixed row of kLayout (a layout array) for the values in
// order and the text, which must fit (fits_fixed_row), written at out, which
// must have room for sizeof(FixedRowLine::chars) bytes; returns its length.
// A field left without a value takes 0. Never allocates or throws. The fields
// are edited from the left, each after the one before it, and the literals
// put in after them.
template <const auto& kLayout>
int fixed_row_into(char* out, std::span<const float> values, std::string_view text = {}) {
  constexpr const FixedRow& kRow = kFixedRowOf<kLayout>;
  // The values are read before any byte of the line is stored: a store of
  // bytes may alias anything, and would make each later value a reload.
  float v[kRow.count];
  for (std::size_t i = 0; i < static_cast<std::size_t>(kRow.count); ++i)
    v[i] = i < values.size() ? values[i] : 0.0f;
  std::memset(out, ' ', static_cast<std::size_t>(kRow.length));
  [&]<std::size_t... kField>(std::index_sequence<kField...>) {
    (layout_detail::edit_row_column<kRow.fields[kField].width, kRow.fields[kField].decimals>(
         v[kField], out + kRow.fields[kField].start),
     ...);
  }
  (std::make_index_sequence<static_cast<std::size_t>(kRow.count)>{});
  for (int i = 0; i < kRow.literal_count; ++i) {
    const FixedRowLiteral& literal = kRow.literals[i];
    std::memcpy(out + literal.start, literal.text.data(), literal.text.size());
  }
  if constexpr (kRow.text_start >= 0) {
    if (!text.empty()) {
      std::memset(out + kRow.length, ' ', static_cast<std::size_t>(kRow.text_start - kRow.length));
      std::memcpy(out + kRow.text_start, text.data(), text.size());
      return kRow.text_start + static_cast<int>(text.size());
    }
  }
  return kRow.length;
}

// The same line in a FixedRowLine.
template <const auto& kLayout>
FixedRowLine fixed_row_line(std::span<const float> values, std::string_view text = {}) {
  FixedRowLine line;
  line.length = fixed_row_into<kLayout>(line.chars, values, text);
  return line;
}

}  // namespace loamcalc
