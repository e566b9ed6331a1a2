# The largest single-precision value is read as the calculator reads a
# number: a double up to and including the midpoint between the largest float
# and 2^128 is the largest float, only beyond it out of range.

largest <- 3.4028234663852886e38
midpoint <- largest + 2^103 # exact in double precision
above <- midpoint * (1 + 2^-52)

test_that("the midpoint is the largest value, beyond it out of range", {
  # As coarse fragments: the largest float is no soil, an infinity out of range.
  values <- c(largest, midpoint, above, 2^128)
  expected <- c("not_a_soil", "not_a_soil", "out_of_range", "out_of_range")
  for (sign in c(1, -1)) {
    expect_identical(as.character(estimate(40, 20, 1.4, sign * values, 1)$verdict), expected,
                     label = paste("sign", sign))
    frame <- data.frame(sand = 40, clay = 20, bd = 1.4, cf = sign * values, oc = 1)
    expect_identical(as.character(estimate(frame)$verdict), expected, label = paste("frame, sign", sign))
  }
  expect_true(midpoint > largest && above > midpoint)
})
