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
exclude_patterns = ["conf.py", "*.png", "*.svg", "_build", "**/_*.md"]

nitpicky = True
myst_enable_extensions = ["dollarmath", "deflist"]
myst_heading_anchors = 3

autodoc_typehints = "none"
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False

html_theme = "furo"
html_title = "loamcalc manual"
html_favicon = "favicon.svg"  # the texture triangle, with water in it
html_static_path = []
html_copy_source = False
html_show_sourcelink = False


# Debian's furo comes unbundled, which a browser cannot load as it stands:
# its style sheet imports normalize.css from the web server's /javascript/
# alias, which a manual opened anywhere else does not have, and its script
# is an ES module importing the scroll-spy script, loaded as a plain script.
# After the build, normalize.css (Debian's libjs-normalize, which furo
# depends on) goes beside the style sheet, which then imports it there, and
# the script becomes one plain script, the scroll-spy's first, as the
# theme's own build bundles it.
NORMALIZE = "/usr/share/javascript/normalize.css/normalize.css"
DEBIAN_IMPORT = "@import url(/javascript/normalize.css/normalize.css)"
MODULE_IMPORT = 'import Gumshoe from "./gumshoe-patched.js";\n'


def usable_theme(app, exception):
    import pathlib
    import shutil

    if exception is not None or app.builder.format != "html":
        return
    static = pathlib.Path(app.outdir) / "_static"
    sheet = static / "styles" / "furo.css"
    text = sheet.read_text()
    if DEBIAN_IMPORT in text:
        shutil.copyfile(NORMALIZE, sheet.parent / "normalize.css")
        sheet.write_text(text.replace(DEBIAN_IMPORT, "@import url(normalize.css)"))
    script = static / "scripts" / "furo.js"
    text = script.read_text()
    if text.startswith(MODULE_IMPORT):
        spy = (script.parent / "gumshoe-patched.js").read_text()
        script.write_text(spy + "\n" + text[len(MODULE_IMPORT):])


def setup(app):
    app.connect("build-finished", usable_theme)
