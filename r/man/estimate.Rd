\name{estimate}
\alias{estimate}
\alias{estimate.default}
\alias{estimate.data.frame}
\alias{estimate.SpatRaster}
\title{Soil water limits and saturated hydraulic conductivity of soil samples}
\description{
Estimates the drained upper limit, the lower limit and the plant-extractable
water (m3/m3) and the saturated hydraulic conductivity (Ksat, cm/d) of soil
samples from their sand, clay, bulk density, coarse fragments and organic
carbon, with the estimator of the loamcalc calculator: every value is the
calculator's to the last bit. Each sample is first checked, in this order:
clay 0, sand 0, sand + clay above 100 and bulk density above 2.65 reject it.
}
\usage{
estimate(sand, ...)

\method{estimate}{default}(sand, clay, bd, cf, oc, ..., threads = NULL)

\method{estimate}{data.frame}(sand, columns = NULL, ..., threads = NULL)

\method{estimate}{SpatRaster}(sand, layers = NULL, filename = "", overwrite = FALSE, ...,
  threads = NULL)
}
\arguments{
  \item{sand}{sand content, \%; for the methods, the data frame or the
    \code{SpatRaster} that holds the five inputs.}
  \item{clay}{clay content, \%.}
  \item{bd}{bulk density, Mg/m3.}
  \item{cf}{coarse fragments, \%.}
  \item{oc}{organic carbon, \%. The five inputs are numeric (or logical)
    vectors, recycled to the length of the longest as R's arithmetic
    recycles them (with its warning when that is not a multiple of each
    length; a zero-length input gives no samples), and each value is rounded
    to single precision, as the calculator reads it.}
  \item{columns}{where the inputs are in the data frame: \code{NULL} for the
    columns \code{sand}, \code{clay}, \code{bd}, \code{cf} and \code{oc}; a
    named character vector for the columns of some or all of them, such as
    \code{c(sand = "sandtotal_r", clay = "claytotal_r", bd = "dbthirdbar_r")}
    (the others keep their own names); or five column names in the inputs'
    order.}
  \item{layers}{where the inputs are in the raster, as \code{columns}; with
    \code{NULL}, the layers named \code{sand}, \code{clay}, \code{bd},
    \code{cf} and \code{oc}, or else the five layers of a five-layer raster
    in that order.}
  \item{filename}{the file the raster's results are written to, or
    \code{""} to keep them in memory where they fit (as
    \code{terra::writeStart} decides).}
  \item{overwrite}{whether \code{filename} may be overwritten.}
  \item{...}{for the raster, options for writing the file, as
    \code{terra::writeRaster} takes them (such as \code{datatype},
    \code{gdal} or \code{steps}); nothing otherwise.}
  \item{threads}{the most threads to compute on: \code{NULL} for one per
    CPU the process may use, or a whole number. Calls of fewer than 65 536
    samples per thread use fewer threads; every number of threads gives the
    same values.}
}
\value{
For vectors, a data frame with one row per sample and the columns
\item{dul}{drained upper limit, m3/m3;}
\item{ll}{lower limit, m3/m3;}
\item{pesw}{plant-extractable soil water, \code{dul - ll}, m3/m3;}
\item{ksat}{saturated hydraulic conductivity, cm/d;}
\item{verdict}{what became of the sample, a factor with the levels
  \code{accepted}, \code{clay_zero}, \code{sand_zero},
  \code{sand_clay_over_100}, \code{bd_too_high}, \code{overflow} (the
  exponential of the sand term overflowed: a sand of 6759.8359375 or more),
  \code{missing_value} (an input is \code{NA} or \code{NaN}) and
  \code{out_of_range} (an input is infinite, or too large for single
  precision).}
The four values are the estimator's single-precision values, held as
doubles. A sample whose verdict is not \code{accepted} has \code{NA} in all
four; an accepted one whose drained upper limit is 0 or below has no Ksat
(\code{NA}). Nothing stops the session: a sample the calculator would stop
on gets its verdict and the others are estimated.

For a data frame, the data frame with these five columns added (or
replaced, where it has columns of these names) and every other column kept.

For a raster, a \code{SpatRaster} of five layers with the input's extent,
resolution and coordinate reference system, estimated block by block as
terra reads and writes rasters: \code{dul}, \code{ll}, \code{pesw},
\code{ksat} and \code{verdict}, whose values are the codes 0
(\code{accepted}) to 7 (\code{out_of_range}) in the order of the levels
above, with those names as its categories. A cell with a missing input has
the verdict \code{missing_value}.
}
\seealso{
\code{\link{texture_class}} for the USDA texture classes.
}
\examples{
estimate(40, 20, 1.4, 0, 1)

# Vectors are recycled: three samples at one bulk density, cf and oc.
estimate(c(40, 60, 30), c(20, 45, 30), c(1.4, 1.3, 2.64), 0, 1)

# Missing values give the verdict missing_value.
estimate(c(40, NA), 20, 1.4, 0, 1)$verdict

# A data frame with soil-survey column names: the results are added.
horizons <- data.frame(id = c("A", "B"), sandtotal_r = c(40, 10), claytotal_r = c(20, 50),
                       dbthirdbar_r = c(1.4, 1.3), cf = c(0, 10), oc = c(1, 2))
estimate(horizons, columns = c(sand = "sandtotal_r", clay = "claytotal_r", bd = "dbthirdbar_r"))

# A raster of the five layers, estimated block by block.
if (requireNamespace("terra", quietly = TRUE)) {
  soil <- terra::rast(nrows = 2, ncols = 3, nlyrs = 5, xmin = 0, xmax = 3, ymin = 0, ymax = 2,
                      crs = "EPSG:32633", names = c("sand", "clay", "bd", "cf", "oc"))
  terra::values(soil) <- cbind(c(10, 20, 30, 40, 50, 60), 20, 1.4, 0, 1)
  limits <- estimate(soil)
  limits
  terra::values(limits$ksat)
}
}
\keyword{manip}
