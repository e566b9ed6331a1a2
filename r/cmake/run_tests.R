# Runs the R package's testthat suite (the directory given) on the package
# installed in the library that R_LIBS names, and fails on any failure,
# error, warning or skipped test.
directory <- commandArgs(trailingOnly = TRUE)[1]
library(testthat)
library(loamcalc)
installed <- normalizePath(find.package("loamcalc"))
if (!startsWith(installed, normalizePath(Sys.getenv("R_LIBS")))) {
  stop("loamcalc was loaded from ", installed, ", not from the library R_LIBS names")
}
results <- as.data.frame(test_dir(directory, package = "loamcalc", load_package = "installed",
                                  reporter = "summary", stop_on_failure = FALSE))
bad <- results$failed > 0 | results$error | results$skipped | results$warning > 0
if (any(bad)) {
  print(results[bad, c("file", "test", "failed", "error", "skipped", "warning")])
  quit(status = 1)
}
cat(sum(results$nb), "expectations in", nrow(results), "tests passed\n")
