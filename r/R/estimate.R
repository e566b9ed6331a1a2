# estimate(): the soil water limits and Ksat of samples given as vectors, as
# the columns of a data frame or as the layers of a terra raster. The work is
# the compiled estimator's (src/binding.cpp); this file checks and recycles
# the arguments and lays out the results.

# The model's five inputs, in their order.
input_names <- c("sand", "clay", "bd", "cf", "oc")

# The four values of the results, in their order, before the verdict.
value_names <- c("dul", "ll", "pesw", "ksat")

estimate <- function(sand, ...) UseMethod("estimate")

estimate.default <- function(sand, clay, bd, cf, oc, ..., threads = NULL) {
  chkDots(...)
  estimate_inputs(list(sand, clay, bd, cf, oc), input_names, threads)
}

estimate.data.frame <- function(sand, columns = NULL, ..., threads = NULL) {
  chkDots(...)
  frame <- sand
  chosen <- chosen_inputs(columns, names(frame), "columns", "column")
  results <- estimate_inputs(unclass(frame)[chosen],
                             sprintf("column '%s' (%s)", names(frame)[chosen], input_names), threads)
  frame[names(results)] <- results
  frame
}

estimate.SpatRaster <- function(sand, layers = NULL, filename = "", overwrite = FALSE, ..., threads = NULL) {
  if (!requireNamespace("terra", quietly = TRUE)) {
    stop("estimating a SpatRaster needs the package terra")
  }
  raster <- sand
  chosen <- chosen_inputs(layers, names(raster), "layers", "layer", by_position = terra::nlyr(raster) == 5)
  raster <- raster[[chosen]]
  out <- terra::rast(raster, nlyrs = 5)
  names(out) <- c(value_names, "verdict")
  # The verdict layer holds the library's outcome codes, 0 for accepted,
  # named by its categories (kept in the file where the format has room).
  outcomes <- .Call(C_loamcalc_outcome_names)
  levels(out) <- c(rep(list(""), 4), list(data.frame(value = seq_along(outcomes) - 1L, verdict = outcomes)))
  terra::readStart(raster)
  on.exit(terra::readStop(raster))
  blocks <- terra::writeStart(out, filename = filename, overwrite = overwrite, ...)
  for (i in seq_len(blocks$n)) {
    values <- terra::readValues(raster, blocks$row[i], blocks$nrows[i], 1, terra::ncol(raster), mat = TRUE)
    results <- estimate_inputs(lapply(1:5, function(k) values[, k]), input_names, threads)
    terra::writeValues(out, c(unlist(results[value_names], use.names = FALSE),
                              as.integer(results$verdict) - 1L), blocks$row[i], blocks$nrows[i])
  }
  terra::writeStop(out)
}

# The estimate of five inputs, each labelled for the errors, on at most
# `threads` threads (NULL: one per CPU the process may use): a data frame of
# dul, ll, pesw, ksat and verdict.
estimate_inputs <- function(inputs, labels, threads) {
  inputs <- Map(as_input, inputs, labels)
  if (is.null(threads)) {
    threads <- 0
  } else if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) || threads < 1 ||
             threads != round(threads) || threads > .Machine$integer.max) {
    stop("threads must be NULL or one whole number, 1 or more", call. = FALSE)
  }
  warn_unless_multiples(lengths(inputs))
  as_frame(.Call(C_loamcalc_estimate, inputs[[1]], inputs[[2]], inputs[[3]], inputs[[4]], inputs[[5]],
                 as.double(threads)))
}

# One input as a double vector, or an error naming it.
as_input <- function(values, label) {
  if (!is.numeric(values) && !is.logical(values)) {
    stop(sprintf("%s must be numeric, not %s", label, class(values)[1]), call. = FALSE)
  }
  as.double(values)
}

# R's arithmetic warns when the longest input is not a whole number of times
# as long as each of the others; so does estimate().
warn_unless_multiples <- function(lengths) {
  n <- max(lengths)
  if (all(lengths > 0) && any(n %% lengths != 0)) {
    warning("longer object length is not a multiple of shorter object length", call. = FALSE)
  }
}

# Where the five inputs are among the columns (or layers) of these names, as
# their positions: `mapping` names the columns of some or all of them (c(sand =
# "sandtotal_r", ...)), or of all five in the inputs' order; the inputs it
# leaves out are looked for under their own names. Where `mapping` is NULL and
# not all five names are there, `by_position` takes the first five in order.
chosen_inputs <- function(mapping, available, argument, what, by_position = FALSE) {
  chosen <- stats::setNames(input_names, input_names)
  if (is.null(mapping)) {
    if (by_position && !all(input_names %in% available)) return(1:5)
  } else {
    if (!is.character(mapping) || anyNA(mapping)) stop(sprintf("%s must be a character vector of names", argument))
    if (is.null(names(mapping))) {
      if (length(mapping) != 5) stop(sprintf("%s without names must name five %ss, one per input", argument, what))
      names(mapping) <- input_names
    }
    unknown <- setdiff(names(mapping), input_names)
    if (length(unknown)) {
      stop(sprintf("%s names %s, which %s not among the inputs %s", argument,
                   paste0("'", unknown, "'", collapse = ", "), if (length(unknown) == 1) "is" else "are",
                   paste(input_names, collapse = ", ")))
    }
    chosen[names(mapping)] <- mapping
  }
  missing <- setdiff(chosen, available)
  if (length(missing)) {
    stop(sprintf("no %s %s (give the %ss that hold the inputs in %s)", what,
                 paste0("'", missing, "'", collapse = ", "), what, argument))
  }
  match(chosen, available)
}

# The compiled estimate's list as a data frame, with no copy of its columns.
as_frame <- function(results) {
  class(results) <- "data.frame"
  attr(results, "row.names") <- .set_row_names(length(results$verdict))
  results
}
