# texture_class(): the twelve USDA classes as a factor, on each boundary from
# both sides (silt = 100 - sand - clay), and what is no texture.

boundaries <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  sand clay class
  85 10 'loamy sand'        # silt + 1.5 clay = 15
  90 6 'sand'
  85 0 'loamy sand'
  85.5 0 'sand'
  70 0 'sandy loam'         # silt + 2 clay = 30
  70.5 0 'loamy sand'
  52 20 'loam'              # sand 52, clay 20
  53 20 'sandy clay loam'
  53 19 'sandy loam'
  52 19 'loam'
  45 7 'loam'               # clay 7
  45 6 'sandy loam'
  43 7 'silt loam'
  46 6 'sandy loam'
  44 6 'silt loam'          # silt 50
  26 27 'clay loam'         # clay 27
  26 26 'loam'
  22 28 'clay loam'
  23 27.5 'clay loam'
  20 27 'silty clay loam'   # sand 20
  21 27 'clay loam'
  24 26 'silt loam'         # silt 50
  25 26 'loam'
  45 35 'clay loam'         # sand 45, clay 35
  46 35 'sandy clay'
  46 34 'sandy clay loam'
  45 34 'clay loam'
  45 40 'clay'
  45 39 'clay loam'
  20 40 'silty clay'        # clay 40, silt 40
  21 40 'clay'
  10 40 'silty clay'
  19 39 'silty clay loam'
  8 12 'silt loam'          # clay 12
  9 11 'silt'
  10 11 'silt loam'
  20 0 'silt'               # silt 80
  20.5 0 'silt loam'
  49 24 'sandy clay loam'   # silt 28
  48 24 'loam'
  47.3 24.7 'loam'          # silt 28 in decimals, whatever the binary values' last bits
  0 100 'clay'
  100 0 'sand'
  0 0 'silt'
")

class_names <- c("sand", "loamy sand", "sandy loam", "loam", "silt loam", "silt", "sandy clay loam",
                 "clay loam", "silty clay loam", "sandy clay", "silty clay", "clay")

test_that("each boundary is decided by the half-open bounds", {
  found <- texture_class(boundaries$sand, boundaries$clay)
  expect_identical(levels(found), class_names)
  expect_identical(as.character(found), boundaries$class)
  # One at a time gives the same.
  for (i in seq_len(nrow(boundaries))) {
    expect_identical(as.character(texture_class(boundaries$sand[i], boundaries$clay[i])), boundaries$class[i])
  }
})

test_that("what is no texture is NA", {
  none <- texture_class(c(60, -1, 20, NA, 20, NaN, Inf, 101), c(40.5, 20, -0.5, 20, NA, 20, 0, 0))
  expect_true(all(is.na(none)))
  expect_identical(levels(none), class_names)
})

test_that("sand and clay are recycled as in R's arithmetic", {
  expect_identical(as.character(texture_class(c(90, 10, 60), 5)), c("sand", "silt", "sandy loam"))
  expect_identical(texture_class(c(90, 10, 40, 20), c(5, 50)), texture_class(c(90, 10, 40, 20), c(5, 50, 5, 50)))
  expect_warning(texture_class(c(90, 10, 40), c(5, 50)), "not a multiple")
  expect_identical(length(texture_class(numeric(0), 5)), 0L)
  expect_error(texture_class("sand", 5), "sand must be numeric")
})

test_that("the classes meet every 1 % texture of the triangle once, and all twelve occur", {
  grid <- expand.grid(sand = 0:100, clay = 0:100)
  grid <- grid[grid$sand + grid$clay <= 100, ]
  found <- texture_class(grid$sand, grid$clay)
  expect_false(anyNA(found))
  expect_setequal(as.character(unique(found)), class_names)
})
