\name{estimate}
\alias{estimate}
\alias{estimate.default}
\alias{estimate.data.frame}
\alias{estimate.matrix}
\alias{estimate.SpatRaster}
\title{Soil water limits and saturated hydraulic conductivity of soil samples}
\description{
Estimates the drained upper limit, the lower limit and the plant-extractable
water (m3/m3) and the saturated hydraulic conductivity (Ksat, cm/d) of soil
samples from their sand, clay, bulk density, coarse fragments and organic
carbon (or organic matter), with the estimator of the loamcalc calculator:
every value is the calculator's to the last bit. Inputs may be given in the
units of their source (\code{units =}), converted exactly.
}
\usage{
estimate(sand, ...)

\method{estimate}{default}(sand, clay, bd, cf, oc, ..., om = NULL, units = NULL,
  threads = getOption("loamcalc.threads", default_threads()))

\method{estimate}{data.frame}(sand, columns = NULL, ..., units = NULL,
  threads = getOption("loamcalc.threads", default_threads()))

\method{estimate}{matrix}(sand, columns = NULL, ..., units = NULL,
  threads = getOption("loamcalc.threads", default_threads()))

\method{estimate}{SpatRaster}(sand, layers = NULL, filename = "", overwrite = FALSE, ...,
  units = NULL, threads = getOption("loamcalc.threads", default_threads()))
}
\arguments{
  \item{sand}{sand content, \%; for the methods, the data frame, the
    matrix (taken as a data frame; one without column names of five columns
    in the order sand, clay, bd, cf, oc) or the \code{SpatRaster} that holds
    the five inputs.}
  \item{clay}{clay content, \%.}
  \item{bd}{bulk density, Mg/m3.}
  \item{cf}{coarse fragments, \%.}
  \item{oc}{organic carbon, \%. The five inputs are numeric (or logical)
    vectors, recycled to the length of the longest as R's arithmetic
    recycles them (with its warning when that is not a multiple of each
    length; a zero-length input gives no samples), and each value is rounded
    to single precision, as the calculator reads it.}
  \item{om}{organic matter, \%, in place of \code{oc} (give one of the
    two): made organic carbon by OC = OM / 1.724 (see Details).}
  \item{units}{the units the inputs are given in: \code{NULL} for the
    model's (\%, Mg/m3); a preset's name, \code{"soilgrids"} (sand and clay
    g/kg, bd cg/cm3, cf cm3/dm3, oc and om dg/kg; on a raster, cells of
    -32768 are missing) or \code{"percent"}; or a unit per input, such as
    \code{c(sand = "g/kg", clay = "g/kg", bd = "kg/m3")}, the inputs left
    out in the model's unit. See Details for the units known.}
  \item{columns}{where the inputs are in the data frame: \code{NULL} for the
    columns of their recognised names (see Details); a named character
    vector for the columns of some or all of them, such as
    \code{c(sand = "sand_0_5", om = "organic_matter")} (the others found by
    their names); or five column names in the order sand, clay, bd, cf, oc.}
  \item{layers}{where the inputs are in the raster, as \code{columns}; with
    \code{NULL}, the layers of their recognised names, or the five layers
    of a five-layer raster in the order sand, clay, bd, cf, oc when none of
    its layers has a recognised name.}
  \item{filename}{the file the raster's four values are written to, and
    optionally a second for its verdict (by default the first with
    \code{_verdict} before its extension); or \code{""} to keep them in
    memory where they fit (as \code{terra::writeStart} decides).}
  \item{overwrite}{whether \code{filename} may be overwritten.}
  \item{...}{for the raster, options for writing the file, as
    \code{terra::writeRaster} takes them (such as \code{datatype},
    \code{gdal} or \code{steps}); nothing otherwise.}
  \item{threads}{the most threads to compute on, a whole number: by
    default the option \code{loamcalc.threads}, or else one per CPU the
    process may use (at most 2 under R's check limit; see Details).}
}
\details{
\subsection{The model}{
The five inputs are rounded to single precision, as the calculator reads
them, and every constant is the single-precision number nearest its
decimal; the arithmetic is in double precision, each stored value rounded
to single precision. In this order:
\enumerate{
  \item the base drained upper limit, \eqn{DUL_0 = 0.186 \cdot BD \cdot
    (sand / clay)^{-0.141}}{DUL0 = 0.186 BD (sand / clay)^-0.141}, and the
    base plant-extractable water, \eqn{PESW_0 = 0.132 - 2.5 \cdot 10^{-6}
    e^{0.105 \cdot sand}}{PESW0 = 0.132 - 2.5e-6 exp(0.105 sand)};
  \item coarse fragments (where CF > 0) divide both by \eqn{g = 1 + r /
    (100 / CF - 1)}{g = 1 + r / (100 / CF - 1)}, \eqn{r = BD / 2.65}{r = BD / 2.65};
  \item organic carbon adds to both: \eqn{DUL = DUL_0 + 0.01 \cdot
    OC}{DUL = DUL0 + 0.01 OC}, \eqn{PESW = PESW_0 + 0.005 \cdot
    OC}{PESW = PESW0 + 0.005 OC};
  \item the lower limit is \eqn{LL = DUL - PESW}{LL = DUL - PESW}, at least
    0.01 (PESW then \eqn{DUL - 0.01}{DUL - 0.01});
  \item the drained upper limit is kept at most the ceiling \eqn{0.92 \cdot
    (1 - r) - 0.01}{0.92 (1 - r) - 0.01} (92 \% of the porosity, less
    0.01); above it, DUL becomes the ceiling, LL stays and PESW is
    \eqn{DUL - LL}{DUL - LL};
  \item \eqn{K_{sat} = 37 \cdot ((1 - r - DUL) / DUL)^2}{Ksat = 37 ((1 - r -
    DUL) / DUL)^2} cm/d, where DUL > 0.
}
}
\subsection{Outcomes}{
Each sample's verdict is the first of these that holds, tested in this
order: \code{missing_value} (an input is \code{NA} or \code{NaN}),
\code{out_of_range} (an input is infinite, or too large for single
precision); the calculator's four checks \code{clay_zero},
\code{sand_zero}, \code{sand_clay_over_100} (sand + clay above 100) and
\code{bd_too_high} (bulk density above 2.65); \code{overflow} (the
exponential of the sand term overflowed: a sand of 6759.8359375 or more);
\code{not_a_soil} (sand, clay, coarse fragments or organic carbon below 0,
bulk density not above 0, or coarse fragments of 100 \% or more: values the
calculator estimates but no soil has); and, from the estimate itself,
\code{dul_not_positive} (the drained upper limit is 0 or below, the
calculator's "DUL cannot be" case) and \code{ll_above_dul} (the lower limit
lies above the drained upper limit: no water is extractable). Otherwise
the sample is \code{accepted}. Only an accepted sample has values.
}
\subsection{Names, not guesses}{
The inputs of a data frame or raster are found by name: \code{sand},
\code{clay}, \code{bd}, \code{cf}, \code{oc} and \code{om}, and the names
of national soil databases' horizon tables, \code{sandtotal_r},
\code{claytotal_r}, \code{dbthirdbar_r}, \code{fragvol_r} and
\code{om_r} (organic matter). Where some inputs are found and others not,
the error names those missing; two columns of one input's names, or both
organic carbon and organic matter, are an error too. Only a raster of five
layers none of which has a recognised name is taken by position.
}
\subsection{Units}{
The model takes sand, clay, coarse fragments and organic carbon in \% and
bulk density in Mg/m3. Every other unit known is a power of ten away: for
sand, clay, organic carbon and organic matter \code{"\%"},
\code{"percent"}, \code{"g/100g"}, \code{"g/kg"}, \code{"dg/kg"},
\code{"mg/g"}, \code{"fraction"}, \code{"g/g"}, \code{"kg/kg"},
\code{"1"}; for bulk density \code{"Mg/m3"}, \code{"g/cm3"},
\code{"kg/dm3"}, \code{"t/m3"}, \code{"g/cc"}, \code{"kg/m3"},
\code{"cg/cm3"}; for coarse fragments \code{"\%"}, \code{"percent"},
\code{"cm3/dm3"}, \code{"cm3/100cm3"}, \code{"fraction"},
\code{"m3/m3"}, \code{"cm3/cm3"}, \code{"1"} (also spelled with
superscripts or as \code{"g kg-1"}). A value is converted by moving the
point of its decimal text and reading that as the calculator reads a
number, so 400 g/kg is exactly the 40 \% it stands for and textures that
sum to 1000 g/kg sum to 100 \%. Organic matter becomes organic carbon by
OC = OM / 1.724, the exact quotient of its decimal value rounded once to
single precision, as every other door of loamcalc converts it. Data in g/kg
given without \code{units} are ten times too large: most such samples are
refused, and the warnings below say so.
}
\subsection{Threads}{
The estimate runs on \code{threads} threads (on a raster, the reading of
its layers and GDAL's compression of GeoTIFFs too), by default the option
\code{loamcalc.threads} (set it once for a session, such as
\code{options(loamcalc.threads = 4)}), and without it one per CPU the
process may use, at most 2 where \env{_R_CHECK_LIMIT_CORES_} is set (as
\command{R CMD check --as-cran} sets it) and not \code{"false"}. Calls of
fewer than 65 536 samples per thread use fewer threads. Every number of
threads gives the same values. A long estimate can be interrupted (Ctrl-C,
or SIGINT) within about a twentieth of a second.
}
\subsection{Rasters}{
A raster is read, estimated and written in blocks of at most about a
million cells, so that its memory stays bounded whatever its size (a
4000 x 4000 raster from files in under 450 MiB). Layers that are bands of
files (with no window, scale or offset) are read with GDAL on the threads,
each block while the one before is written, as terra reads them; other
layers are read by terra. GeoTIFFs are compressed on the threads too, in
strips of about 64 KiB a layer unless \code{gdal} gives \code{BLOCKYSIZE}
or \code{TILED}. The four values are
written into \code{filename} (single precision, \code{FLT4S}, by
default: a \code{datatype} of whole numbers warns, since it loses the
values' fractions), each layer with its unit (\code{terra::units}:
m3/m3, cm/d); the verdict goes into a file of its own of unsigned bytes
(\code{INT1U}) with the outcomes' names as its categories, the second
name of \code{filename} or by default the first with \code{_verdict}
before its extension (\code{limits.tif}, \code{limits_verdict.tif}).
}
\subsection{Warnings}{
A call of more than one sample warns (with \code{warning()}) when more
than half of the samples that are not missing share one verdict other than
\code{accepted}, and when more than half of an input's values lie outside
what soils hold (sand or clay outside 0 to 100 \%, bulk density outside
0.5 to 2.2 Mg/m3, organic carbon above 20 \%), naming the input, its
median and the likely cause, such as \code{"oc: median 120 \%: dg/kg given
as \%?"}. A raster is judged as a whole, once.
}
}
\value{
For vectors, a data frame with one row per sample (the row names those of
the first input with unique names of the results' length) and the columns
\item{dul}{drained upper limit, m3/m3;}
\item{ll}{lower limit, m3/m3;}
\item{pesw}{plant-extractable soil water, \code{dul - ll}, m3/m3;}
\item{ksat}{saturated hydraulic conductivity, cm/d;}
\item{verdict}{what became of the sample, a factor whose levels are the
  estimator library's outcomes in the order of their codes:
  \code{accepted}, \code{clay_zero}, \code{sand_zero},
  \code{sand_clay_over_100}, \code{bd_too_high}, \code{overflow},
  \code{missing_value}, \code{out_of_range}, \code{dul_not_positive},
  \code{ll_above_dul} and \code{not_a_soil} (see Details).}
The four values are the estimator's single-precision values, held as
doubles. A sample whose verdict is not \code{accepted} has \code{NA} in all
four. Nothing stops the session: a sample the calculator would stop on gets
its verdict and the others are estimated.

For a data frame (or a matrix), the data frame with these five columns
added (or replaced, where it has columns of these names) and every other
column and the row names kept.

For a raster, a \code{SpatRaster} of five layers with the input's extent,
resolution and coordinate reference system, estimated block by block
(see Details): \code{dul}, \code{ll}, \code{pesw},
\code{ksat} and \code{verdict}, whose values are the codes 0
(\code{accepted}) to 10 (\code{not_a_soil}) in the order of the levels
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

# Missing values give the verdict missing_value; names become row names.
estimate(c(A = 40, B = NA), 20, 1.4, 0, 1)

# A matrix of the five inputs.
estimate(cbind(sand = c(40, 10), clay = c(20, 50), bd = 1.4, cf = 0, oc = 1))

# Organic matter in place of organic carbon, textures in g/kg.
estimate(c(400, 600), c(200, 150), 1.4, 0, om = c(1.724, 3), units = c(sand = "g/kg", clay = "g/kg"))

# A horizon table of a national soil database: its names are recognised and
# its organic matter (om_r) made organic carbon. The results are added.
horizons <- data.frame(id = c("A", "B"), sandtotal_r = c(40, 10), claytotal_r = c(20, 50),
                       dbthirdbar_r = c(1.4, 1.3), fragvol_r = c(0, 10), om_r = c(1.724, 3.4))
estimate(horizons)

# Other names, given by input.
soil <- data.frame(s = c(40, 10), c = c(20, 50), b = c(1.4, 1.3), f = c(0, 10), oc = c(1, 2))
estimate(soil, columns = c(sand = "s", clay = "c", bd = "b", cf = "f"))

# A raster of the five layers, estimated block by block.
if (requireNamespace("terra", quietly = TRUE)) {
  soil <- terra::rast(nrows = 2, ncols = 3, nlyrs = 5, xmin = 0, xmax = 3, ymin = 0, ymax = 2,
                      crs = "EPSG:32633", names = c("sand", "clay", "bd", "cf", "oc"))
  terra::values(soil) <- cbind(c(10, 20, 30, 40, 50, 60), 20, 1.4, 0, 1)
  limits <- estimate(soil)
  limits
  terra::values(limits$ksat)

  # SoilGrids' layers, in their own units.
  grids <- terra::rast(soil, vals = cbind(c(100, 200, 300, 400, 500, 600), 200, 140, 0, 100))
  names(grids) <- c("sand", "clay", "bd", "cf", "oc")
  terra::values(estimate(grids, units = "soilgrids")$dul)
}
}
\keyword{manip}
