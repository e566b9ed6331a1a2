# estimate() on vectors against the C++ estimator, bit for bit: every
# outcome, the branches of the estimate, the exponential's overflow, missing
# and infinite inputs, R's recycling.

overflow_sand <- 6759.8359375 # the least single-precision sand whose exponential overflows

# sand, clay, bd, cf, oc: every verdict, every branch and the edges between.
samples <- matrix(c(
  40, 20, 1.4, 0, 1, # plain
  10, 50, 1.3, 10, 2, # plain, coarse fragments
  90, 5, 1.6, 0, 0.5,
  65, 15, 1.5, 25, 0.8,
  50, 10, 0.3, 0, 0, # the least lower limit
  20, 40, 2.3, 0, 0, # capped
  30, 30, 2.64, 0, 0, # capped, DUL below 0: dul_not_positive
  30, 30, 2.65, 0, 0, # accepted by the checks at the particle density, DUL below 0
  40, 20, 1.4, 100, 1, # full coarse fragments: not_a_soil
  40, 20, 1.4, -5, 1, # negative cf: not_a_soil
  -10, 20, 1.3, 0, 0, # negative sand: not_a_soil
  20, 30, -1.0, 0, 0, # negative bd: not_a_soil
  86.4, 13.6, 1.2, 0, 0, # a sum of exactly 100 in single precision
  0, 20, 1.0, 0, 0, # sand_zero
  20, 0, 1.0, 0, 0, # clay_zero
  0, 0, 1.0, 0, 0, # clay is tested first
  60, 41, 1.0, 0, 0, # sand_clay_over_100
  30, 30, 2.66, 0, 0, # bd_too_high
  overflow_sand, -6700, 1.3, 0, 0, # overflow
  6759.83544921875, -6700, 1.3, 0, 0, # the single-precision sand below: no overflow, not_a_soil
  7000, -6950, 1.3, 5, 1 # overflow
), ncol = 5, byrow = TRUE)

estimate_rows <- function(samples) estimate(samples[, 1], samples[, 2], samples[, 3], samples[, 4], samples[, 5])

test_that("the values are the library's bit for bit, on the table and on a sweep", {
  set.seed(1)
  n <- 200000
  sweep <- cbind(runif(n, -5, 100), runif(n, -5, 100), runif(n, -0.5, 2.8), runif(n, -10, 100), runif(n, -1, 10))
  sweep[seq(1, n, by = 97), 1] <- 0
  sweep[seq(1, n, by = 89), 2] <- 0
  for (inputs in list(samples, sweep)) {
    expect_same_bits(estimate_rows(inputs), expected_from(library_results(inputs), inputs))
  }
})

test_that("the table meets every verdict of the checks, the overflow and the outcomes no soil has", {
  r <- estimate_rows(samples)
  expect_setequal(as.character(r$verdict),
                  c("accepted", "clay_zero", "sand_zero", "sand_clay_over_100", "bd_too_high", "overflow",
                    "not_a_soil", "dul_not_positive", "ll_above_dul"))
  expect_identical(as.character(r$verdict[c(7, 8, 9, 10, 11, 12)]),
                   c("dul_not_positive", "dul_not_positive", "not_a_soil", "not_a_soil", "not_a_soil",
                     "not_a_soil"))
  expect_identical(as.character(r$verdict[c(19, 20, 21)]), c("overflow", "not_a_soil", "overflow"))
  expect_true(all(is.na(unlist(r[r$verdict != "accepted", 1:4]))))
})

test_that("samples the calculator estimates but no soil has get an outcome of their own and no values", {
  hostile <- read.table(header = TRUE, text = "
    sand clay bd   cf  oc verdict
     -10   20 1.4   0   1 not_a_soil        # negative sand
      40   20 0     0   1 not_a_soil        # no bulk density: the calculator gives a Ksat of 362637
      40   20 1.4 100   1 not_a_soil        # nothing but coarse fragments
      40   20 1.4   0  -5 not_a_soil
      40  -20 1.4   0   1 not_a_soil
      40   20 1.4  -5   1 not_a_soil
      40   20 2.64  0   1 dul_not_positive  # the calculator's 'DUL cannot be': DUL -0.0065
      30   60 2.0   0   0 ll_above_dul      # LL above DUL
      40   20 1.4   0   1 accepted
  ")
  for (i in seq_len(nrow(hostile))) {
    h <- hostile[i, ]
    expect_no_warning(r <- estimate(h$sand, h$clay, h$bd, h$cf, h$oc)) # one sample: no finding
    expect_identical(as.character(r$verdict), h$verdict, label = paste(unlist(h[1:5]), collapse = " "))
    expect_identical(unname(is.na(unlist(r[1:4]))), rep(h$verdict != "accepted", 4), label = h$verdict)
  }
})

test_that("the verdict's levels are the library's table of outcomes, in the order of their codes", {
  levels <- levels(estimate(40, 20, 1.4, 0, 1)$verdict)
  expect_identical(levels, .Call(loamcalc:::C_loamcalc_outcome_names))
  expect_identical(levels, c("accepted", "clay_zero", "sand_zero", "sand_clay_over_100", "bd_too_high",
                             "overflow", "missing_value", "out_of_range", "dul_not_positive", "ll_above_dul",
                             "not_a_soil"))
  expect_identical(levels(estimate(c(40, 1), 20, 1.4, 0, 1)$verdict), levels)
  meanings <- .Call(loamcalc:::C_loamcalc_outcome_meanings)
  expect_identical(length(meanings), length(levels))
  expect_match(meanings[levels == "sand_clay_over_100"], "sand \\+ clay is above 100")
})

test_that("the first sample reads as the calculator shows it", {
  r <- estimate(40, 20, 1.4, 0, 1)
  expect_identical(sprintf("%.6f", unlist(r[1:4])), c("0.246154", "0.109321", "0.136833", "31.063416"))
  expect_identical(r$verdict, factor("accepted", levels = levels(r$verdict)))
})

test_that("the result is a data frame of four doubles and a factor of the library's outcomes", {
  r <- estimate(c(40, 10), 20, 1.4, 0, 1)
  expect_s3_class(r, "data.frame")
  expect_identical(names(r), c("dul", "ll", "pesw", "ksat", "verdict"))
  expect_identical(attr(r, "row.names"), 1:2)
  for (name in c("dul", "ll", "pesw", "ksat")) expect_type(r[[name]], "double")
  expect_identical(nrow(estimate(numeric(0), 20, 1.4, 0, 1)), 0L)
})

test_that("a missing input is missing_value, an infinite one out_of_range, with NA results", {
  base <- c(40, 20, 1.4, 0, 1)
  cases <- list(
    list(NA_real_, "missing_value"), list(NaN, "missing_value"), list(NA, "missing_value"),
    list(Inf, "out_of_range"), list(-Inf, "out_of_range"),
    list(1e39, "out_of_range") # finite, but beyond single precision
  )
  for (column in 1:5) {
    for (case in cases) {
      inputs <- as.list(base)
      inputs[[column]] <- case[[1]]
      r <- do.call(estimate, unname(inputs))
      expect_identical(as.character(r$verdict), case[[2]], label = paste(column, format(case[[1]])))
      values <- unlist(r[1:4])
      expect_true(all(is.na(values)) && !any(is.nan(values)), label = paste(column, format(case[[1]])))
    }
  }
  # The largest single-precision value is read as it is, the next double up too.
  largest <- 3.4028234663852886e38
  for (oc in c(largest, largest * (1 + 2^-30))) {
    expect_identical(as.character(estimate(40, 20, 1.4, 0, oc)$verdict), "ll_above_dul")
  }
  expect_identical(as.character(estimate(40, 20, 1.4, 0, largest * (1 + 2^-23))$verdict), "out_of_range")
  # A missing value wins over an infinite one, and both over the checks.
  expect_warning(r <- estimate(c(Inf, 0), c(NA, Inf), 1.4, 0, 1), "out_of_range for 1 of the 1 samples with values")
  expect_identical(as.character(r$verdict), c("missing_value", "out_of_range"))
})

test_that("no value is NA, never NaN", {
  r <- estimate_rows(samples)
  for (name in c("dul", "ll", "pesw", "ksat")) expect_false(any(is.nan(r[[name]])), label = name)
})

test_that("inputs are recycled as R's arithmetic recycles them, with its warning", {
  set.seed(7)
  # (The last wraps inputs that R allocates on the heap, where the address
  # sanitizer sees a read past their end.)
  lengths <- list(c(1, 1, 1, 1, 1), c(5, 1, 1, 1, 1), c(6, 3, 2, 1, 6), c(2, 4, 8, 1, 8), c(1, 1, 3000, 1, 1),
                  c(3000, 1000, 1500, 1, 3000))
  for (lens in lengths) {
    inputs <- Map(function(len, lo, hi) runif(len, lo, hi), lens, c(1, 1, 0.8, 0, 0), c(60, 40, 2, 30, 3))
    n <- max(lens)
    expect_no_warning(r <- do.call(estimate, inputs))
    full <- lapply(inputs, rep_len, n)
    expect_identical(r, do.call(estimate, full), label = paste(lens, collapse = " "))
    one <- lapply(seq_len(min(n, 5)), function(i) do.call(estimate, lapply(full, `[`, i)))
    expect_identical(as.list(do.call(rbind, one)), as.list(r[seq_len(min(n, 5)), ]))
  }
  expect_warning(r <- estimate(c(40, 10, 30), c(20, 50), 1.4, 0, 1),
                 "longer object length is not a multiple of shorter object length")
  expect_identical(r, estimate(c(40, 10, 30), c(20, 50, 20), 1.4, 0, 1))
  expect_warning(estimate(1:7, 20, 1.4, 1:2, 1), "not a multiple")
  # An empty input gives no samples, and no warning, as 1:3 + numeric(0) does.
  expect_no_warning(r <- estimate(c(40, 10, 30), numeric(0), 1.4, 0, 1))
  expect_identical(nrow(r), 0L)
})

test_that("integers and logicals are numbers; other types are refused", {
  expect_identical(estimate(40L, 20L, 1.4, 0L, TRUE), estimate(40, 20, 1.4, 0, 1))
  expect_error(estimate("40", 20, 1.4, 0, 1), "sand must be numeric, not character")
  expect_error(estimate(40, factor(20), 1.4, 0, 1), "clay must be numeric, not factor")
  expect_error(estimate(40, 20, 1.4, 0, list(1)), "oc must be numeric, not list")
  expect_warning(estimate(40, 20, 1.4, 0, 1, 2), "disregarded")
})

test_that("overflows among accepted samples stop nothing", {
  sand <- rep(c(7000, 40), 50000)
  clay <- ifelse(sand > 100, -6950, 20)
  r <- estimate(sand, clay, 1.4, 0, 1)
  expect_true(all(r$verdict[c(TRUE, FALSE)] == "overflow"))
  expect_identical(as.list(r[c(FALSE, TRUE), ][1:3, ]), as.list(estimate(rep(40, 3), 20, 1.4, 0, 1)))
})

test_that("any number of threads gives the same values", {
  set.seed(5)
  n <- 300000
  inputs <- list(runif(n, -5, 100), runif(n, -5, 100), runif(n, -0.5, 2.8), runif(n, -10, 100), runif(n, -1, 10))
  one <- do.call(estimate, c(inputs, threads = 1))
  for (threads in list(3, 16, NULL)) {
    expect_identical(do.call(estimate, c(inputs, list(threads = threads))), one, label = format(threads))
  }
  # Recycled inputs are read from the right place by every thread.
  # (With its seven clays, most of these samples are over 100, which is found too.)
  expect_warning(expect_warning(recycled <- estimate(inputs[[1]], inputs[[2]][1:7], 1.4, inputs[[4]][1:3], 1,
                                                     threads = 4), "not a multiple"), "sand_clay_over_100 for")
  expect_identical(recycled, suppressWarnings(estimate(inputs[[1]], rep_len(inputs[[2]][1:7], n), 1.4,
                                                       rep_len(inputs[[4]][1:3], n), 1, threads = 1)))
  for (bad in list(0, 1.5, -1, NA, "2", c(1, 2))) {
    expect_error(estimate(40, 20, 1.4, 0, 1, threads = bad), "threads \\(or the option loamcalc.threads\\) must be",
                 label = format(bad))
  }
})

test_that("a long estimate gives R's interrupt within half a second of the signal, on one thread or two", {
  skip_if_not_installed("processx")
  # A child R that says when it starts an estimate of about a second (its
  # functions already run once) and leaves with status 3 when it is
  # interrupted; it is sent SIGINT a fifth of a second into the estimate.
  child <- paste(
    "library(loamcalc)",
    "sand <- runif(2.5e7, 5, 70)",
    "invisible(estimate(c(40, 30), 20, 1.4, 0, 1))",
    "cat('estimating\\n')",
    "status <- tryCatch({ estimate(sand, 20, 1.4, 0, 1, threads = %d); 0 }, interrupt = function(e) 3)",
    "quit(status = status)", sep = "\n")
  libraries <- paste(.libPaths(), collapse = .Platform$path.sep)
  for (threads in 1:2) {
    p <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("-e", sprintf(child, threads)),
                               stdout = "|", env = c("current", R_LIBS = libraries))
    lines <- character()
    while (!"estimating" %in% lines && p$is_alive()) {
      p$poll_io(10000)
      lines <- c(lines, p$read_output_lines())
    }
    Sys.sleep(0.2)
    p$interrupt()
    signalled <- Sys.time()
    p$wait(10000)
    took <- as.numeric(difftime(Sys.time(), signalled, units = "secs"))
    if (p$is_alive()) p$kill()
    expect_identical(p$get_exit_status(), 3L, label = sprintf("threads = %d: the exit status", threads))
    expect_lt(took, 0.5, label = sprintf("threads = %d: the seconds from the signal to the end", threads))
  }
})

test_that("threads default to the option loamcalc.threads, else to the CPUs, at most two under R's check limit", {
  old <- options(loamcalc.threads = "many")
  on.exit(options(old))
  expect_error(estimate(40, 20, 1.4, 0, 1), "the option loamcalc.threads")
  options(loamcalc.threads = 3)
  expect_identical(estimate(c(40, 10), 20, 1.4, 0, 1), estimate(c(40, 10), 20, 1.4, 0, 1, threads = 1))
  cpus <- length(parallel::mcaffinity())
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
  on.exit(if (is.na(limit)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_") else Sys.setenv(`_R_CHECK_LIMIT_CORES_` = limit),
          add = TRUE)
  for (case in list(list("TRUE", min(cpus, 2)), list("true", min(cpus, 2)), list("warn", min(cpus, 2)),
                    list("false", cpus), list("", cpus))) {
    Sys.setenv(`_R_CHECK_LIMIT_CORES_` = case[[1]])
    expect_identical(loamcalc:::default_threads(), as.integer(case[[2]]), label = case[[1]])
  }
})

test_that("a named vector's names become the row names; a matrix is taken as a data frame", {
  r <- estimate(c(a = 40, b = 10), 20, 1.4, 0, 1)
  expect_identical(rownames(r), c("a", "b"))
  expect_identical(rownames(estimate(c(40, 10), c(x = 20, y = 50), 1.4, 0, 1)), c("x", "y"))
  expect_identical(rownames(estimate(c(a = 40, a = 10), 20, 1.4, 0, 1)), c("1", "2")) # not unique: not used
  expect_identical(rownames(estimate(c(a = 40), c(20, 50), 1.4, 0, 1)), c("1", "2")) # recycled: not used
  m <- cbind(sand = c(40, 10), clay = c(20, 50), bd = c(1.4, 1.3), cf = c(0, 10), oc = c(1, 2))
  rownames(m) <- c("p1", "p2")
  by_vectors <- estimate(m[, 1], m[, 2], m[, 3], m[, 4], m[, 5])
  for (r in list(estimate(m), estimate(unname(m)), estimate(m[, 5:1]),
                 estimate(`colnames<-`(m, c("s", "c", "b", "f", "o")), columns = c("s", "c", "b", "f", "o")))) {
    expect_s3_class(r, "data.frame")
    expect_identical(as.list(r[6:10]), as.list(by_vectors))
  }
  expect_identical(rownames(estimate(m)), c("p1", "p2"))
  expect_identical(names(estimate(m)), c(colnames(m), "dul", "ll", "pesw", "ksat", "verdict"))
  expect_error(estimate(m[, 1:4]), "no column for oc")
  expect_error(estimate(unname(m[, 1:4])), "five columns")
  expect_error(estimate(matrix("40", 1, 5)), "must be numeric, not character")
})
