"""The examples of the README and the manual (docs/**/*.md) are what the
package gives. Every ```pycon block is run as a doctest, blanks at the ends
of lines aside; every ```console block marked "<!-- example: NAME -->" is a
transcript: each "$ " line is run by the shell in a fresh directory, and what
it prints (standard output and error) must be the lines shown after it. The
directory holds the examples of the transcript's own page that are named
like a file ("<!-- example: soil.txt -->") and five small SoilGrids maps, sand.tif, clay.tif, bd.tif, cf.tif and
oc.tif. (The R examples are run by the R package's test r.manual_examples.)"""

import doctest
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md"] + sorted((ROOT / "docs").rglob("*.md"))
MARKED = re.compile(r"<!-- example: ([^>]+?) -->\n```[\w-]*\n(.*?)\n```", re.DOTALL)
PYCON = re.compile(r"(?:<!-- example: ([^>]+?) -->\n)?```pycon\n(.*?)\n```", re.DOTALL)
CONSOLE = re.compile(r"<!-- example: ([^>]+?) -->\n```console\n(.*?)\n```", re.DOTALL)


def line_of(text, match):
    return text.count("\n", 0, match.start()) + 1


def blocks(pattern):
    """{name: (where, body)}: a marked block by its name, an unmarked one by
    its document and line. A name given twice is an error of the documents."""
    found = {}
    for document in DOCUMENTS:
        text = document.read_text()
        for match in pattern.finditer(text):
            where = f"{document.relative_to(ROOT)}:{line_of(text, match)}"
            name = match.group(1) or where
            assert name not in found, f"the example {name} is in {found[name][0]} and in {where}"
            found[name] = (where, match.group(2))
    return found


EXAMPLES = blocks(PYCON)
FILES = {name: (where.rsplit(":", 1)[0], body) for name, (where, body) in blocks(MARKED).items()
         if re.fullmatch(r"[\w-]+\.\w+", name)}
TRANSCRIPTS = blocks(CONSOLE)


def test_the_readme_and_the_manual_have_their_python_examples():
    assert {"python-readme", "python-readme-frame", "python-estimate", "python-units", "python-frame",
            "python-dataset", "python-textures"} <= set(EXAMPLES)
    assert {"readme raster", "readme profile"} <= set(TRANSCRIPTS)


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_a_python_example_gives_what_it_shows(name):
    where, body = EXAMPLES[name]
    path, line = where.rsplit(":", 1)
    test = doctest.DocTestParser().get_doctest(body, {}, name, path, int(line))
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


def steps(body):
    """The transcript's commands, each with the lines it prints."""
    found = []
    for line in body.split("\n"):
        if line.startswith("$ "):
            found.append((line[2:], []))
        else:
            assert found, f"a transcript begins with output: {line!r}"
            found[-1][1].append(line)
    return found


def as_shown(text):
    return "\n".join(line.rstrip() for line in text.rstrip("\n").split("\n")) if text else ""


def run_transcript(name, directory):
    import rasters

    rasters.soilgrids_maps(directory)
    page = TRANSCRIPTS[name][0].rsplit(":", 1)[0]
    for file, (where, body) in FILES.items():
        if where == page:
            (directory / file).write_text(body + "\n")
    bin_dir = directory / ".bin"
    bin_dir.mkdir()
    (bin_dir / "python3").symlink_to(sys.executable)  # the interpreter the package is built for
    environment = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    for command, shown in steps(TRANSCRIPTS[name][1]):
        run = subprocess.run(["bash", "-c", command], cwd=directory, env=environment, capture_output=True,
                             text=True, timeout=300)
        assert run.returncode == 0, f"{command}\n{run.stdout}{run.stderr}"
        assert as_shown(run.stdout + run.stderr) == as_shown("\n".join(shown)), command


@pytest.mark.parametrize("name", sorted(TRANSCRIPTS))
def test_a_transcript_is_what_the_commands_print(name, tmp_path):
    run_transcript(name, tmp_path)
