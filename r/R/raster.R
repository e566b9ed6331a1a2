# Rasters block by block: the blocks sized so that memory stays bounded
# whatever the raster's size, the estimator's threads used inside each block
# (reading the layers from their files too, where they can) and by GDAL's
# compression, and the results written with the types, units and categories
# they need.

# The units of the four values' layers.
value_units <- c("m3/m3", "m3/m3", "m3/m3", "cm/d")

# The most cells a block holds: its inputs and results, held as doubles in R
# and copied once by terra, take about 150 bytes a cell, some 80 MB a block
# (a 4000 x 4000 raster from files is estimated in under 450 MiB, the next
# block's inputs and results and GDAL's compression of the strips among them).
block_cells <- 2^19

need_terra <- function() {
  if (!requireNamespace("terra", quietly = TRUE)) stop("rasters need the package terra", call. = FALSE)
}

# The files the results go to: none ("" keeps them in memory where they
# fit), or the values' file and the verdict's (or texture's), the second by
# default the first with "_verdict" before its extension.
result_files <- function(filename, second = "verdict") {
  if (!is.character(filename) || !length(filename) %in% 1:2 || anyNA(filename)) {
    stop("filename must be one file name, or two (the values' and the ", second, "'s)", call. = FALSE)
  }
  if (length(filename) == 2 || !nzchar(filename)) return(rep_len(filename, 2))
  c(filename, sub("(\\.[^./]*)?$", paste0("_", second, "\\1"), filename))
}

# terra's writing options for the values' file of a raster of `columns`
# columns: what the caller gave, with a warning where a datatype cannot hold
# the values (an integer type keeps their whole part only), and for a
# GeoTIFF its compression on `threads` threads, in strips of some 64 KiB a
# layer (GDAL's own are of one row, too small to keep the threads busy)
# unless the caller chose a layout.
writer_options <- function(options, file, threads, columns) {
  type <- options$datatype
  if (!is.null(type) && startsWith(toupper(type), "INT")) {
    warning(sprintf(paste("datatype '%s' holds whole numbers only: dul, ll and pesw (below 1 m3/m3) and ksat",
                          "lose their fractions; FLT4S, the default, holds the estimator's values exactly"), type),
            call. = FALSE)
  }
  is_tiff <- is.null(options$filetype) && grepl("\\.tiff?$", file, ignore.case = TRUE) ||
    identical(options$filetype, "GTiff")
  given <- function(option) any(startsWith(toupper(options$gdal), paste0(option, "=")))
  if (is_tiff && !given("NUM_THREADS")) {
    options$gdal <- c(options$gdal, sprintf("NUM_THREADS=%d", as.integer(threads)))
  }
  if (is_tiff && !given("BLOCKYSIZE") && !given("TILED")) {
    options$gdal <- c(options$gdal, sprintf("BLOCKYSIZE=%d", as.integer(max(1, min(64, 2^14 %/% columns)))))
  }
  options
}

# Evaluates `expr` with GDAL's decompression on `threads` threads (for
# terra's reading; the files the package reads itself are read on its own
# threads, with 1 here) and its
# block cache small (so that a file's blocks are written out as they are
# finished, not all at the end), both as they were afterwards.
with_gdal_threads <- function(threads, expr) {
  old_threads <- terra::getGDALconfig("GDAL_NUM_THREADS")
  old_cache <- terra::gdalCache()
  terra::setGDALconfig("GDAL_NUM_THREADS", as.character(as.integer(threads)))
  terra::gdalCache(64)
  on.exit({
    terra::setGDALconfig("GDAL_NUM_THREADS", old_threads)
    terra::gdalCache(old_cache)
  })
  expr
}

# The five layers of `raster` as a reader of their files (src/file_layers.h),
# where each is a band of a file that is read as terra reads it, with no
# scale or offset; NULL where terra must read them (layers in memory or
# computed, windows, scales and offsets, grids GDAL does not give north up).
file_layers <- function(raster) {
  found <- terra::sources(raster, nlyr = TRUE, bands = TRUE)
  scaling <- terra::scoff(raster)
  if (nrow(found) != terra::nlyr(raster) || !all(nzchar(found$source)) || any(terra::window(raster)) ||
      any(scaling[, 1] != 1) || any(scaling[, 2] != 0)) {
    return(NULL)
  }
  # The flags set in R are the sources'.
  flags <- as.double(terra::NAflag(raster))[found$sid]
  reader <- .Call(C_loamcalc_reader_open, found$source, as.integer(found$bands), flags,
                  as.integer(terra::nrow(raster)), as.integer(terra::ncol(raster)))
  if (is.character(reader)) NULL else reader
}

# Writes the two `outputs` block by block: compute(row, rows, following)
# gives the values of each for those rows (`following` the row and rows of
# the next block, NULL for the last), the first written into files[1] with
# `options`, the second (a categorical layer) as unsigned bytes into
# files[2]. Returns the outputs as written.
write_blocks <- function(outputs, files, overwrite, options, compute) {
  existing <- files[nzchar(files) & file.exists(files)]
  if (!overwrite && length(existing)) {
    stop(sprintf("file %s exists: give overwrite = TRUE to replace it", paste0("'", existing, "'", collapse = " and ")),
         call. = FALSE)
  }
  first <- do.call(terra::writeStart, c(list(outputs[[1]], filename = files[1], overwrite = overwrite), options))
  byte_options <- options[setdiff(names(options), c("datatype", "NAflag"))]
  second <- do.call(terra::writeStart, c(list(outputs[[2]], filename = files[2], overwrite = overwrite,
                                              datatype = "INT1U", NAflag = 255), byte_options))
  blocks <- block_rows(first, max(1, floor(block_cells / terra::ncol(outputs[[1]]))))
  for (i in seq_len(nrow(blocks))) {
    row <- blocks[i, "row"]
    rows <- blocks[i, "rows"]
    results <- compute(row, rows, if (i < nrow(blocks)) blocks[i + 1, ])
    terra::writeValues(outputs[[1]], results[[1]], row, rows)
    terra::writeValues(outputs[[2]], results[[2]], row, rows)
  }
  list(terra::writeStop(outputs[[1]]), terra::writeStop(outputs[[2]]))
}

# The blocks of at most `most_rows` rows of terra's writing chunks
# (writeStart's row and nrows): a matrix of their first rows and rows.
block_rows <- function(chunks, most_rows) {
  do.call(rbind, lapply(seq_len(chunks$n), function(i) {
    end <- chunks$row[i] + chunks$nrows[i]
    row <- seq(chunks$row[i], end - 1, by = most_rows)
    cbind(row = row, rows = pmin(most_rows, end - row))
  }))
}
