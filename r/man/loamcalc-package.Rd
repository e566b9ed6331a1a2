\name{loamcalc-package}
\alias{loamcalc-package}
\alias{loamcalc}
\docType{package}
\title{Soil water limits and Ksat with the loamcalc estimator}
\description{
The estimator of the loamcalc calculator, for R: \code{\link{estimate}}
gives the drained upper limit, the lower limit, the plant-extractable water
and the saturated hydraulic conductivity of soil samples from vectors, data
frames and \code{terra} rasters, with the calculator's values to the last
bit; \code{\link{texture_class}} gives their USDA texture classes. Both call
the estimator's C++ library, compiled into the package.

The inputs are in the model's units (sand, clay, coarse fragments and
organic carbon in \%, bulk density in Mg/m3) or in those \code{units =}
names; organic matter becomes organic carbon by OC = OM / 1.724. The
option \code{loamcalc.threads} sets the threads of every call (see
\code{\link{estimate}}). The package's news is in its \file{NEWS.md}.
}
\examples{
estimate(40, 20, 1.4, 0, 1)
texture_class(40, 20)
}
\keyword{package}
