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

test_that("configure takes GDAL's include directories as system headers, and only those flags", {
  # The source tree's configure (a built package's tests have none).
  configure <- normalizePath(file.path("..", "..", "configure"), mustWork = FALSE)
  if (!file.exists(configure)) skip("the package's configure is not here")
  work <- tempfile()
  dir.create(file.path(work, "src"), recursive = TRUE)
  on.exit(unlink(work, recursive = TRUE))
  file.copy(file.path(dirname(configure), "src", "Makevars.in"), file.path(work, "src"))
  fake <- file.path(work, "gdal-config")
  writeLines(c("#!/bin/sh", "case $1 in",
               "--cflags) echo '-I/opt/gdal-Inc/include -DGDAL_X=1 -I/usr/include/gdal' ;;",
               "--libs) echo '-lgdal' ;;", "*) echo 3.0 ;;", "esac"), fake)
  Sys.chmod(fake, "755")
  here <- setwd(work)
  status <- system2("sh", configure, stdout = FALSE, stderr = FALSE, env = paste0("GDAL_CONFIG=", fake))
  setwd(here)
  expect_identical(status, 0L)
  makevars <- readLines(file.path(work, "src", "Makevars"))
  expect_identical(grep("^PKG_CPPFLAGS", makevars, value = TRUE),
                   "PKG_CPPFLAGS = -I. -isystem /opt/gdal-Inc/include -DGDAL_X=1 -isystem /usr/include/gdal")
})
