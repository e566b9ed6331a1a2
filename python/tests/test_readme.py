"""The README's Python examples are what the package gives: each block marked
"<!-- example: python-NAME -->" is run as a doctest, blanks at the ends of
lines aside."""

import doctest
import re
from pathlib import Path

import pytest

README = (Path(__file__).resolve().parents[2] / "README.md").read_text()
EXAMPLES = dict(re.findall(r"<!-- example: (python-[\w-]+) -->\n```pycon\n(.*?)\n```", README, re.DOTALL))


def test_the_readme_has_its_python_examples():
    assert {"python-estimate", "python-units", "python-frame", "python-dataset", "python-textures"} <= set(EXAMPLES)


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_a_readme_example_gives_what_it_shows(name):
    test = doctest.DocTestParser().get_doctest(EXAMPLES[name], {}, name, "README.md", 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)
