# The loamcalc manual, built by scripts/docs into build/docs/html from the
# Markdown pages in this directory and the Python package's docstrings. Every
# extension and the theme are Debian's packages; nothing is fetched while it
# builds. nitpicky: a reference that does not resolve is a warning, and
# scripts/docs makes every warning an error.

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent / "_ext"))

project = "loamcalc"
author = "the loamcalc developers"
copyright = "the loamcalc developers"

extensions = [
    "myst_parser",
    "numpydoc",
    "sphinx.ext.autodoc",
    "rdpages",  # _ext/rdpages.py: the R package's Rd pages, converted by R as the manual is built
]

source_suffix = {".md": "markdown"}
root_doc = "index"
# Not pages: this configuration, the pictures, anything a page includes.
exclude_patterns = ["conf.py", "*.png", "_build", "**/_*.md"]

nitpicky = True
myst_enable_extensions = ["dollarmath", "deflist"]
myst_heading_anchors = 3

autodoc_typehints = "none"
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False

html_theme = "furo"
html_title = "loamcalc manual"
html_static_path = []
