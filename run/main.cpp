// loamcalc: soil water limits and Ksat from five properties of a soil sample.
// Takes no arguments; every way the run ends goes through the diagnostics.
// The entry joins the estimator to the text layer: it installs the handler
// that turns a failure of the estimator's mathematics into a diagnostic.
#include <exception>

#include "estimate/checked_math.h"
#include "run/session.h"
#include "textio/diagnostics.h"
#include "textio/platform.h"
#include "textio/streams.h"

namespace {

[[noreturn]] void on_math_failure(const char* function, loamcalc::MathErrorKind kind) {
  loamcalc::report_math_error(function, static_cast<int>(kind), loamcalc::math_error_word(kind));
}

}  // namespace

int main() {
  std::set_terminate(loamcalc::report_uncaught_failure);
  loamcalc::platform::start_up(loamcalc::on_console_event);
  loamcalc::set_math_failure_handler(on_math_failure);
  loamcalc::RunState state;
  loamcalc::run_program(state);
  loamcalc::end_normally();
}
