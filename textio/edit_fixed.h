// Fixed-point editing of one single-precision value in a field of w columns
// with d decimals (the Fw.d element of a line layout). Pure and allocation-free.
#pragma once

#include <cstddef>
#include <span>

namespace loamcalc {

// Writes exactly w characters into field (field.size() must be at least w;
// a shorter field is edited as if w were its size, and never overrun): the
// exact binary value rounded to d decimals, ties to even, right-justified;
// asterisks when it does not fit; NaN, infinities and subnormals as the
// editing rules say (a subnormal is asterisks in every field); a negative
// value that rounds to zero loses its sign. Never throws or allocates.
void edit_fixed(float x, int w, int d, std::span<char> field);

}  // namespace loamcalc
