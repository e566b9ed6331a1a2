// The two mathematical functions of the estimator, the power and the
// exponential, evaluated in double precision. Only the exponential checks its
// result; what happens on its failure is up to the program that links this.
#pragma once

#include <cmath>
#include <optional>

namespace loamcalc {

// The kind of a failure of a mathematical function; it is reported as the
// number 6200 + kind.
enum class MathErrorKind : int {
  domain = 1,
  sing = 2,
  overflow = 3,
  underflow = 4,
  tloss = 5,
  ploss = 6,
};

const char* math_error_word(MathErrorKind kind);  // "DOMAIN", "OVERFLOW", ...

// Called by checked_exp when its result overflows or its argument is a NaN.
// The program installs one that ends the run; with none installed (or when
// the handler returns) checked_exp returns the IEEE default result.
using MathFailureHandler = void (*)(const char* function, MathErrorKind kind);
void set_math_failure_handler(MathFailureHandler handler);

// x raised to y; never reports anything (a negative x with a non-integral y
// gives a NaN, a zero x with a negative y an infinity).
double checked_pow(double x, double y);

// e raised to x: a NaN argument reports DOMAIN, a finite argument whose result
// exceeds the double range reports OVERFLOW; underflow and infinite arguments
// are silent.
double checked_exp(double x);

// The exponential with the same check, its failure returned beside the IEEE
// default result instead of reported: it touches no shared state, so any
// number of threads may call it at once.
struct CheckedValue {
  double value;
  std::optional<MathErrorKind> failure;  // empty when the result is sound
};
CheckedValue exp_with_failure(double x) noexcept;

// The same three inline, for the estimator's own steps: a sound exponential
// is one test of its result (only a NaN or an infinity comes from an
// argument that may need reporting), any other goes to the functions above.
// The values are theirs bit for bit.
inline double pow_inline(double x, double y) { return std::pow(x, y); }

inline double checked_exp_inline(double x) {
  const double result = std::exp(x);
  if (std::isfinite(result)) [[likely]]
    return result;
  return checked_exp(x);
}

inline CheckedValue exp_with_failure_inline(double x) noexcept {
  const double result = std::exp(x);
  if (std::isfinite(result)) [[likely]]
    return {result, std::nullopt};
  return exp_with_failure(x);
}

}  // namespace loamcalc
