# texture_class(): the USDA texture class of textures, by the estimator
# library's classifier (src/binding.cpp), whose bounds are held as data there.

texture_class <- function(sand, clay) {
  sand <- as_input(sand, "sand")
  clay <- as_input(clay, "clay")
  warn_unless_multiples(c(length(sand), length(clay)))
  .Call(C_loamcalc_texture_class, sand, clay)
}
