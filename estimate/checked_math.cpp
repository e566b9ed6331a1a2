// The power and the exponential of the estimator, with the exponential's own
// result check. Nothing here writes anything.
#include "estimate/checked_math.h"

#include <cmath>

namespace loamcalc {
namespace {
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
  return "UNKNOWN";
}

void set_math_failure_handler(MathFailureHandler handler) { installed_handler = handler; }

double checked_pow(double x, double y) { return std::pow(x, y); }

double checked_exp(double x) {
  if (std::isnan(x)) {
    report("exp", MathErrorKind::domain);
    return x;
  }
  const double result = std::exp(x);
  if (std::isinf(result) && std::isfinite(x)) report("exp", MathErrorKind::overflow);
  return result;
}

}  // namespace loamcalc
