# units= and organic matter: inputs given in the units of their source,
# converted exactly (a value's decimal text with its point moved, read as
# the calculator reads it), organic matter made organic carbon by the one
# rule OC = OM / 1.724; and the warnings of the library's findings when most
# samples are refused or an input holds what no soil has.

test_that("all 1001 silt-free textures in g/kg sum to 100 % exactly and pass the sum's check", {
  sand <- 0:1000
  r <- estimate(sand, 1000 - sand, 1.4, 0, 1, units = c(sand = "g/kg", clay = "g/kg"))
  inner <- 2:1000 # sand 0 and clay 0 are the checks' own verdicts
  expect_identical(as.character(r$verdict[c(1, 1001)]), c("sand_zero", "clay_zero"))
  expect_false(any(r$verdict == "sand_clay_over_100"))
  in_percent <- estimate(sand / 10, 100 - sand / 10, 1.4, 0, 1)
  expect_identical(r[inner, ], in_percent[inner, ]) # 400 g/kg is the float of 40, not of 400 * 0.1
  sand_pct <- loamcalc:::to_model_units(as.double(sand), "sand", "g/kg")
  expect_identical(sand_pct, as_single(sand / 10))
  expect_true(all(as_single(sand_pct + rev(sand_pct)) == 100))
})

test_that("a preset gives every input its unit, and a unit per input the others the model's", {
  soilgrids <- estimate(c(400, 100), c(200, 500), c(140, 130), c(0, 100), c(100, 200), units = "soilgrids")
  expect_identical(soilgrids, estimate(c(40, 10), c(20, 50), c(1.4, 1.3), c(0, 10), c(1, 2)))
  percent <- estimate(c(40, 10), c(20, 50), c(1.4, 1.3), c(0, 10), c(1, 2), units = "percent")
  expect_identical(percent, soilgrids)
  mixed <- estimate(c(40, 10), c(20, 50), c(1400, 1300), c(0, 10), c(0.01, 0.02),
                    units = list(bd = "kg/m3", oc = "g g-1"))
  expect_identical(mixed, soilgrids)
  expect_identical(estimate(40, 20, 1.4, 0, 1, units = c(cf = "cm\u00b3/dm\u00b3")), estimate(40, 20, 1.4, 0, 1))
  frame <- data.frame(sand = c(400, 100), clay = c(200, 500), bd = c(140, 130), cf = c(0, 100), oc = c(100, 200))
  expect_identical(estimate(frame, units = "soilgrids")[6:10], soilgrids)
  # a preset's name in any case, its no-data value with it
  any_case <- estimate(c(400, -32768), c(200, 500), c(140, 130), c(0, 100), c(100, 200), units = "SoilGrids")
  expect_identical(as.character(any_case$verdict), c("accepted", "missing_value"))
})

test_that("with SoilGrids units -32768 is no data in vectors and frames, as in rasters", {
  r <- estimate(c(400, -32768), c(200, 200), c(140, 140), c(0, 0), c(100, -32768), units = "soilgrids")
  expect_identical(as.character(r$verdict), c("accepted", "missing_value"))
  expect_true(all(is.na(unlist(r[2, 1:4]))))
  frame <- data.frame(sand = c(400, 400), clay = c(200, -32768), bd = 140, cf = 0, oc = 100)
  expect_identical(as.character(estimate(frame, units = "soilgrids")$verdict), c("accepted", "missing_value"))
  expect_identical(as.character(estimate(-32768, 20, 1.4, 0, 1)$verdict), "not_a_soil")  # no preset: a number
})

test_that("an unknown unit, preset or input of units= is refused before any work", {
  expect_error(estimate(40, 20, 1.4, 0, 1, units = "soilgrid"), "must be a preset: \"soilgrids\", \"percent\"")
  expect_error(estimate(40, 20, 1.4, 0, 1, units = c(sand = "g/l")), "unknown unit 'g/l' for sand \\(known: %")
  expect_error(estimate(40, 20, 1.4, 0, 1, units = c(bd = "g/kg")), "unknown unit 'g/kg' for bd")
  expect_error(estimate(40, 20, 1.4, 0, 1, units = c(silt = "%")), "units gives 'silt', which is no input")
  expect_error(estimate(40, 20, 1.4, 0, 1, units = c("g/kg", "%")), "must be a preset")
  expect_error(estimate(40, 20, 1.4, 0, 1, units = 10), "units must be a preset's name")
  expect_error(estimate(40, 20, 1.4, 0, 1, units = c(om = "%")), "but the inputs give organic carbon")
})

# The float nearest x / 1724 for whole numbers x (OM in thousandths of a %),
# found without the library: of a float and its two neighbours, the one whose
# product with 1724 lies nearest x (each product and difference exact in
# double precision).
nearest_quotient <- function(x) {
  f <- as_single(x / 1724)
  bits <- strtoi(float_bits(f), 16L)
  below <- from_bits(sprintf("%08x", bits - 1L))
  above <- from_bits(sprintf("%08x", bits + 1L))
  distance <- function(c) abs(c * 1724 - x)
  best <- f
  best[distance(below) < distance(best)] <- below[distance(below) < distance(best)]
  best[distance(above) < distance(best)] <- above[distance(above) < distance(best)]
  best
}

test_that("organic matter becomes organic carbon by OM / 1.724, rounded once from the exact quotient", {
  thousandths <- c(1:40000, 1724 * 1:20)
  om <- thousandths / 1000
  oc <- loamcalc:::to_model_units(om, "om", "%")
  expect_identical(oc, nearest_quotient(thousandths))
  expect_identical(oc[40000 + 1:20], as.double(1:20)) # 1.724 % of OM is 1 % of OC exactly
  # In g/kg, the point moves first: 17.24 g/kg is 1.724 %.
  expect_identical(loamcalc:::to_model_units(om * 10, "om", "g/kg"), oc)
  expect_identical(loamcalc:::to_model_units(c(NA, NaN, Inf, 0), "om", "%"), c(NA, NA, Inf, 0))
})

test_that("organic matter is an input of vectors, frames and rasters, never together with organic carbon", {
  om <- c(1.724, 3.448, 2)
  oc <- loamcalc:::to_model_units(om, "om", "%")
  by_oc <- estimate(c(40, 10, 65), c(20, 50, 15), c(1.4, 1.3, 1.5), 0, oc)
  expect_identical(estimate(c(40, 10, 65), c(20, 50, 15), c(1.4, 1.3, 1.5), 0, om = om), by_oc)
  expect_identical(estimate(c(400, 100, 650), c(200, 500, 150), c(1.4, 1.3, 1.5), 0, om = om * 10,
                            units = c(sand = "g/kg", clay = "g/kg", om = "g/kg")), by_oc)
  horizons <- data.frame(sandtotal_r = c(40, 10, 65), claytotal_r = c(20, 50, 15), dbthirdbar_r = c(1.4, 1.3, 1.5),
                         fragvol_r = 0, om_r = om)
  expect_identical(estimate(horizons)[6:10], by_oc)
  expect_identical(estimate(setNames(horizons, c("s", "c", "b", "f", "matter")),
                            columns = c(sand = "s", clay = "c", bd = "b", cf = "f", om = "matter"))[6:10], by_oc)
  expect_error(estimate(cbind(horizons, oc = 1)), "both organic carbon \\(column 'oc'\\) and organic matter")
  expect_error(estimate(cbind(horizons, soc = 1), columns = c(oc = "soc")),
               "both organic carbon \\(column 'soc'\\) and organic matter \\(column 'om_r'\\)")
  expect_error(estimate(horizons, columns = c(oc = "om_r")), "the column 'om_r' holds organic matter: give it as om")
  expect_error(estimate(horizons, columns = c(oc = "om_r", om = "om_r")), "both organic carbon")
  expect_error(estimate(40, 20, 1.4, 0, 1, om = 1.724), "both organic carbon \\(oc\\) and organic matter \\(om\\)")
  expect_error(estimate(40, 20, 1.4, 0), "oc \\(organic carbon\\) or om \\(organic matter\\) must be given")
})

test_that("most samples refused, or an input mostly outside what soils hold, warn with the likely cause", {
  n <- 50
  sand <- seq(20, 60, length.out = n)
  clay <- seq(10, 30, length.out = n)
  mistakes <- list(
    list(args = list(sand * 10, clay * 10, 1.4, 0, 1), # g/kg given as %
         warnings = c("^sand_clay_over_100 for 50 of the 50 samples", "^sand: median [0-9]+ %: g/kg given as %\\?$",
                      "^clay: median [0-9]+ %: g/kg given as %\\?$")),
    list(args = list(sand, clay, 140, 0, 1, units = c(bd = "g/cm3")), # cg/cm3 given as g/cm3
         warnings = c("^bd_too_high for 50 of the 50 samples", "^bd: median 140 Mg/m3: cg/cm3 given as g/cm3\\?$")),
    list(args = list(sand, clay, 1.4, 0, 120), # dg/kg given as %
         warnings = c("^oc: median 120 %: dg/kg given as %\\?$"))
  )
  for (mistake in mistakes) {
    found <- character(0)
    withCallingHandlers(do.call(estimate, mistake$args), warning = function(w) {
      found <<- c(found, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    for (pattern in mistake$warnings) expect_true(any(grepl(pattern, found)), label = paste(pattern, "in", found))
  }
  # Plausible samples, one sample and most samples missing warn of nothing.
  expect_no_warning(estimate(sand, clay, 1.4, 0, 1))
  expect_no_warning(estimate(400, 200, 1.4, 0, 1))
  expect_no_warning(estimate(c(40, NA, NA, NA), 20, 1.4, 0, 1))
  expect_no_warning(estimate(sand * 10, clay * 10, 1.4, 0, 1, units = c(sand = "g/kg", clay = "g/kg")))
})
