# estimate(): the soil water limits and Ksat of samples given as vectors, as
# the columns of a data frame or matrix or as the layers of a terra raster. The work is
# the compiled estimator's (src/binding.cpp); this file checks and recycles
# the arguments and lays out the results, and warns with what the library
# finds in the samples as a whole.

# The four values of the results, in their order, before the verdict.
value_names <- c("dul", "ll", "pesw", "ksat")

estimate <- function(sand, ...) UseMethod("estimate")

estimate.default <- function(sand, clay, bd, cf, oc, ..., om = NULL, units = NULL,
                             threads = getOption("loamcalc.threads", default_threads())) {
  chkDots(...)
  if (missing(oc) == is.null(om)) {
    stop(if (is.null(om)) "oc (organic carbon) or om (organic matter) must be given"
         else "both organic carbon (oc) and organic matter (om) are given: leave one out", call. = FALSE)
  }
  inputs <- list(sand, clay, bd, cf, if (is.null(om)) oc else om)
  names(inputs) <- c(setdiff(input_names, "oc"), if (is.null(om)) "oc" else organic_matter)
  results <- estimate_inputs(inputs, names(inputs), units, threads)
  row_names <- names_of(inputs, nrow(results))
  if (!is.null(row_names)) attr(results, "row.names") <- row_names
  results
}

estimate.matrix <- function(sand, columns = NULL, ..., units = NULL,
                            threads = getOption("loamcalc.threads", default_threads())) {
  chkDots(...)
  if (!is.numeric(sand) && !is.logical(sand)) {
    stop(sprintf("a matrix of inputs must be numeric, not %s", typeof(sand)), call. = FALSE)
  }
  if (is.null(colnames(sand))) {
    if (ncol(sand) != 5 || !is.null(columns)) {
      stop("a matrix without column names must have five columns: sand, clay, bd, cf and oc, in that order",
           call. = FALSE)
    }
    colnames(sand) <- input_names
  }
  estimate.data.frame(as.data.frame(sand), columns = columns, units = units, threads = threads)
}

estimate.data.frame <- function(sand, columns = NULL, ..., units = NULL,
                                threads = getOption("loamcalc.threads", default_threads())) {
  chkDots(...)
  frame <- sand
  chosen <- chosen_inputs(columns, names(frame), "columns", "column")
  results <- estimate_inputs(stats::setNames(unclass(frame)[chosen], names(chosen)),
                             sprintf("column '%s' (%s)", names(frame)[chosen], names(chosen)), units, threads)
  frame[names(results)] <- results
  frame
}

estimate.SpatRaster <- function(sand, layers = NULL, filename = "", overwrite = FALSE, ..., units = NULL,
                                threads = getOption("loamcalc.threads", default_threads())) {
  need_terra()
  raster <- sand
  threads <- checked_threads(threads)
  chosen <- chosen_inputs(layers, names(raster), "layers", "layer", by_position = TRUE)
  given <- input_units(units, names(chosen))
  nodata <- preset_nodata(units)
  raster <- raster[[chosen]]
  files <- result_files(filename)
  options <- writer_options(list(...), files[1], threads)
  values <- terra::rast(raster, nlyrs = 4)
  names(values) <- value_names
  terra::units(values) <- value_units
  verdict <- terra::rast(raster, nlyrs = 1)
  names(verdict) <- "verdict"
  # The verdict layer holds the library's outcome codes, 0 for accepted,
  # named by its categories, in a file of its own of unsigned bytes.
  outcomes <- .Call(C_loamcalc_outcome_names)
  levels(verdict) <- data.frame(value = seq_along(outcomes) - 1L, verdict = outcomes)
  tally <- .Call(C_loamcalc_tally_new)
  unit_texts <- ifelse(is.na(given), "", given)
  blocks <- with_gdal_threads(threads, write_blocks(raster, list(values, verdict), files, overwrite, options,
                                                     function(cells) {
    out <- .Call(C_loamcalc_estimate_block, cells, names(chosen), unit_texts, nodata, threads, tally)
    list(out$values, out$verdict)
  }))
  out <- c(blocks[[1]], blocks[[2]])
  if (terra::ncell(out) > 1) warn_findings(tally, given)
  out
}

# The estimate of inputs (a named list of sand, clay, bd, cf and oc or om,
# each labelled for the errors) in `units`: a data frame of dul, ll, pesw,
# ksat and verdict. A call of more than one sample warns with what the
# library finds in them as a whole.
estimate_inputs <- function(inputs, labels, units, threads) {
  given <- input_units(units, names(inputs))
  model <- model_inputs(Map(as_input, inputs, labels), names(inputs), given, preset_nodata(units))
  warn_unless_multiples(lengths(model))
  results <- estimate_model(model, threads)
  if (nrow(results) > 1) {
    tally <- .Call(C_loamcalc_tally_new)
    .Call(C_loamcalc_tally_add, tally, model[[1]], model[[2]], model[[3]], model[[4]], model[[5]],
          results$verdict)
    warn_findings(tally, given)
  }
  results
}

# The unit each input is given in, from the units= argument, for inputs of
# these names (the last oc or om).
input_units <- function(units, inputs) {
  units_of_inputs(unit_arguments(units), inputs[5], is.character(units) && is.null(names(units)))
}

# The value a preset's data marks a cell without data with, or NULL.
preset_nodata <- function(units) {
  if (!is.character(units) || !is.null(names(units)) || length(units) != 1) return(NULL)
  presets <- .Call(C_loamcalc_unit_presets)
  units <- preset_key(units)
  if (units %in% names(presets)) presets[[units]]$nodata else NULL
}

# The five inputs (double vectors) in the model's units, organic matter
# become organic carbon; cells of the value `nodata` are missing.
model_inputs <- function(inputs, names, given, nodata = NULL) {
  stats::setNames(Map(function(values, input) {
    if (!is.null(nodata)) values[values == nodata] <- NA
    to_model_units(values, input, given[[input]])
  }, inputs, names), c(setdiff(input_names, "oc"), "oc"))
}

# The estimate of five inputs in the model's units on at most `threads`
# threads.
estimate_model <- function(inputs, threads) {
  as_frame(.Call(C_loamcalc_estimate, inputs[[1]], inputs[[2]], inputs[[3]], inputs[[4]], inputs[[5]],
                 as.double(checked_threads(threads))))
}

# The number of threads a call computes on by default: one per CPU the
# process may use, at most two where R's checks limit the cores
# (_R_CHECK_LIMIT_CORES_ set, and not to "false"). The option
# loamcalc.threads, where set, takes its place.
default_threads <- function() {
  cpus <- .Call(C_loamcalc_usable_cpus)
  limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (nzchar(limit) && limit != "false") min(cpus, 2L) else cpus
}

# The threads argument as a whole number, 1 or more (NULL: the default).
checked_threads <- function(threads) {
  if (is.null(threads)) return(default_threads())
  if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) || threads < 1 ||
      threads != round(threads) || threads > .Machine$integer.max) {
    stop("threads (or the option loamcalc.threads) must be one whole number, 1 or more", call. = FALSE)
  }
  threads
}

# The row names of a call's results: the names of the first input that has
# names and the results' length, where they are unique (as data.frame takes
# them); NULL otherwise.
names_of <- function(inputs, n) {
  for (values in inputs) {
    labels <- names(values)
    if (length(values) == n && !is.null(labels)) {
      return(if (!anyDuplicated(labels) && !anyNA(labels)) labels else NULL)
    }
  }
  NULL
}

# The library's findings on the samples tallied, each a warning (organic
# matter's unit stands for the organic carbon made of it).
warn_findings <- function(tally, given) {
  names(given)[names(given) == organic_matter] <- "oc"
  given <- given[!is.na(given)]
  for (finding in .Call(C_loamcalc_tally_findings, tally, names(given), unname(given))) {
    warning(finding, call. = FALSE)
  }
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

# The compiled estimate's list as a data frame, with no copy of its columns.
as_frame <- function(results) {
  class(results) <- "data.frame"
  attr(results, "row.names") <- .set_row_names(length(results$verdict))
  results
}
