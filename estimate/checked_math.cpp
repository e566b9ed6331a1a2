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

// glibc keeps the power and the exponential themselves, without the
// wrappers that set errno, under these names on x86-64 (the same functions
// the wrappers call, chosen for the processor as theirs are).
#if defined(__GLIBC__) && defined(__x86_64__)
extern "C" double loamcalc_glibc_pow(double x, double y) noexcept;
extern "C" double loamcalc_glibc_exp(double x) noexcept;
__asm__(".symver loamcalc_glibc_pow,__pow_finite@GLIBC_2.15");
__asm__(".symver loamcalc_glibc_exp,__exp_finite@GLIBC_2.15");
double library_pow(double x, double y) noexcept { return loamcalc_glibc_pow(x, y); }
double library_exp(double x) noexcept { return loamcalc_glibc_exp(x); }
#else
double library_pow(double x, double y) noexcept { return std::pow(x, y); }
double library_exp(double x) noexcept { return std::exp(x); }
#endif

double checked_pow(double x, double y) { return library_pow(x, y); }

CheckedValue exp_with_failure(double x) noexcept {
  if (std::isnan(x)) return {x, MathErrorKind::domain};
  const double result = library_exp(x);
  if (std::isinf(result) && std::isfinite(x)) return {result, MathErrorKind::overflow};
  return {result, std::nullopt};
}

double checked_exp(double x) {
  const CheckedValue checked = exp_with_failure(x);
  if (checked.failure) report("exp", *checked.failure);
  return checked.value;
}

}  // namespace loamcalc
