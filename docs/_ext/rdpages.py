"""The R package's manual pages in the manual: each Rd file is converted by
R's own `R CMD Rdconv -t html` when the manual is built and its body set into
the page, so that r/man/*.Rd stays the one source of the R reference.

    ```{rd-page} ../../r/man/estimate.Rd
    ```

A page R cannot convert, or converts with a warning, fails the build.
"""

import re
import subprocess

from docutils import nodes
from sphinx.util.docutils import SphinxDirective

# The page's own body, without R's header table (the topic and "R
# Documentation"), which the manual's heading replaces.
BODY = re.compile(r'<div class="container">\s*(?:<table[^>]*>.*?R Documentation.*?</table>)?(.*)</div>\s*</body>',
                  re.DOTALL)


def rd_html(path):
    """The HTML body of the Rd file at `path`, or a ValueError saying why there is none."""
    try:
        done = subprocess.run(["R", "CMD", "Rdconv", "--type=html", "--encoding=UTF-8", path],
                              capture_output=True, text=True, timeout=300, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise ValueError(f"cannot run R CMD Rdconv: {error}") from error
    if done.returncode != 0 or done.stderr.strip():
        raise ValueError(f"R CMD Rdconv {path}: status {done.returncode}: {done.stderr.strip()}")
    body = BODY.search(done.stdout)
    if not body:
        raise ValueError(f"R CMD Rdconv {path}: no page body in its HTML")
    return body.group(1).strip()


class RdPage(SphinxDirective):
    """The directive: one argument, the Rd file's path relative to the page."""

    required_arguments = 1

    def run(self):
        relative, path = self.env.relfn2path(self.arguments[0], self.env.docname)
        self.env.note_dependency(relative)
        try:
            html = rd_html(path)
        except ValueError as error:
            raise self.error(str(error)) from error
        return [nodes.raw("", f'<div class="rd-page">\n{html}\n</div>', format="html")]


def setup(app):
    app.add_directive("rd-page", RdPage)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
