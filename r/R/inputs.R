# Where the inputs are and what units they are in: the names of the columns
# (or layers) that hold each input, the units= argument, and the exact
# conversion to the model's units. The tables (units, presets, the column
# names of national soil databases) are the estimator library's, shared with
# every other door; nothing of them is restated here.

# The model's five inputs, in their order.
input_names <- c("sand", "clay", "bd", "cf", "oc")

# Organic matter, which is given in place of organic carbon and becomes it by
# the library's one rule (OC = OM / 1.724).
organic_matter <- "om"

# The names that hold each input: its own and those of national soil
# databases (sandtotal_r, om_r, ...), from the library's table.
recognised_names <- function() {
  aliases <- .Call(C_loamcalc_column_aliases)
  inputs <- c(input_names, organic_matter)
  stats::setNames(lapply(inputs, function(input) c(input, aliases$column[aliases$input == input])), inputs)
}

# Where the inputs are among the columns (or layers) named `available`, as
# their positions: a named integer vector of sand, clay, bd, cf and oc or om.
# `mapping` names the columns of some or all of them (c(sand = "sand_0_5",
# om = "om_r")), or of all five in the order sand, clay, bd, cf, oc; the
# inputs it leaves out are found by their recognised names. Organic carbon
# beside organic matter is an error, however each was found. Names, not
# guesses: where some but not all inputs are found, the error names what is
# missing. Only where `by_position` and no name at all is recognised (and
# `mapping` is NULL) are the first five taken in order.
chosen_inputs <- function(mapping, available, argument, what, by_position = FALSE) {
  known <- recognised_names()
  chosen <- check_mapping(mapping, argument, what, known)
  looked_for <- setdiff(names(known), names(chosen))
  taken <- unname(chosen)
  for (input in looked_for) {
    candidates <- setdiff(intersect(known[[input]], available), taken)
    if (length(candidates) > 1) {
      stop(sprintf("both %s give %s: choose one with %s = c(%s = \"...\")",
                   paste0("'", candidates, "'", collapse = " and "), input, argument, input), call. = FALSE)
    }
    if (length(candidates)) chosen[[input]] <- candidates
  }
  if (all(c("oc", organic_matter) %in% names(chosen))) {
    stop(sprintf("both organic carbon (%s '%s') and organic matter (%s '%s') are given: leave one out", what,
                 chosen[["oc"]], what, chosen[[organic_matter]]), call. = FALSE)
  }
  if (is.null(mapping) && by_position && !length(chosen) && length(available) == 5) {
    return(stats::setNames(1:5, input_names))
  }
  needed <- c(setdiff(input_names, "oc"), if (!organic_matter %in% names(chosen)) "oc")
  missing <- setdiff(needed, names(chosen))
  if (length(missing)) {
    looked <- vapply(missing, function(input) {
      names <- if (input == "oc") c(known$oc, known[[organic_matter]]) else known[[input]]
      paste0("'", names, "'", collapse = " or ")
    }, "")
    stop(sprintf("no %s for %s (none is named %s; the %ss: %s): name %s in %s", what,
                 paste(missing, collapse = ", "), paste(looked, collapse = "; "), what,
                 if (length(available)) paste0("'", available, "'", collapse = ", ") else "none",
                 if (length(missing) == 1) "it" else "them", argument), call. = FALSE)
  }
  absent <- setdiff(chosen, available)
  if (length(absent)) {
    stop(sprintf("no %s %s (give the %ss that hold the inputs in %s)", what,
                 paste0("'", absent, "'", collapse = ", "), what, argument), call. = FALSE)
  }
  order <- c(setdiff(input_names, "oc"), intersect(c("oc", organic_matter), names(chosen)))
  stats::setNames(match(chosen[order], available), order)
}

# The `columns` (or `layers`) argument as a named character vector of input
# to column, every name an input; a column of organic matter's recognised
# names given for organic carbon, or the other way round, is refused.
check_mapping <- function(mapping, argument, what, known) {
  if (is.null(mapping)) return(character(0))
  if (!is.character(mapping) || anyNA(mapping)) {
    stop(sprintf("%s must be a character vector of names", argument), call. = FALSE)
  }
  if (is.null(names(mapping))) {
    if (length(mapping) != 5) {
      stop(sprintf("%s without names must name five %ss, one per input", argument, what), call. = FALSE)
    }
    names(mapping) <- input_names
  }
  unknown <- setdiff(names(mapping), names(known))
  if (length(unknown)) {
    stop(sprintf("%s names %s, which %s not among the inputs %s", argument,
                 paste0("'", unknown, "'", collapse = ", "), if (length(unknown) == 1) "is" else "are",
                 paste(names(known), collapse = ", ")), call. = FALSE)
  }
  if (anyDuplicated(names(mapping))) stop(sprintf("%s names an input twice", argument), call. = FALSE)
  if (all(c("oc", organic_matter) %in% names(mapping))) {
    stop(sprintf("%s gives both organic carbon (oc) and organic matter (om): leave one out", argument),
         call. = FALSE)
  }
  for (pair in list(c("oc", organic_matter), c(organic_matter, "oc"))) {
    given <- mapping[names(mapping) == pair[1]]
    if (length(given) && given %in% setdiff(known[[pair[2]]], known[[pair[1]]])) {
      held <- c(oc = "organic carbon", om = "organic matter")[[pair[2]]]
      stop(sprintf("the %s '%s' holds %s: give it as %s = \"%s\"", what, given, held, pair[2], given),
           call. = FALSE)
    }
  }
  mapping
}

# A preset's name as the table has it, whatever its case ("SoilGrids" is
# "soilgrids"); anything else as it is.
preset_key <- function(units) {
  if (!is.character(units) || !is.null(names(units)) || length(units) != 1 || is.na(units)) return(units)
  presets <- names(.Call(C_loamcalc_unit_presets))
  found <- presets[tolower(presets) == tolower(units)]
  if (length(found) == 1) found else units
}

# The units= argument as a named character vector of input to unit: NULL
# (every input in the model's unit), a preset's name ("soilgrids",
# "percent"), or a unit per input (c(sand = "g/kg", bd = "kg/m3")), the
# inputs left out in the model's unit. Every unit is checked here, before any
# work.
unit_arguments <- function(units) {
  if (is.null(units)) return(character(0))
  units <- preset_key(units)
  if (!is.character(units) && !is.list(units)) {
    stop("units must be a preset's name or a unit per input, such as c(sand = \"g/kg\")", call. = FALSE)
  }
  if (is.null(names(units))) {
    presets <- .Call(C_loamcalc_unit_presets)
    if (length(units) != 1 || !is.character(units) || !units %in% names(presets)) {
      stop(sprintf("units without names must be a preset: %s (or a unit per input, such as c(sand = \"g/kg\"))",
                   paste0("\"", names(presets), "\"", collapse = ", ")), call. = FALSE)
    }
    chosen <- presets[[units]]$units
    return(chosen[intersect(names(chosen), c(input_names, organic_matter))])
  }
  inputs <- c(input_names, organic_matter)
  unknown <- setdiff(names(units), inputs)
  if (length(unknown) || !all(nzchar(names(units)))) {
    stop(sprintf("units gives %s, which is no input (the inputs: %s)",
                 paste0("'", unknown, "'", collapse = ", "), paste(inputs, collapse = ", ")), call. = FALSE)
  }
  if (anyDuplicated(names(units))) stop("units gives an input twice", call. = FALSE)
  ok <- vapply(units, function(u) is.character(u) && length(u) == 1 && !is.na(u), TRUE)
  if (!all(ok)) stop("units must give one unit (a character string) per input", call. = FALSE)
  units <- unlist(units)
  for (input in names(units)) unit_power(input, units[[input]])
  units
}

# The power of ten that takes a value of `input` in `unit` to the model's
# unit, or an error naming the unit and the ones known.
unit_power <- function(input, unit) {
  power <- .Call(C_loamcalc_unit_power, input, unit)
  if (is.na(power)) {
    table <- .Call(C_loamcalc_unit_table)
    stop(sprintf("unknown unit '%s' for %s (known: %s)", unit, input,
                 paste(table$unit[table$input == input], collapse = ", ")), call. = FALSE)
  }
  power
}

# The unit each of the five inputs is given in (`carbon` is "oc" or "om",
# the one given), for the conversion and the warnings: NA for the model's
# unit. A unit per input for the one of oc and om not given is refused.
units_of_inputs <- function(units, carbon, preset) {
  given <- stats::setNames(units[c(setdiff(input_names, "oc"), carbon)], c(setdiff(input_names, "oc"), carbon))
  if (carbon == organic_matter && !preset && "oc" %in% names(units)) {
    stop("units gives a unit for oc, but the inputs give organic matter (om): give it as om = \"...\"",
         call. = FALSE)
  }
  if (carbon == "oc" && !preset && organic_matter %in% names(units)) {
    stop("units gives a unit for om, but the inputs give organic carbon (oc): give it as oc = \"...\"",
         call. = FALSE)
  }
  given
}

# An input's values in the model's unit: moved exactly by the unit's power
# of ten (the value's decimal text read again, as the calculator reads it),
# organic matter made organic carbon by the library's rule; as they are where
# the unit is the model's.
to_model_units <- function(values, input, unit) {
  if (input != organic_matter && is.na(unit)) return(values)
  .Call(C_loamcalc_convert, values, input, if (is.na(unit)) "%" else unit)
}
