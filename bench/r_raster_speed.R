#!/usr/bin/Rscript
# The R package's speed and memory on a raster: loamcalc::estimate on a
# five-layer raster of SIZE x SIZE cells read from five single-band GeoTIFFs
# (terra's default LZW compression, single precision) into a GeoTIFF of the
# four values and one of the verdict, on one thread and on four. Each run is
# a process of its own, which reports its elapsed time and its peak resident
# memory (VmHWM). Beside them, terra's reading of the same inputs alone,
# block by block as the estimate reads them with GDAL on as many threads:
# the part of the time that stays on R's one thread whatever the threads,
# and the ratio four threads would give were all the rest four times as fast.
#
#   R_LIBS=<library with loamcalc> Rscript bench/r_raster_speed.R [--size N] [--repeats N] [--dir DIR]
#
# (ctest --preset release -L r installs the package in build/release/r/library.)
# The inputs are made once in DIR (by default a directory under the session's
# temporary directory, removed at the end). Prints the load average, each
# thread count's median time and largest peak, and exits with status 1 when
# a run's peak is above 500 MiB or four threads are not 2.5 times as fast as
# one.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else args[at + 1]
}
size <- as.integer(option("--size", "4000"))
repeats <- as.integer(option("--repeats", "3"))
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
suppressPackageStartupMessages(library(terra))

inputs <- function(dir) file.path(dir, sprintf("%s_%d.tif", c("sand", "clay", "bd", "cf", "oc"), size))

# One run, in the child process: estimate the raster on `threads` threads
# and print the elapsed seconds and the peak resident memory in KiB.
if (!is.na(match("--child", args))) {
  suppressPackageStartupMessages(library(loamcalc))
  threads <- as.integer(option("--child", "1"))
  dir <- option("--dir", NA)
  soil <- rast(inputs(dir))
  names(soil) <- c("sand", "clay", "bd", "cf", "oc")
  if (is.na(match("--read", args))) {
    out <- tempfile(tmpdir = dir, fileext = ".tif")
    elapsed <- system.time(estimate(soil, filename = out, threads = threads))[["elapsed"]]
    # The two results and terra's side files (.aux.xml, .aux.json) of each.
    unlink(Sys.glob(paste0(sub("\\.tif$", "", out), c(".tif*", "_verdict.tif*"))))
  } else {
    # The rows of the package's blocks.
    rows <- max(1, floor(loamcalc:::block_cells / ncol(soil)))
    elapsed <- system.time({
      setGDALconfig("GDAL_NUM_THREADS", as.character(threads))
      gdalCache(64)
      readStart(soil)
      for (row in seq(1, nrow(soil), by = rows)) readValues(soil, row, min(rows, nrow(soil) - row + 1), 1, ncol(soil))
      readStop(soil)
    })[["elapsed"]]
  }
  status <- readLines("/proc/self/status")
  peak <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM:", status, value = TRUE)))
  cat(elapsed, peak, "\n")
  quit(status = 0)
}

dir <- option("--dir", NA)
made_here <- is.na(dir)
if (made_here) dir <- file.path(tempdir(), "r_raster_speed")
dir.create(dir, showWarnings = FALSE, recursive = TRUE)
if (!all(file.exists(inputs(dir)))) {
  # Soils as the batch benchmark makes them: sand 5-70 %, clay 5-40 %, bd
  # 1.0-1.8, cf 0-40 %, oc 0-4 %.
  set.seed(1)
  grid <- rast(nrows = size, ncols = size, xmin = 0, xmax = size * 250, ymin = 0, ymax = size * 250,
               crs = "EPSG:32633")
  low <- c(5, 5, 1.0, 0, 0)
  high <- c(70, 40, 1.8, 40, 4)
  for (k in 1:5) {
    writeRaster(rast(grid, vals = runif(size * size, low[k], high[k])), inputs(dir)[k], datatype = "FLT4S",
                overwrite = TRUE)
  }
}

load_average <- function() paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")
cat(sprintf("%s, terra %s, a %d x %d raster of five layers from GeoTIFFs (%.0f MB), median of %d runs;",
            R.version.string, packageVersion("terra"), size, size, sum(file.size(inputs(dir))) / 1e6, repeats),
    "load average at the start", load_average(), "\n")
# The elapsed seconds and peaks (KiB) of `repeats` runs of a child.
child_runs <- function(threads, ...) {
  vapply(seq_len(repeats), function(i) {
    line <- system2(file.path(R.home("bin"), "Rscript"),
                    c(shQuote(script), "--child", threads, "--dir", shQuote(dir), "--size", size, ...), stdout = TRUE)
    as.numeric(strsplit(trimws(line[length(line)]), " ")[[1]])
  }, numeric(2))
}
runs <- list()
for (threads in c(1, 4)) {
  results <- child_runs(threads)
  runs[[as.character(threads)]] <- list(time = median(results[1, ]), fastest = min(results[1, ]),
                                        peak = max(results[2, ]) / 1024)
  cat(sprintf("estimate(raster, threads = %d)  %6.2f s (fastest %.2f s)  peak %4.0f MiB\n", threads,
              runs[[as.character(threads)]]$time, runs[[as.character(threads)]]$fastest,
              runs[[as.character(threads)]]$peak))
}
reading <- vapply(c(1, 4), function(threads) median(child_runs(threads, "--read")[1, ]), 0)
cat(sprintf("terra reading the inputs alone, block by block: GDAL on 1 thread %.2f s, on 4 threads %.2f s\n",
            reading[1], reading[2]))
# Were all but that reading four times as fast on four threads.
cat(sprintf("four threads against one at best with that reading: %.2fx\n",
            runs[["1"]]$time / (reading[2] + (runs[["1"]]$time - reading[1]) / 4)))
ratio <- runs[["1"]]$time / runs[["4"]]$time
cat(sprintf("four threads against one: %.2fx; load average at the end %s\n", ratio, load_average()))
failed <- FALSE
if (max(vapply(runs, `[[`, 0, "peak")) > 500) {
  cat("FAILED: a run's peak is above 500 MiB\n")
  failed <- TRUE
}
if (ratio < 2.5) {
  cat("FAILED: four threads are not 2.5 times as fast as one\n")
  failed <- TRUE
}
if (made_here) unlink(dir, recursive = TRUE)
quit(status = if (failed) 1 else 0)
