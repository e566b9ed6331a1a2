// Line layouts as data and the writer that interprets them. A layout is a list
// of elements (literal, nX, Fw.d, A, /, no-advance, k x group); write_layout_to
// builds its lines with a list of values and hands each finished line to a
// sink. It knows no units or streams.
#pragma once

#include <span>
#include <string_view>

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

// Element builders, so layouts read as their notation.
constexpr LayoutElement lit(std::string_view s) { return {.kind = ElementKind::literal, .literal = s}; }
constexpr LayoutElement nx(int n) { return {.kind = ElementKind::skip, .count = n}; }
constexpr LayoutElement f(int w, int d) { return {.kind = ElementKind::fixed, .width = w, .decimals = d}; }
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
// empty text. Reuses one line buffer per thread, so a call allocates only
// when a line is longer than any before it. May throw std::bad_alloc when a
// longer line cannot be had.
void write_layout_to(LineSink sink, LineLayout layout, std::span<const LayoutValue> values);

}  // namespace loamcalc
