# estimate() on a terra raster: five layers in, block by block, five layers
# out on the input's grid, the verdict as a categorical layer.

skip_if_not_installed("terra")

# A raster of rows x 3 cells whose samples all differ, some rejected, one missing.
soil_raster <- function(rows = 7, names = c("sand", "clay", "bd", "cf", "oc")) {
  n <- rows * 3
  raster <- terra::rast(nrows = rows, ncols = 3, nlyrs = 5, xmin = 500000, xmax = 500300, ymin = 4e6,
                        ymax = 4e6 + 100 * rows, crs = "EPSG:32633", names = names)
  sand <- seq(5, 80, length.out = n)
  sand[4] <- NA
  terra::values(raster) <- cbind(sand, c(20, 0, 45), seq(1.1, 1.7, length.out = n), rep(c(0, 15), length.out = n),
                                 seq(0, 3, length.out = n))
  raster
}

estimated_cells <- function(raster, units = NULL) {
  v <- terra::values(raster)
  estimate(v[, 1], v[, 2], v[, 3], v[, 4], v[, 5], units = units)
}

expect_estimate_of <- function(out, raster, units = NULL) {
  expected <- suppressWarnings(estimated_cells(raster, units))
  values <- terra::values(out)
  for (name in c("dul", "ll", "pesw", "ksat")) {
    expect_identical(unname(values[, name]), expected[[name]], label = name)
  }
  expect_identical(unname(values[, "verdict"]), as.integer(expected$verdict) - 1)
}

test_that("a raster's cells are estimated as vectors are, on the input's grid", {
  raster <- soil_raster()
  out <- estimate(raster)
  expect_s4_class(out, "SpatRaster")
  expect_identical(names(out), c("dul", "ll", "pesw", "ksat", "verdict"))
  expect_identical(terra::crs(out), terra::crs(raster))
  expect_true(terra::ext(out) == terra::ext(raster))
  expect_identical(dim(out), c(7, 3, 5))
  expect_estimate_of(out, raster)
  verdicts <- terra::levels(out)[[5]]
  expect_identical(verdicts[[2]], levels(estimate(40, 20, 1.4, 0, 1)$verdict))
  expect_identical(verdicts[[1]], seq_along(verdicts[[2]]) - 1L)
  expect_identical(as.character(terra::as.data.frame(out$verdict)$verdict[c(1, 2, 4)]),
                   c("accepted", "clay_zero", "missing_value"))
})

test_that("into GeoTIFFs block by block: the values exactly, with units; the verdict as bytes with categories", {
  raster <- soil_raster(rows = 10)
  file <- tempfile(fileext = ".tif")
  verdict_file <- sub("\\.tif$", "_verdict.tif", file)
  on.exit(unlink(paste0(rep(c(file, verdict_file), each = 2), c("", ".aux.xml"))))
  out <- estimate(raster, filename = file, steps = 4, progress = 0) # four blocks of rows
  expect_identical(terra::sources(out), normalizePath(c(file, verdict_file)))
  expect_estimate_of(out, raster)
  back <- c(terra::rast(file), terra::rast(verdict_file))
  expect_identical(names(back), c("dul", "ll", "pesw", "ksat", "verdict"))
  expect_estimate_of(back, raster)
  expect_identical(terra::datatype(back), c("FLT4S", "FLT4S", "FLT4S", "FLT4S", "INT1U"))
  expect_identical(terra::units(back), c("m3/m3", "m3/m3", "m3/m3", "cm/d", ""))
  verdicts <- terra::levels(back)[[5]]
  expect_identical(verdicts[[2]], levels(estimate(40, 20, 1.4, 0, 1)$verdict))
  expect_identical(as.integer(verdicts[[1]]), seq_along(verdicts[[2]]) - 1L)
  expect_error(estimate(raster, filename = file), "exists")
  unlink(file)
  expect_error(estimate(raster, filename = file), "_verdict.tif' exists: give overwrite = TRUE")
  expect_false(file.exists(file)) # nothing written when one of the two is there
  expect_no_error(estimate(raster, filename = file, overwrite = TRUE))
  # Two names: the values' file and the verdict's.
  other <- tempfile(fileext = c(".tif", ".tif"))
  on.exit(unlink(paste0(rep(other, each = 2), c("", ".aux.xml"))), add = TRUE)
  expect_identical(terra::sources(estimate(raster, filename = other)), normalizePath(other))
  expect_error(estimate(raster, filename = c("a.tif", "b.tif", "c.tif")), "one file name, or two")
})

test_that("a datatype that cannot hold the values is written as asked, with a warning", {
  raster <- soil_raster()
  file <- tempfile(fileext = ".tif")
  on.exit(unlink(paste0(rep(c(file, sub("\\.tif$", "_verdict.tif", file)), each = 2), c("", ".aux.xml"))))
  expect_warning(out <- estimate(raster, filename = file, datatype = "INT2U"),
                 "datatype 'INT2U' holds whole numbers only: dul, ll and pesw .* lose their fractions")
  expect_identical(terra::datatype(out), c(rep("INT2U", 4), "INT1U"))
  expect_no_warning(estimate(raster, filename = file, overwrite = TRUE, datatype = "FLT8S"))
})

test_that("layers in files are read from them as terra reads them, on the threads, in whatever order", {
  # 240 x 300 cells, enough for two threads' parts; the soils in g/kg,
  # cg/cm3 and dg/kg, 5 % of them missing.
  set.seed(7)
  n <- 240 * 300
  grid <- terra::rast(nrows = 240, ncols = 300, nlyrs = 5, xmin = 0, xmax = 300 * 250, ymin = 0, ymax = 240 * 250,
                      crs = "EPSG:32633")
  cells <- round(cbind(runif(n, 50, 700), runif(n, 50, 400), runif(n, 100, 180), runif(n, 0, 400), runif(n, 0, 400)))
  cells[sample(n * 5, n / 4)] <- NA
  # The file holds clay first; -32768 marks its missing cells.
  file <- tempfile(fileext = ".tif")
  singles <- tempfile(fileext = rep(".tif", 5))
  in_model_units <- tempfile(fileext = ".tif")
  on.exit(unlink(paste0(rep(c(file, singles, in_model_units), each = 2), c("", ".aux.xml"))))
  terra::values(grid) <- cells[, c(2, 1, 3, 4, 5)]
  names(grid) <- c("clay", "sand", "bd", "cf", "oc")
  terra::writeRaster(grid, file, datatype = "INT2S", NAflag = -32768)
  for (k in 1:5) terra::writeRaster(grid[[k]] / c(10, 10, 100, 10, 100)[k], singles[k], datatype = "FLT4S")
  terra::writeRaster(grid / c(10, 10, 100, 10, 100), in_model_units, datatype = "FLT4S")
  # (Each its own SpatRaster: terra changes some in place.)
  from_file <- function() terra::rast(file)[[c(2, 1, 3, 4, 5)]]
  flagged <- from_file()
  terra::NAflag(flagged) <- 100 # bd of 1.00
  windowed <- from_file()
  terra::window(windowed) <- terra::ext(0, 150 * 250, 0, 240 * 250)
  scaled <- terra::rast(singles)
  terra::scoff(scaled) <- cbind(c(10, 10, 100, 10, 100), 0)
  # Sand, clay and cf bands of one file (layers 1, 2 and 4), bd and oc of others.
  five <- terra::rast(in_model_units)
  mixed <- c(five[[c(2, 1)]], terra::rast(singles[3]), five[[4]], terra::rast(singles[5]))
  cases <- list(
    list("single-band files", terra::rast(singles)[[c(2, 1, 3, 4, 5)]], NULL, TRUE),
    list("one file's bands among other files'", mixed, NULL, TRUE),
    list("one file's bands out of order", from_file(), "soilgrids", TRUE),
    list("a flag set in R", flagged, "soilgrids", TRUE),
    list("a window", windowed, "soilgrids", FALSE),
    list("a scale", scaled, "soilgrids", FALSE))
  for (case in cases) {
    raster <- case[[2]]
    names(raster) <- c("sand", "clay", "bd", "cf", "oc")
    expect_identical(!is.null(loamcalc:::file_layers(raster)), case[[4]], label = case[[1]])
    # One block in two threads' parts, or three blocks, each read while the
    # one before is written.
    for (run in list(list(threads = 1, steps = 1), list(threads = 4, steps = 1), list(threads = 4, steps = 3))) {
      out <- suppressWarnings(estimate(raster, units = case[[3]], threads = run$threads, steps = run$steps,
                                       progress = 0))
      expect_estimate_of(out, raster, case[[3]])
    }
  }
  # A file whose strips are damaged past its header is opened, and its
  # reading fails with GDAL's words, on one thread or more.
  damaged <- tempfile(fileext = ".tif")
  on.exit(unlink(damaged), add = TRUE)
  file.copy(singles[2], damaged)
  size <- file.size(damaged)
  con <- file(damaged, "r+b")
  seek(con, size %/% 2, rw = "write")
  writeBin(as.raw(rep(255, size %/% 4)), con)
  close(con)
  raster <- terra::rast(c(singles[1], damaged, singles[3:5]))
  names(raster) <- c("sand", "clay", "bd", "cf", "oc")
  expect_false(is.null(loamcalc:::file_layers(raster)))
  for (threads in c(1, 4)) {
    expect_error(estimate(raster, threads = threads), paste0("cannot read ", damaged, ": .+"), fixed = FALSE)
  }
  # A failure GDAL reports while the read itself succeeds (as when a block
  # of the results written out from its cache fails) is not the input's:
  # here GDAL is told to go on past the damaged strips, and still says so.
  old <- terra::getGDALconfig("GTIFF_IGNORE_READ_ERRORS")
  terra::setGDALconfig("GTIFF_IGNORE_READ_ERRORS", "YES")
  on.exit(terra::setGDALconfig("GTIFF_IGNORE_READ_ERRORS", if (nzchar(old)) old else "NO"), add = TRUE)
  for (threads in c(1, 4)) {
    expect_error(estimate(raster, threads = threads), paste0("^GDAL failed while reading ", damaged, ": .+"))
  }
})

test_that("an exception on a worker thread is an error in R, which goes on", {
  expect_error(.Call(loamcalc:::C_loamcalc_throw_on_worker), "bad_alloc")
})

test_that("texture_class on a raster is a categorical layer of the twelve classes, as for vectors", {
  raster <- soil_raster(rows = 10)
  v <- terra::values(raster)
  expected <- texture_class(v[, 1], v[, 2])
  for (layers in list(raster, raster[[c(2, 1)]], setNames(raster[[1:2]], c("a", "b")))) {
    out <- texture_class(layers)
    expect_identical(names(out), "texture")
    expect_identical(terra::levels(out)[[1]][[2]], levels(expected))
    expect_identical(as.vector(terra::values(out)), as.integer(expected) - 1)
  }
  renamed <- setNames(raster[[1:2]], c("sandtotal_r", "clay_0_5"))
  expect_error(texture_class(renamed), "no layer for clay")
  expect_identical(as.vector(terra::values(texture_class(renamed, layers = c(clay = "clay_0_5")))),
                   as.integer(expected) - 1)
  file <- tempfile(fileext = ".tif")
  on.exit(unlink(paste0(file, c("", ".aux.xml"))))
  texture_class(raster, filename = file)
  back <- terra::rast(file)
  expect_identical(terra::datatype(back), "INT1U")
  expect_identical(as.character(terra::as.data.frame(back, na.rm = FALSE)$texture), as.character(expected))
})

test_that("layers are found by name or by the layers argument; by position only where no name is known", {
  raster <- soil_raster()
  reordered <- raster[[c(5, 3, 1, 2, 4)]]
  expect_estimate_of(estimate(reordered), raster)
  renamed <- soil_raster(names = c("sand_0_5", "clay_0_5", "bd", "cf", "soc"))
  expect_estimate_of(estimate(renamed, layers = c(sand = "sand_0_5", clay = "clay_0_5", oc = "soc")), raster)
  extra <- c(raster, terra::rast(raster, nlyrs = 1, names = "silt", vals = 1))
  expect_estimate_of(estimate(extra), raster)
  unknown <- soil_raster(names = c("sand_0_5", "clay_0_5", "bdod", "cfvo", "soc"))
  expect_estimate_of(estimate(unknown), raster) # five layers, no name known: in order
  expect_error(estimate(unknown[[1:4]]), "no layer for sand, clay, bd, cf, oc")
  # Some names known, not all: an error naming what is missing, never a guess.
  expect_error(estimate(renamed), "no layer for sand, clay, oc")
  swapped <- soil_raster(names = c("sand", "clay", "oc", "cf", "bdod"))
  expect_error(estimate(swapped),
               "no layer for bd \\(none is named 'bd' or 'dbthirdbar_r'; the layers: 'sand', 'clay', 'oc', 'cf', 'bdod'\\)")
  expect_error(estimate(renamed[[c(1:5, 1)]]), "no layer")
})

test_that("a raster in its source's units, organic matter among its layers, is estimated as its values", {
  raster <- soil_raster(rows = 10)
  v <- terra::values(raster)
  soilgrids <- terra::rast(raster, vals = cbind(v[, 1:2] * 10, v[, 3] * 100, v[, 4] * 10, v[, 5] * 100))
  soilgrids[1] <- -32768 # the preset's nodata, whether or not the file says so
  expected <- estimated_cells(raster)
  out <- terra::values(estimate(soilgrids, units = "soilgrids", steps = 4, progress = 0))
  expect_identical(unname(out[-1, "dul"]), expected$dul[-1])
  expect_identical(out[1, "verdict"], c(verdict = match("missing_value", levels(expected$verdict)) - 1))
  om <- raster
  terra::values(om[[5]]) <- v[, 5] * 1.724
  names(om)[5] <- "om"
  by_om <- terra::values(estimate(om))
  expect_identical(unname(by_om[, "ksat"]),
                   estimate(v[, 1], v[, 2], v[, 3], v[, 4], om = v[, 5] * 1.724)$ksat)
  names(om)[5] <- "oc"
  expect_error(estimate(c(om, terra::rast(om, nlyrs = 1, names = "om_r", vals = 1))), "both organic carbon")
})

test_that("a raster's findings cover all its blocks, once", {
  raster <- soil_raster(rows = 10)
  terra::values(raster[[3]]) <- 140 # cg/cm3 given as g/cm3
  found <- character(0)
  withCallingHandlers(estimate(raster, steps = 5, progress = 0), warning = function(w) {
    found <<- c(found, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(sum(grepl("^bd_too_high for [0-9]+ of the 29 samples with values", found)), 1L)
  expect_identical(sum(grepl("^bd: median 140 Mg/m3: cg/cm3 given as Mg/m3\\?$", found)), 1L)
})
