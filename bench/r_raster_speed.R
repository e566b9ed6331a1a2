#!/usr/bin/Rscript
# The R package's speed and memory on a raster: loamcalc::estimate on a
# five-layer raster of SIZE x SIZE cells read from five single-band GeoTIFFs
# (terra's default LZW compression, single precision) into a GeoTIFF of the
# four values and one of the verdict, on one thread and on four. Each run is
# a process of its own, which reports its elapsed time and its peak resident
# memory (VmHWM). Beside them, terra's writing of the results alone, block
# by block as the estimate writes them (with GDAL's compression on as many
# threads): the part that stays on R's one thread whatever the threads (the
# layers are read and estimated on the threads, each block while the one
# before is written), and so the ratio four threads could give at best.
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
  if (is.na(match("--write", args))) {
    out <- tempfile(tmpdir = dir, fileext = ".tif")
    elapsed <- system.time(estimate(soil, filename = out, threads = threads))[["elapsed"]]
  } else {
    # Every block's results those of the first block's cells, written by the
    # package's own writer with the options it gives terra.
    columns <- ncol(soil)
    rows <- max(1, floor(loamcalc:::block_cells / columns))
    cells <- values(soil, row = 1, nrows = rows, mat = TRUE)
    results <- suppressWarnings(estimate(cells[, 1], cells[, 2], cells[, 3], cells[, 4], cells[, 5]))
    block <- list(unlist(results[1:4], use.names = FALSE), as.integer(results$verdict) - 1L)
    out <- tempfile(tmpdir = dir, fileext = ".tif")
    files <- loamcalc:::result_files(out)
    outputs <- list(rast(soil, nlyrs = 4), rast(soil, nlyrs = 1))
    options <- loamcalc:::writer_options(list(), files[1], threads, columns)
    block_of <- function(row, n, following) {
      list(block[[1]][seq_len(4 * n * columns)], block[[2]][seq_len(n * columns)])
    }
    elapsed <- system.time(loamcalc:::with_gdal_threads(1, loamcalc:::write_blocks(outputs, files, FALSE, options,
                                                                                   block_of)))[["elapsed"]]
  }
  # The two results and terra's side files (.aux.xml, .aux.json) of each.
  unlink(Sys.glob(paste0(sub("\\.tif$", "", out), c(".tif*", "_verdict.tif*"))))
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
writing <- vapply(c(1, 4), function(threads) median(child_runs(threads, "--write")[1, ]), 0)
cat(sprintf("terra writing the results alone, block by block: GDAL on 1 thread %.2f s, on 4 threads %.2f s\n",
            writing[1], writing[2]))
# Were the reading and the estimate all hidden behind that writing.
cat(sprintf("four threads against one at best with that writing: %.2fx\n", runs[["1"]]$time / writing[2]))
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
