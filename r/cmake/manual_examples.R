# The manual's and the README's R examples are what R shows: each block of R
# code marked "<!-- example: r-NAME -->" on the pages given (Markdown files,
# or every one of a directory) is run by Rscript in an empty directory of its own, and what it
# prints, standard output and standard error together, must be the text block
# that follows it, blanks at the ends of lines aside. The package is attached
# before each block runs, as the first example of a page attaches it, and
# packages' messages on being attached (terra's version) are left out.
#
#   Rscript manual_examples.R DOCS_DIR_OR_PAGE...

args <- commandArgs(trailingOnly = TRUE)
pages <- unlist(lapply(args, function(path) {
  if (dir.exists(path)) list.files(path, pattern = "\\.md$", full.names = TRUE) else path
}))
example <- "(?s)<!-- example: (r-[A-Za-z0-9_-]+) -->\n```r\n(.*?)```\n\n```text\n(.*?)```"
rscript <- file.path(R.home("bin"), "Rscript")

lines_of <- function(text) sub("[ \t]+$", "", strsplit(text, "\n", fixed = TRUE)[[1]])

run_example <- function(code) {
  dir <- tempfile("example-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "example.R")
  writeLines(code, script)
  run <- "library(loamcalc); suppressPackageStartupMessages(source('example.R', print.eval = TRUE))"
  old <- setwd(dir)
  on.exit(setwd(old), add = TRUE, after = FALSE)
  suppressWarnings(system2(rscript, c("--vanilla", "-e", shQuote(run)), stdout = TRUE, stderr = TRUE))
}

failures <- 0
found <- 0
for (page in pages) {
  text <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
  matches <- regmatches(text, gregexpr(example, text, perl = TRUE))[[1]]
  for (block in matches) {
    parts <- regmatches(block, regexec(example, block, perl = TRUE))[[1]]
    found <- found + 1
    got <- sub("[ \t]+$", "", run_example(parts[[3]]))
    want <- lines_of(sub("\n$", "", parts[[4]]))
    if (!identical(got, want)) {
      failures <- failures + 1
      cat(sprintf("%s: %s shows\n%s\nbut R prints\n%s\n\n", basename(page), parts[[2]],
                  paste(want, collapse = "\n"), paste(got, collapse = "\n")))
    }
  }
}
if (found == 0) {
  cat("no R examples in", args, "\n")
  quit(status = 1)
}
cat(found, "examples,", failures, "failing\n")
quit(status = if (failures > 0) 1 else 0)
