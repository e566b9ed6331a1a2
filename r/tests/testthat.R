library(testthat)
library(loamcalc)

test_check("loamcalc")
