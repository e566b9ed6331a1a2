\name{texture_class}
\alias{texture_class}
\alias{texture_class.default}
\alias{texture_class.SpatRaster}
\title{USDA soil texture class}
\description{
The USDA soil texture class of textures given by their sand and clay
content (silt is the rest), by the classifier of the loamcalc estimator.
}
\usage{
texture_class(sand, ...)

\method{texture_class}{default}(sand, clay, ...)

\method{texture_class}{SpatRaster}(sand, layers = NULL, filename = "", overwrite = FALSE, ...)
}
\arguments{
  \item{sand}{sand content, \% (of the fine earth, as the texture triangle
    has it; a source in g/kg is ten times that); for the raster method the
    \code{SpatRaster} that holds sand and clay.}
  \item{clay}{clay content, \%. Both are numeric vectors, recycled as R's
    arithmetic recycles them.}
  \item{layers}{where sand and clay are in the raster: \code{NULL} for the
    layers named \code{sand} and \code{clay} (or \code{sandtotal_r} and
    \code{claytotal_r}), or the two layers of a two-layer raster none of
    whose layers has such a name; or \code{c(sand = "...", clay = "...")},
    or two names in that order. Where one is found and the other not, the
    error names the one missing.}
  \item{filename}{the file the raster's classes are written to (as unsigned
    bytes, with the classes' names as categories), or \code{""} to keep
    them in memory where they fit.}
  \item{overwrite}{whether \code{filename} may be overwritten.}
  \item{...}{for the raster, options for writing the file, as
    \code{terra::writeRaster} takes them, but for \code{datatype};
    nothing otherwise.}
}
\details{
Each of the twelve classes is bounded by straight lines of the texture
triangle. The bounds are half-open, so that a texture on a boundary belongs
to exactly one class: a loam, for instance, has at least 7 \% clay and less
than 27 \%, and a texture of 27 \% clay is a clay loam or a silty clay loam.
Sand and clay are taken to the nearest millionth of a percent first, so
that decimal textures meet the bounds as written.
}
\value{
A factor of the length of the recycled inputs, with the levels
\code{"sand"}, \code{"loamy sand"}, \code{"sandy loam"}, \code{"loam"},
\code{"silt loam"}, \code{"silt"}, \code{"sandy clay loam"},
\code{"clay loam"}, \code{"silty clay loam"}, \code{"sandy clay"},
\code{"silty clay"} and \code{"clay"}; \code{NA} where there is no texture
(a missing value, a negative part, sand + clay above 100).

For a raster, a \code{SpatRaster} of one categorical layer,
\code{texture}, on the input's grid, of the codes 0 (\code{"sand"}) to 11
(\code{"clay"}) in the order of the levels above, with those names as its
categories, and no value where there is no texture; read and written block
by block.
}
\seealso{
\code{\link{estimate}}.
}
\examples{
texture_class(40, 20)
texture_class(c(90, 10, 20, 45), c(5, 50, 10, 60))
table(texture_class(runif(1000, 0, 50), runif(1000, 0, 50)))

# A data frame's columns.
soil <- data.frame(sand = c(40, 10, 65), clay = c(20, 50, 15))
texture_class(soil$sand, soil$clay)

# A raster's sand and clay layers.
if (requireNamespace("terra", quietly = TRUE)) {
  grid <- terra::rast(nrows = 2, ncols = 2, nlyrs = 2, xmin = 0, xmax = 2, ymin = 0, ymax = 2,
                      names = c("sand", "clay"))
  terra::values(grid) <- cbind(c(90, 40, 10, 20), c(5, 20, 50, 10))
  classes <- texture_class(grid)
  terra::levels(classes)[[1]]
  terra::as.data.frame(classes)
}
}
\keyword{manip}
