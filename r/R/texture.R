# texture_class(): the USDA texture class of textures, by the estimator
# library's classifier (src/binding.cpp), whose bounds are held as data there;
# for vectors and for the sand and clay layers of a terra raster.

texture_class <- function(sand, ...) UseMethod("texture_class")

texture_class.default <- function(sand, clay, ...) {
  chkDots(...)
  sand <- as_input(sand, "sand")
  clay <- as_input(clay, "clay")
  warn_unless_multiples(c(length(sand), length(clay)))
  .Call(C_loamcalc_texture_class, sand, clay)
}

texture_class.SpatRaster <- function(sand, layers = NULL, filename = "", overwrite = FALSE, ...) {
  need_terra()
  raster <- sand[[texture_layers(layers, names(sand))]]
  options <- list(...)
  if (!is.null(options$datatype)) stop("a texture class is written as unsigned bytes: give no datatype", call. = FALSE)
  out <- terra::rast(raster, nlyrs = 1)
  names(out) <- "texture"
  classes <- levels(texture_class(numeric(0), numeric(0)))
  levels(out) <- data.frame(value = seq_along(classes) - 1L, texture = classes)
  terra::readStart(raster)
  on.exit(terra::readStop(raster))
  blocks <- do.call(terra::writeStart, c(list(out, filename = filename, overwrite = overwrite, datatype = "INT1U",
                                              NAflag = 255), options))
  most_rows <- max(1, floor(block_cells / terra::ncol(raster)))
  for (i in seq_len(blocks$n)) {
    end <- blocks$row[i] + blocks$nrows[i]
    for (row in seq(blocks$row[i], end - 1, by = most_rows)) {
      rows <- min(most_rows, end - row)
      cells <- terra::readValues(raster, row, rows, 1, terra::ncol(raster))
      n <- length(cells) / 2
      terra::writeValues(out, as.integer(texture_class(cells[seq_len(n)], cells[n + seq_len(n)])) - 1L, row, rows)
    }
  }
  terra::writeStop(out)
}

# Where sand and clay are among a raster's layers: by `layers` (c(sand = ...,
# clay = ...) or two names in that order), by their recognised names, or the
# two layers of a two-layer raster none of whose layers has such a name.
texture_layers <- function(layers, available) {
  known <- recognised_names()[c("sand", "clay")]
  if (!is.null(layers)) {
    if (!is.character(layers) || anyNA(layers)) stop("layers must be a character vector of names", call. = FALSE)
    if (is.null(names(layers))) {
      if (length(layers) != 2) stop("layers without names must name two layers, sand and clay", call. = FALSE)
      names(layers) <- names(known)
    }
    if (length(setdiff(names(layers), names(known)))) {
      stop("layers may name the layers of sand and clay only", call. = FALSE)
    }
  }
  chosen <- stats::setNames(character(0), character(0))
  for (input in names(known)) {
    found <- if (input %in% names(layers)) layers[[input]] else intersect(known[[input]], available)
    if (length(found) > 1) {
      stop(sprintf("both %s give %s: choose one with layers = c(%s = \"...\")",
                   paste0("'", found, "'", collapse = " and "), input, input), call. = FALSE)
    }
    if (length(found)) chosen[[input]] <- found
  }
  if (!length(chosen) && length(available) == 2) return(1:2)
  missing <- setdiff(names(known), names(chosen))
  if (length(missing)) {
    stop(sprintf("no layer for %s (the layers: %s): name it in layers", paste(missing, collapse = ", "),
                 paste0("'", available, "'", collapse = ", ")), call. = FALSE)
  }
  absent <- setdiff(chosen, available)
  if (length(absent)) stop(sprintf("no layer %s", paste0("'", absent, "'", collapse = ", ")), call. = FALSE)
  match(chosen, available)
}
