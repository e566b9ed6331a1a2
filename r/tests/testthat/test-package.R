# The package as a whole: its version is the project's one version (which
# the project's build names in LOAMCALC_VERSION), and its news starts there.

test_that("the package's version is the project's, and its news begins with it", {
  version <- Sys.getenv("LOAMCALC_VERSION")
  if (!nzchar(version)) skip("LOAMCALC_VERSION names no version of the project")
  expect_identical(as.character(utils::packageVersion("loamcalc")), version)
  news <- system.file("NEWS.md", package = "loamcalc")
  expect_true(nzchar(news))
  expect_identical(readLines(news, n = 1), paste("# loamcalc", version))
})
