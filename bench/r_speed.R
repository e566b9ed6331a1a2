#!/usr/bin/Rscript
# The R package's speed: loamcalc::estimate, on one thread and as called by
# default (one thread per CPU the process may use), against the same model
# written in plain vectorised R (double precision, one power and one
# exponential per sample, the same checks and outcomes, NA where there is no
# value, the verdict as a factor) on the same samples in one call each.
#
#   R_LIBS=<library with loamcalc> Rscript bench/r_speed.R [--samples N] [--repeats N]
#
# (ctest --preset release -L r installs the package in build/release/r/library.)
# Prints the load average, the medians and the fastest of the repeats and
# the ratios, and exits with status 1 when estimate as called by default is
# not 3 times as fast as the R model, or when the two disagree on a verdict
# or beyond the rounding of single precision (leaving out the few samples
# whose LL and DUL lie within that rounding of each other, which the double-
# precision model may judge ll_above_dul where the estimator does not).

option <- function(name, default) {
  args <- commandArgs(trailingOnly = TRUE)
  at <- match(name, args)
  if (is.na(at)) default else as.numeric(args[at + 1])
}
n <- option("--samples", 1e7)
repeats <- option("--repeats", 5)

suppressPackageStartupMessages(library(loamcalc))

# Values rounded to single precision (R has no single-precision type).
single <- function(x) readBin(writeBin(x, raw(), size = 4), "double", n = length(x), size = 4)

# The estimator written in plain vectorised R, in double precision throughout.
r_model <- function(sand, clay, bd, cf, oc) {
  verdict <- rep(1L, length(sand))
  verdict[bd > 2.65] <- 5L
  verdict[single(sand + clay) > 100] <- 4L # the sum in single precision, as the model has it
  verdict[sand == 0] <- 3L
  verdict[clay == 0] <- 2L
  dul <- 0.186 * bd * (sand / clay)^-0.141
  pesw <- 0.132 - 2.5e-6 * exp(0.105 * sand)
  r <- bd / 2.65
  g <- rep(1, length(sand))
  some <- cf > 0
  g[some] <- 1 + r[some] / (100 / cf[some] - 1)
  dul <- dul / g + 0.01 * oc
  pesw <- pesw / g + 0.005 * oc
  porosity <- 1 - r
  cap <- 0.92 * porosity - 0.01
  ll <- dul - pesw
  ll[!(ll >= 0.01)] <- 0.01 # also where dul - pesw is NaN
  above <- !(dul <= cap)
  dul[above] <- cap[above]
  pesw <- dul - ll
  ksat <- 37 * ((porosity - dul) / dul)^2
  verdict[is.infinite(pesw) & verdict == 1L] <- 6L
  no_soil <- sand < 0 | clay < 0 | cf < 0 | oc < 0 | !(bd > 0) | cf >= 100
  verdict[no_soil & verdict == 1L] <- 11L
  verdict[!(dul > 0) & verdict == 1L] <- 9L
  verdict[ll > dul & verdict == 1L] <- 10L
  # Where LL and DUL are within single precision's rounding of each other,
  # the double-precision model may put LL above DUL where the estimator
  # does not, or the other way round: such samples are not compared.
  edge <- verdict %in% c(1L, 10L) & abs(ll - dul) < 1e-6
  none <- verdict != 1L
  dul[none] <- NA
  ll[none] <- NA
  pesw[none] <- NA
  ksat[none] <- NA
  levels <- c("accepted", "clay_zero", "sand_zero", "sand_clay_over_100", "bd_too_high", "overflow",
              "missing_value", "out_of_range", "dul_not_positive", "ll_above_dul", "not_a_soil")
  data.frame(dul = dul, ll = ll, pesw = pesw, ksat = ksat, verdict = factor(levels[verdict], levels = levels),
             edge = edge)
}

# Samples as the batch benchmark makes them, in single precision (the values
# the package reads): sand 5-90 %, clay 5-60 % with the sum at most 100 (a
# few rejected), bd 1.0-1.8, cf 0-40 %, oc 0-4 %.
set.seed(1)
sand <- single(runif(n, 5, 90))
clay <- single(runif(n, 5, 60))
over <- sand + clay > 100
clay[over] <- single(100 - sand[over])
clay[runif(n) < 0.03] <- 0
bd <- single(runif(n, 1.0, 1.8))
cf <- single(runif(n, 0, 40))
oc <- single(runif(n, 0, 4))

# The elapsed times of `repeats` calls after one to warm up, and the last result.
timed <- function(f) {
  result <- f()
  times <- numeric(repeats)
  for (i in seq_len(repeats)) {
    gc()
    times[i] <- system.time(result <- f(), gcFirst = FALSE)[["elapsed"]]
  }
  list(times = times, result = result)
}

load_average <- function() paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
cat(sprintf("%s, %d samples, median of %d calls after one to warm up; load average at the start %s\n",
            R.version.string, n, repeats, load_average()))
model <- timed(function() r_model(sand, clay, bd, cf, oc))
one_thread <- timed(function() estimate(sand, clay, bd, cf, oc, threads = 1))
package <- timed(function() estimate(sand, clay, bd, cf, oc))
ratio <- median(model$times) / median(package$times)
show <- function(label, run) {
  cat(sprintf("%-40s %7.3f s (fastest %.3f s)  %5.1fx\n", label, median(run$times), min(run$times),
              median(model$times) / median(run$times)))
}
show("plain R model (double)", model)
show("estimate(..., threads = 1)", one_thread)
show(sprintf("estimate(...) (%d threads)", length(parallel::mcaffinity())), package)
cat(sprintf("load average at the end %s\n", load_average()))

# Both give the same verdicts, and values within single precision's rounding.
failed <- !identical(package$result, one_thread$result)
if (failed) cat("one thread and many differ\n")
a <- model$result
b <- package$result
cat(sprintf("%d samples with LL within 1e-6 of DUL left out of the comparison\n", sum(a$edge)))
a <- a[!a$edge, ]
b <- b[!model$result$edge, ]
if (!identical(as.character(a$verdict), as.character(b$verdict))) {
  cat("the verdicts differ\n")
  failed <- TRUE
}
for (name in c("dul", "ll", "pesw", "ksat")) {
  same_na <- identical(is.na(a[[name]]), is.na(b[[name]]))
  scale <- if (name == "ksat") abs(a[[name]]) else 1
  worst <- max(abs(a[[name]] - b[[name]]) / pmax(scale, 1e-30), na.rm = TRUE)
  cat(sprintf("%-5s largest difference %.2g%s\n", name, worst, if (name == "ksat") " (relative)" else " m3/m3"))
  if (!same_na || worst > 1e-5) {
    cat(name, "differs\n")
    failed <- TRUE
  }
}
if (ratio < 3) {
  cat("FAILED: estimate is not 3 times as fast as the R model\n")
  failed <- TRUE
}
quit(status = if (failed) 1 else 0)
