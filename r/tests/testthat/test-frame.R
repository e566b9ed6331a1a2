# estimate() on a data frame: the inputs found by name, the results added,
# everything else kept.

horizons <- data.frame(
  id = c("A1", "B2", "C3", "D4"),
  sandtotal_r = c(40, 10, 60, NA),
  claytotal_r = c(20, 50, 45, 20),
  dbthirdbar_r = c(1.4, 1.3, 1.3, 1.4),
  cf = c(0, 10, 0, 0),
  oc = c(1, 2, 1, 1),
  row.names = c("p1", "p2", "p3", "p4")
)
by_vectors <- with(horizons, estimate(sandtotal_r, claytotal_r, dbthirdbar_r, cf, oc))

test_that("the results are added to the frame, its rows and other columns kept", {
  frames <- list(
    estimate(horizons), # the national database's names are recognised
    estimate(horizons, columns = c(sand = "sandtotal_r", clay = "claytotal_r", bd = "dbthirdbar_r")),
    estimate(horizons, columns = c("sandtotal_r", "claytotal_r", "dbthirdbar_r", "cf", "oc")),
    estimate(setNames(horizons, c("id", "sand", "clay", "bd", "cf", "oc")))
  )
  for (r in frames) {
    expect_identical(unname(as.list(r[1:6])), unname(as.list(horizons)))
    expect_identical(names(r)[7:11], c("dul", "ll", "pesw", "ksat", "verdict"))
    expect_identical(as.list(r[7:11]), as.list(by_vectors))
    expect_identical(rownames(r), rownames(horizons))
  }
  expect_identical(as.character(frames[[1]]$verdict), c("accepted", "accepted", "sand_clay_over_100",
                                                        "missing_value"))
})

test_that("columns of the results' names are replaced, other columns stay where they are", {
  old <- cbind(horizons, dul = "old", verdict = 0)
  r <- estimate(old, columns = c(sand = "sandtotal_r", clay = "claytotal_r", bd = "dbthirdbar_r"))
  expect_identical(names(r), c(names(horizons), "dul", "verdict", "ll", "pesw", "ksat"))
  expect_identical(as.list(r[c("dul", "ll", "pesw", "ksat", "verdict")]), as.list(by_vectors))
})

test_that("inputs that are not there, or not numbers, are errors that name them", {
  expect_error(estimate(horizons[-5]), "no column for cf \\(none is named 'cf' or 'fragvol_r'")
  expect_error(estimate(horizons[-c(2, 6)]), "no column for sand, oc")
  expect_error(estimate(horizons, columns = c(sand = "sandtotal_r", clay = "clay_r", bd = "dbthirdbar_r")),
               "no column 'clay_r'")
  expect_error(estimate(horizons, columns = c(silt = "sandtotal_r")), "'silt', which is not among the inputs")
  expect_error(estimate(horizons, columns = c("sandtotal_r", "claytotal_r")), "five columns")
  expect_error(estimate(horizons, columns = c(sand = "id", clay = "claytotal_r", bd = "dbthirdbar_r")),
               "column 'id' \\(sand\\) must be numeric, not character")
  expect_error(estimate(horizons, columns = list(sand = "sandtotal_r")), "character vector")
  # Two columns of one input's names: which one is the user's to say.
  expect_error(estimate(cbind(horizons, sand = 1)), "both 'sand' and 'sandtotal_r' give sand")
  expect_identical(estimate(cbind(horizons, sand = 1), columns = c(sand = "sandtotal_r"))$dul, by_vectors$dul)
})

test_that("a frame whose names match some inputs is never read by position", {
  five <- setNames(horizons[2:6], c("sand", "clay", "density", "cf", "oc"))
  expect_error(estimate(five), "no column for bd")
  unnamed <- setNames(horizons[2:6], paste0("v", 1:5))
  expect_error(estimate(unnamed), "no column for sand, clay, bd, cf, oc")
})

test_that("an empty frame gives an empty frame with the result columns", {
  r <- estimate(horizons[0, ], columns = c(sand = "sandtotal_r", clay = "claytotal_r", bd = "dbthirdbar_r"))
  expect_identical(nrow(r), 0L)
  expect_identical(names(r)[7:11], c("dul", "ll", "pesw", "ksat", "verdict"))
})
