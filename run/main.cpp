// loamcalc: soil water limits and Ksat from five properties of a soil sample.
// Takes no arguments; every way the run ends goes through the diagnostics.
#include <exception>

#include "estimate/checked_math.h"
#include "run/session.h"
#include "textio/diagnostics.h"
#include "textio/platform.h"

int main() {
  std::set_terminate(loamcalc::report_uncaught_failure);
  loamcalc::platform::start_up(loamcalc::on_console_event);
  loamcalc::set_math_failure_handler(loamcalc::report_math_error);
  loamcalc::RunState state;
  loamcalc::run_program(state);
  loamcalc::end_normally();
}
