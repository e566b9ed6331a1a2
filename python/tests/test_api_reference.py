"""The manual's API reference (docs/python/api.md) has an entry for every
public name of the package: the names of the `__all__` of loamcalc and of each
of its public modules (or, where a module has none, its attributes without a
leading underscore that are defined in it), and no entry for a name the
package does not offer. The manual's build, warnings as errors, fails where
an entry does not render."""

import importlib
import inspect
import pkgutil
import re
from pathlib import Path

import loamcalc

API = Path(__file__).resolve().parents[2] / "docs" / "python" / "api.md"
ENTRY = re.compile(r"^\.\. auto(function|class|exception|data|module):: (\S+)$", re.MULTILINE)


def public_modules():
    names = ["loamcalc"] + [f"loamcalc.{found.name}" for found in pkgutil.iter_modules(loamcalc.__path__)
                            if not found.name.startswith("_")]
    return [importlib.import_module(name) for name in names]


def public_names(module):
    if hasattr(module, "__all__"):
        return set(module.__all__)
    return {name for name, value in vars(module).items()
            if not name.startswith("_") and not inspect.ismodule(value)
            and getattr(value, "__module__", module.__name__) == module.__name__}


def entries():
    found = ENTRY.findall(API.read_text())
    return ({name for kind, name in found if kind == "module"}, [name for kind, name in found if kind != "module"])


def test_every_public_module_and_name_has_one_entry():
    modules, names = entries()
    public = {f"{module.__name__}.{name}" for module in public_modules() for name in public_names(module)}
    assert modules == {module.__name__ for module in public_modules()}
    assert sorted(public - set(names)) == [], f"public names without an entry in {API}"
    assert sorted(set(names) - public) == [], f"entries in {API} of names that are not public"
    assert len(names) == len(set(names)), "a name with two entries"

