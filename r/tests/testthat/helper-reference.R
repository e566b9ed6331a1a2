# What the tests share: single-precision bit patterns, and the C++ estimator's
# own answer from the reference program that the project's build makes
# (python/tests/reference_values.cpp), named by LOAMCALC_REFERENCE_VALUES.
# Without it (a check of the package alone) the tests that need it are
# skipped; the project's test suite always names it and fails on a skip.

# The binary32 bit patterns of values, as eight hexadecimal digits each: a
# value of single precision shows exactly, NA and NaN as NaN patterns.
float_bits <- function(values) {
  bytes <- matrix(as.character(writeBin(as.double(values), raw(), size = 4, endian = "big")), nrow = 4)
  paste0(bytes[1, ], bytes[2, ], bytes[3, ], bytes[4, ])
}

# The values of binary32 bit patterns, as doubles.
from_bits <- function(bits) {
  pairs <- substring(rep(bits, each = 4), c(1, 3, 5, 7), c(2, 4, 6, 8))
  readBin(as.raw(strtoi(pairs, 16L)), "double", n = length(bits), size = 4, endian = "big")
}

# Rounds values to single precision, as the estimator reads them.
as_single <- function(values) from_bits(float_bits(values))

# The library's answer for samples (a matrix of five columns): check_sample's
# verdict as the factor's level, whether Ksat was computed, whether the
# exponential failed, and the bit patterns of dul, ll, pesw and ksat.
library_results <- function(samples) {
  program <- Sys.getenv("LOAMCALC_REFERENCE_VALUES")
  if (!nzchar(program)) skip("LOAMCALC_REFERENCE_VALUES names no reference program")
  input <- tempfile()
  on.exit(unlink(input))
  bits <- matrix(float_bits(samples), ncol = 5)
  writeLines(do.call(paste, as.data.frame(bits)), input)
  lines <- system2(program, stdin = input, stdout = TRUE)
  stopifnot(length(lines) == nrow(samples))
  fields <- do.call(rbind, strsplit(lines, " ", fixed = TRUE))
  list(verdict = as.integer(fields[, 1]), ksat_computed = fields[, 2] == "1", exp_failed = fields[, 3] == "1",
       bits = fields[, 4:7, drop = FALSE])
}

# What estimate() promises for the library's results (of `samples`, the
# matrix given to library_results): the verdict overflow where the
# exponential failed; then not_a_soil for inputs no soil has (sand, clay, cf
# or oc below 0, bd not above 0, cf 100 or more), dul_not_positive where the
# estimate's DUL is 0 or below and ll_above_dul where its LL is above its DUL;
# NA in all four values where the verdict is not accepted, the library's
# bits everywhere else.
expected_from <- function(lib, samples) {
  levels <- levels(estimate(numeric(0), 0, 0, 0, 0)$verdict)
  code <- ifelse(lib$exp_failed, match("overflow", levels) - 1L, lib$verdict)
  s <- matrix(as_single(samples), ncol = 5)
  not_a_soil <- s[, 1] < 0 | s[, 2] < 0 | s[, 4] < 0 | s[, 5] < 0 | !(s[, 3] > 0) | s[, 4] >= 100
  dul <- from_bits(lib$bits[, 1])
  ll <- from_bits(lib$bits[, 2])
  rules <- list(list(not_a_soil, "not_a_soil"), list(!(dul > 0), "dul_not_positive"),
                list(ll > dul, "ll_above_dul"))
  for (rule in rules) code[code == 0 & !is.na(rule[[1]]) & rule[[1]]] <- match(rule[[2]], levels) - 1L
  bits <- lib$bits
  bits[code != 0, ] <- NA
  colnames(bits) <- c("dul", "ll", "pesw", "ksat")
  list(bits = bits, verdict = factor(levels[code + 1], levels = levels))
}

# Whether the results hold exactly the expected values: NA where expected,
# the same bit patterns elsewhere.
expect_same_bits <- function(result, expected) {
  expect_identical(result$verdict, expected$verdict)
  for (name in colnames(expected$bits)) {
    want <- expected$bits[, name]
    expect_identical(is.na(result[[name]]), is.na(want), label = paste("NA in", name))
    expect_identical(float_bits(result[[name]])[!is.na(want)], want[!is.na(want)], label = paste("bits of", name))
  }
}
