// The common record of a batch file read in one pass: a line of plain
// decimals separated by blanks, tabs or a comma, scanned straight out of the
// bytes that hold it, each value converted as its digits go by, and the
// line's end found in the same scan. A line of any other form is left to the
// free-format reader, from its first byte: what this scanner takes, that
// reader would read to the same values. Pure, on bytes.
#pragma once

#include <cstddef>
#include <span>

namespace loamcalc {

// The most values a plain record may have.
inline constexpr std::size_t kMaxPlainValues = 16;

// Reads values.size() (at most kMaxPlainValues) values from the line that
// begins at begin, among the bytes [begin, end), and returns the length of
// the line through its LF. The byte at end must be readable and a LF (a
// sentinel that is no data: kLineSentinel).
//
// The line is: blanks or tabs, then the values, each a short decimal as
// parse_short_decimal takes it with at least one digit, separated by blanks
// or tabs with at most one comma among them; after the last value a blank, a
// tab, a comma, a slash, a ')' or the line's end, and then anything up to the
// LF, which read_free_from would not read (one CR before the LF is no part
// of the line). Every such line gives the values read_free_from gives for
// the same targets.
//
// Returns 0 for any other line (a repeat count, a null, a slash among the
// values, a quote, an exponent, a long number, fewer values than targets on
// the line, a line without its LF among the bytes, ...). The values may then
// have been written to.
std::size_t scan_plain_record(const char* begin, const char* end, std::span<float> values) noexcept;

}  // namespace loamcalc
