\name{texture_class}
\alias{texture_class}
\title{USDA soil texture class}
\description{
The USDA soil texture class of textures given by their sand and clay
content (silt is the rest), by the classifier of the loamcalc estimator.
}
\usage{
texture_class(sand, clay)
}
\arguments{
  \item{sand}{sand content, \%.}
  \item{clay}{clay content, \%. Both are numeric vectors, recycled as R's
    arithmetic recycles them.}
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
}
\seealso{
\code{\link{estimate}}.
}
\examples{
texture_class(40, 20)
texture_class(c(90, 10, 20, 45), c(5, 50, 10, 60))
table(texture_class(runif(1000, 0, 50), runif(1000, 0, 50)))
}
\keyword{manip}
