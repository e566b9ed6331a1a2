// The power and the exponential of the estimator, with the exponential's own
// result check. Nothing here writes anything.
#include "estimate/checked_math.h"

#include <cmath>

namespace loamcalc {
namespace {
// A plain pointer with no lock, so installing a handler while another thread is in checked_exp is
// a data race. While it is null, failures pass unreported.
MathFailureHandler installed_handler = nullptr;

void report(const char* function, MathErrorKind kind) {
  if (installed_handler != nullptr) installed_handler(function, kind);
}
}  // namespace

const char* math_error_word(MathErrorKind kind) {
  switch (kind) {
    case MathErrorKind::domain: return "DOMAIN";
    case MathErrorKind::sing: return "SING";
    case MathErrorKind::overflow: return "OVERFLOW";
    case MathErrorKind::underflow: return "UNDERFLOW";
    case MathErrorKind::tloss: return "TLOSS";
    case MathErrorKind::ploss: return "PLOSS";
  }
  // Reached only by a value that is no enumerator, such as a cast integer.
  return "UNKNOWN";
}

void set_math_failure_handler(MathFailureHandler handler) { installed_handler = handler; }

double checked_pow(double x, double y) { return std::pow(x, y); }

CheckedValue exp_with_failure(double x) noexcept {
  if (std::isnan(x)) return {x, MathErrorKind::domain};
  const double result = std::exp(x);
  // An infinity counts as overflow only when x was finite: 710 overflows, while an infinite x
  // gives its exact result and -800 just yields 0.
  if (std::isinf(result) && std::isfinite(x)) return {result, MathErrorKind::overflow};
  return {result, std::nullopt};
}

double checked_exp(double x) {
  const CheckedValue checked = exp_with_failure(x);
  if (checked.failure) report("exp", *checked.failure);
  return checked.value;
}

}  // namespace loamcalc
